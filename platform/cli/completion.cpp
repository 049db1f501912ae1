#include "platform/cli/completion.h"

#include "platform/base/trim.h"
#include "platform/cli/parse.h"

namespace platform::cli {

namespace {

// The characters isspace() accepts in the C locale.
constexpr std::string_view kWhiteSpace = " \t\n\r\v\f";

bool Contains(std::string_view text, char c) { return text.find(c) != std::string_view::npos; }

// The flag a word of P names when it stands last: "--name" or "-abc" (the
// last shorthand of a group), never with "=". Null for anything else.
const Flag* FlagNamedByWord(const FlagList& flags, std::string_view word) {
  if (Contains(word, '=')) return nullptr;
  // The size check keeps a bare "--" from being looked up as a flag with an empty name.
  if (word.size() > 2 && word.starts_with("--")) return FindFlag(flags, word.substr(2));
  if (word.size() >= 2 && word[0] == '-' && word[1] != '-') return FindShorthand(flags, word.back());
  return nullptr;
}

// The flag name that a word "--name=..." or "-x=..." holds before its "=".
std::string NameBeforeEquals(std::string_view word, size_t equals) {
  // In "--port=80" the "=" is at 6, so four characters from position 2 give "port". In "-vp=80"
  // only the byte before the "=" counts, giving "p".
  if (word.starts_with("--")) return std::string(word.substr(2, equals - 2));
  return std::string(1, word[equals - 1]);
}

std::string JoinWords(std::span<const std::string> words) {
  std::string joined;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += words[i];
  }
  return joined;
}

// The directive keeps its default, so after an error the shell falls back to completing file
// names.
CompletionAnswer Failed(std::string error) {
  CompletionAnswer answer;
  answer.error = std::move(error);
  return answer;
}

}  // namespace

std::string_view DirectiveName(Directive directive) {
  return directive == Directive::NoFileCompletion ? "no-file-completion" : "default";
}

std::optional<size_t> FindCompletionRequest(std::span<const std::string> args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") return std::nullopt;
    const bool takesNext = !Contains(word, '=') && (word.starts_with("--") || (word.size() == 2 && word[0] == '-'));
    if (takesNext) {
      ++i;
      continue;
    }
    if (word.empty() || word[0] == '-') continue;
    if (word == kCompleteWord || word == kCompleteNoDescWord) return i;
    return std::nullopt;
  }
  return std::nullopt;
}

CompletionAnswer Complete(const FlagList& flags, const Flag* help, std::string_view commandName,
                          std::span<const std::string> words) {
  const std::string_view toComplete = words.back();
  std::span<const std::string> typed = words.first(words.size() - 1);

  // Is the word being completed a flag's value, and of which flag?
  bool isValue = false;
  std::optional<std::string> unknownName;
  const size_t equals = toComplete.find('=');
  if (toComplete.starts_with("-") && equals != std::string_view::npos) {
    const std::string name = NameBeforeEquals(toComplete, equals);
    const bool known =
        toComplete.starts_with("--") ? FindFlag(flags, name) != nullptr : FindShorthand(flags, name[0]) != nullptr;
    if (known) {
      isValue = true;
    } else {
      unknownName = name;
    }
  } else if (!toComplete.starts_with("-") && !typed.empty()) {
    const Flag* flag = FlagNamedByWord(flags, typed.back());
    if (flag != nullptr && !flag->impliedValue) {
      isValue = true;
      typed = typed.first(typed.size() - 1);
    }
  }

  Result<ParsedLine> parsed = ParseWords(flags, typed);
  if (!parsed.ok()) {
    return Failed("Error while parsing flags from args [" + JoinWords(typed) + "]: " + parsed.error().message());
  }
  const bool flagsEnded = parsed->endedFlags;
  if (unknownName && !flagsEnded) {
    return Failed("Subcommand '" + std::string(commandName) + "' does not support flag '" + *unknownName + "'");
  }

  CompletionAnswer answer;
  if (help != nullptr && help->given) {
    answer.directive = Directive::NoFileCompletion;
    return answer;
  }
  if (isValue || unknownName || !toComplete.starts_with("-") || flagsEnded) return answer;

  for (const Flag* flag : SortedByName(flags)) {
    if (flag->given) continue;
    const std::string longForm = "--" + flag->name;
    if (longForm.starts_with(toComplete)) answer.candidates.push_back(longForm + '\t' + flag->usage);
    if (flag->shorthand == '\0') continue;
    const std::string shortForm = std::string("-") + flag->shorthand;
    if (shortForm.starts_with(toComplete)) answer.candidates.push_back(shortForm + '\t' + flag->usage);
  }
  answer.directive = Directive::NoFileCompletion;
  return answer;
}

std::string CandidateLine(std::string_view candidate, bool withDescription) {
  // Cutting at the newline keeps a usage text of several lines from being read as several
  // candidates.
  candidate = Trim(candidate.substr(0, candidate.find('\n')), kWhiteSpace);
  if (!withDescription) candidate = candidate.substr(0, candidate.find('\t'));
  return std::string(candidate);
}

}  // namespace platform::cli
