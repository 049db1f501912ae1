/*
 * Turns a command's fields and a program's arguments into usage text, help text or one run of its
 * action. A completion request is looked for before anything is parsed, because the parser would
 * treat that word as an ordinary positional. Otherwise the help flag is registered, the own and
 * inherited flags are gathered into one list, and the parser writes values through it into the
 * bound variables. Parent links serve two purposes: they prefix the usage line with the names
 * above, and they supply persistent flags from higher commands.
 */
#include "platform/cli/command.h"

#include <fcntl.h>

#include "platform/base/fd_io.h"
#include "platform/base/unique_fd.h"
#include "platform/cli/completion.h"
#include "platform/cli/parse.h"
#include "platform/cli/usage.h"

namespace platform::cli {

namespace {

// The list only borrows the flags. The set keeps ownership, so it must outlive every list built
// from it.
void Append(FlagList& list, const FlagSet& set) {
  for (const auto& flag : set.flags()) list.push_back(flag.get());
}

// Appends "[Debug] [Error] <text>" to the file BASH_COMP_DEBUG_FILE names,
// when it is set. A file that cannot be opened is skipped; a failed write is
// an error.
Status AppendToDebugFile(const std::string& line, const Io& io) {
  const char* path = io.getEnv("BASH_COMP_DEBUG_FILE");
  // An empty variable counts as unset, so no attempt is made to open an empty path.
  if (path == nullptr || *path == '\0') return Ok();
  const UniqueFd fd(::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) return Ok();
  return WriteAll(fd.get(), line, path);
}

}  // namespace

// Without a space, find gives npos and substr returns the whole pattern: "inkrove [flags]" and
// "inkrove" both yield "inkrove".
std::string Command::Name() const { return use.substr(0, use.find(' ')); }

std::string Command::UseLine() const {
  std::string line = use;
  // Each step puts the next name up in front, so a pattern "serve [dir]" under "inkrove" becomes
  // "inkrove serve [dir]".
  for (const Command* above = parent_; above != nullptr; above = above->parent_) line = above->Name() + " " + line;
  const bool hasFlags = !OwnFlags().empty() || !InheritedFlags().empty();
  // A pattern that already contains "[flags]" keeps its own placement and does not get a second
  // one.
  if (hasFlags && !disableFlagsInUseLine && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::string Command::UsageText() const {
  UsageParts parts;
  // A command without a run action leaves the usage line unset, since it cannot be invoked by
  // itself.
  if (run) parts.useLine = UseLine();
  if (!aliases.empty()) {
    parts.aliases.push_back(Name());
    parts.aliases.insert(parts.aliases.end(), aliases.begin(), aliases.end());
  }
  parts.localFlags = OwnFlags();
  parts.inheritedFlags = InheritedFlags();
  return cli::UsageText(parts);
}

std::string Command::HelpText() const {
  return cli::HelpText(longDescription.empty() ? shortDescription : longDescription, UsageText());
}

// Persistent flags come first, so a lookup by name in this list finds them before a local flag of
// the same name.
FlagList Command::OwnFlags() const {
  FlagList flags;
  Append(flags, persistentFlags_);
  Append(flags, localFlags_);
  return flags;
}

// Walks from the nearest parent upwards. Because a name already collected is skipped, the closest
// command's flag wins over one further up.
FlagList Command::InheritedFlags() const {
  FlagList flags;
  for (const Command* above = parent_; above != nullptr; above = above->parent_) {
    for (const auto& flag : above->persistentFlags_.flags()) {
      // A flag of the command itself hides an inherited one of that name.
      if (FindFlag(flags, flag->name) == nullptr && FindFlag(OwnFlags(), flag->name) == nullptr) {
        flags.push_back(flag.get());
      }
    }
  }
  return flags;
}

FlagList Command::AllFlags() const {
  FlagList flags = OwnFlags();
  const FlagList inherited = InheritedFlags();
  flags.insert(flags.end(), inherited.begin(), inherited.end());
  return flags;
}

// Can be called repeatedly: the second call finds "help" in the list and returns the same flag.
// When another flag already uses 'h', the help flag gets no shorthand and only --help works.
Flag* Command::AddHelpFlag() {
  const FlagList flags = AllFlags();
  if (Flag* existing = FindFlag(flags, "help")) return existing;
  const char shorthand = FindShorthand(flags, 'h') == nullptr ? 'h' : '\0';
  return &localFlags_.YesNo("help", false, "help for " + Name(), shorthand);
}

Outcome Command::ArgumentError(Error error, const Io& io) const {
  io.err.Write("Error: " + error.message() + "\n");
  io.err.Write(UsageText() + "\n");
  return {Outcome::Kind::ArgumentError, std::move(error)};
}

Outcome Command::Execute(std::span<const std::string> args, const Io& io) {
  if (const std::optional<size_t> request = FindCompletionRequest(args)) {
    return AnswerCompletion(args, *request, io);
  }
  // Must come before AllFlags() below, or the list given to the parser would lack the help flag
  // and --help would be an unknown flag.
  Flag* help = AddHelpFlag();
  Result<ParsedLine> parsed = ParseWords(AllFlags(), args);
  if (!parsed.ok()) return ArgumentError(parsed.error(), io);
  // The value decides, not whether the flag was written: "--help=false" goes on to the run action.
  if (*std::get<bool*>(help->target)) {
    io.out.Write(HelpText());
    return {Outcome::Kind::Help, std::nullopt};
  }
  // A command without an action still ends as Ran, with nothing executed.
  if (run) run(*this, parsed->positionals);
  return {Outcome::Kind::Ran, std::nullopt};
}

Outcome Command::AnswerCompletion(std::span<const std::string> args, size_t requestIndex, const Io& io) {
  // The request acts as a hidden command below this one; it shows its own
  // usage text when it has no word.
  Command request;
  request.use = std::string(kCompleteWord) + " [command-line]";
  request.aliases = {std::string(kCompleteNoDescWord)};
  request.disableFlagsInUseLine = true;
  // The action does nothing. It is set because UsageText() shows the usage line only for a command
  // that has one.
  request.run = [](Command&, std::span<const std::string>) {};
  // The link makes the usage line start with this command's name and brings its persistent flags
  // into the request's usage text.
  request.parent_ = this;

  std::vector<std::string> words(args.begin(), args.end());
  // Has to be read before the erase below, which removes the word at this index.
  const bool withDescription = words[requestIndex] == kCompleteWord;
  // Words before the request stay part of the line: "--port 1 __complete --h" is completed as
  // "--port 1 --h".
  words.erase(words.begin() + static_cast<std::ptrdiff_t>(requestIndex));
  if (words.empty()) {
    request.AddHelpFlag();
    return request.ArgumentError(Error("requires at least 1 arg(s), only received 0"), io);
  }

  Flag* help = AddHelpFlag();
  const CompletionAnswer answer = Complete(AllFlags(), help, Name(), words);
  // An error inside the completion does not stop the answer: it is logged, and the directive line
  // still follows. Only a failed write to the debug file ends here, before anything reaches the
  // output stream.
  if (answer.error) {
    const std::string line = "[Debug] [Error] " + *answer.error + "\n";
    Status logged = AppendToDebugFile(line, io);
    if (!logged.ok()) {
      io.err.Write("Error: " + logged.error().message() + "\n");
      return {Outcome::Kind::Failed, logged.error()};
    }
    io.err.Write(line);
  }
  std::string out;
  for (const std::string& candidate : answer.candidates) out += CandidateLine(candidate, withDescription) + "\n";
  // The shell reads the directive as a number, so NoFileCompletion gives the last line ":4".
  out += ":" + std::to_string(static_cast<int>(answer.directive)) + "\n";
  io.out.Write(out);
  io.err.Write("Completion ended with directive: " + std::string(DirectiveName(answer.directive)) + "\n");
  return {Outcome::Kind::Completion, std::nullopt};
}

}  // namespace platform::cli
