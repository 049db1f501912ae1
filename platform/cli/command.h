// A command of a command-line program: its name and descriptions, its flags
// and its run action, and the processing of the program's arguments.
//
//   Command root;
//   root.use = "inkrove";
//   root.longDescription = "...";
//   root.PersistentFlags().NumberVar(&port, "port", 8080, "Server port");
//   root.run = [](Command&, std::span<const std::string>) { ... };
//   Outcome outcome = root.Execute(args, io);
//
// Execute processes the arguments once, in this order:
// 1. a completion request (see completion.h) is answered, and nothing else
//    happens;
// 2. the help flag -h/--help ("help for <name>") is added;
// 3. the words are parsed left to right up to the first error;
// 4. after an error: "Error: <text>" and the usage text with an empty line
//    after it on the error stream; the caller writes the text itself;
// 5. when the help flag is true: the help text on the output stream;
// 6. otherwise the run action, with the positional words.
#pragma once

#include <cstdlib>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/cli/flag.h"
#include "platform/cli/writer.h"

namespace platform::cli {

// The streams and environment a command runs with.
struct Io {
  Writer& out;
  Writer& err;
  // Reads an environment variable; null when unset.
  std::function<const char*(const char*)> getEnv = [](const char* name) -> const char* { return ::getenv(name); };
};

// How processing the arguments ended, when it did not end in the run action
// taking over the process.
struct Outcome {
  enum class Kind {
    Ran,            // the run action returned
    Help,           // the help text was written
    Completion,     // a completion request was answered
    ArgumentError,  // the error output was written; `error` is its text
    Failed,         // already reported on the error stream
  };
  Kind kind = Kind::Ran;
  std::optional<Error> error;

  // 1 after an argument error or a failure, 0 otherwise.
  int ExitStatus() const { return kind == Kind::ArgumentError || kind == Kind::Failed ? 1 : 0; }
};

class Command {
 public:
  using RunAction = std::function<void(Command&, std::span<const std::string>)>;

  std::string use;  // usage pattern; its first word is the name
  std::string shortDescription;
  std::string longDescription;
  std::vector<std::string> aliases;
  RunAction run;
  bool disableFlagsInUseLine = false;  // no " [flags]" after the usage pattern

  Command() = default;
  Command(Command&&) = default;
  Command& operator=(Command&&) = default;

  // Flags of this command and of every command below it.
  FlagSet& PersistentFlags() { return persistentFlags_; }
  // Flags of this command alone.
  FlagSet& LocalFlags() { return localFlags_; }

  std::string Name() const;
  // The names of the commands above this one and the usage pattern, with
  // " [flags]" when there are flags: "inkrove [flags]".
  std::string UseLine() const;
  // The usage text: "Usage:", the usage line, aliases and both flag blocks.
  std::string UsageText() const;
  // The long description (or else the short one), an empty line and the
  // usage text.
  std::string HelpText() const;

  Outcome Execute(std::span<const std::string> args, const Io& io);

 private:
  // This command's own flags (local and persistent) and those inherited from
  // the commands above it.
  FlagList OwnFlags() const;
  FlagList InheritedFlags() const;
  FlagList AllFlags() const;
  // Adds -h/--help unless the command already has such a flag.
  Flag* AddHelpFlag();
  Outcome ArgumentError(Error error, const Io& io) const;
  Outcome AnswerCompletion(std::span<const std::string> args, size_t requestIndex, const Io& io);

  FlagSet persistentFlags_;
  FlagSet localFlags_;
  const Command* parent_ = nullptr;
};

}  // namespace platform::cli
