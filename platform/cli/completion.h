// The hidden completion request a shell's completion script sends:
//
//   inkrove __complete --port 1 --h
//
// asks which words may replace the last word ("--h") after the words typed
// before it. The answer is one candidate per line, each "word<TAB>usage"
// (only the word for __completeNoDesc), then ":" and a directive number that
// tells the shell what to do when no candidate fits.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cli/flag.h"

namespace platform::cli {

inline constexpr std::string_view kCompleteWord = "__complete";
inline constexpr std::string_view kCompleteNoDescWord = "__completeNoDesc";

// What the shell does when no candidate fits.
enum class Directive {
  Default = 0,           // its default completion (file names)
  NoFileCompletion = 4,  // nothing
};

// The name written in the summary line "Completion ended with directive: ":
// "default" for Default, "no-file-completion" for NoFileCompletion.
std::string_view DirectiveName(Directive directive);

// Finds the first positional word, passing over flags and, for a long flag
// without "=" or a two-byte word like "-x", also the word after it (every
// flag counts as taking a value here). The scan stops at "--". Returns the
// index of that word when it is __complete or __completeNoDesc.
std::optional<size_t> FindCompletionRequest(std::span<const std::string> args);

struct CompletionAnswer {
  std::vector<std::string> candidates;  // "word\tusage"
  Directive directive = Directive::Default;
  std::optional<std::string> error;  // with no candidates and Default
};

// Answers for the typed words: the last one is the word being completed,
// the others are read as a command line against `flags` (which they set).
// `words` must not be empty. `help` is the help flag among `flags`.
CompletionAnswer Complete(const FlagList& flags, const Flag* help, std::string_view commandName,
                          std::span<const std::string> words);

// The line written for a candidate: its first line, trimmed, and for
// __completeNoDesc only the text before the first tab.
std::string CandidateLine(std::string_view candidate, bool withDescription);

}  // namespace platform::cli
