#include "cmd/backend/root_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/cli/writer.h"
#include "tests/cmd/backend/command_texts.h"
#include "tests/support/describe_args.h"
#include "tests/support/temp_dir.h"

namespace inkrove::cmd {
namespace {

using platform::cli::Outcome;

using namespace texts;

// Both streams as the process shows them: main adds the error text on
// standard output after an argument error.
struct Outputs {
  std::string out;
  std::string err;
  // Starts at -1, a value no test expects, so a status that was never filled in cannot pass for
  // success or for an argument error.
  int exitStatus = -1;
  bool ran = false;
  // Stays empty when the run action is not called; check `ran` to tell that from a call without
  // words.
  std::vector<std::string> positionals;
};

// Runs one argument list to its end. `debugFile` is what the command sees as BASH_COMP_DEBUG_FILE;
// nullptr stands for an unset variable, while "" is a variable that is set but empty.
Outputs Execute(const std::vector<std::string>& args, const char* debugFile = nullptr) {
  Outputs run;
  platform::cli::Command command = NewRootCommand([&](platform::cli::Command&, std::span<const std::string> words) {
    run.ran = true;
    // The words are copied, so the result does not depend on the storage behind the span once
    // Execute has returned.
    run.positionals.assign(words.begin(), words.end());
  });
  platform::cli::StringWriter out;
  platform::cli::StringWriter err;
  // Only the one name is answered and every other is reported as unset, so a variable set in the
  // shell that runs the tests cannot change a result through this lookup.
  platform::cli::Io io{out, err, [debugFile](const char* name) -> const char* {
                         return std::string_view(name) == "BASH_COMP_DEBUG_FILE" ? debugFile : nullptr;
                       }};
  const Outcome outcome = command.Execute(args, io);
  run.out = out.text();
  // The error is read only for this outcome. A failed debug write also ends with status 1, but
  // adds nothing to standard output here.
  if (outcome.kind == Outcome::Kind::ArgumentError) run.out += outcome.error->message() + "\n";
  run.err = err.text();
  run.exitStatus = outcome.ExitStatus();
  return run;
}

// kUsage already ends in a newline, so the one added here makes the blank line that closes the
// output.
std::string ErrorStderr(const std::string& text) { return "Error: " + text + "\n" + kUsage + "\n"; }

// Every argument list that ends in an argument error: the text T appears
// after "Error: " with the usage text on standard error, and alone on
// standard output.
TEST(RootCommandTest, ArgumentErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string text;
  };
  // The middle of the message, from the quote that closes the first copy of the value to the quote
  // that opens the second. "abc" on both sides gives: invalid argument "abc" for "--port" flag:
  // number: parsing "abc": invalid syntax.
  const std::string number = "\" for \"--port\" flag: number: parsing \"";
  // Names must match exactly: no other case, no "_" for "-", no shortened form. In "-hx" the h is
  // consumed first, so the message shows only the rest, "-x". "08080" is bad syntax because a
  // leading 0 means octal, which has no digit 8. 9223372036854775808 is one more than the largest
  // 64-bit signed value, so it is well formed but out of range. The quoted copies of a value are
  // escaped, as the row with a tab, a quote and the byte FF shows.
  const Case cases[] = {
      {{"--bogus"}, "unknown flag: --bogus"},
      {{"--bogus=1"}, "unknown flag: --bogus"},
      {{"--Port", "1"}, "unknown flag: --Port"},
      {{"--PORT", "1"}, "unknown flag: --PORT"},
      {{"--data_dir", "x"}, "unknown flag: --data_dir"},
      {{"--version"}, "unknown flag: --version"},
      {{"--hel"}, "unknown flag: --hel"},
      {{"-v"}, "unknown shorthand flag: 'v' in -v"},
      {{"-hx"}, "unknown shorthand flag: 'x' in -x"},
      {{"-=x"}, "unknown shorthand flag: '=' in -=x"},
      {{"-h="}, "unknown shorthand flag: '=' in -="},
      {{"-\xc3\xa9"}, "unknown shorthand flag: '\xc3\x83' in -\xc3\xa9"},
      {{"-\x01"}, "unknown shorthand flag: '\\x01' in -\x01"},
      {{"-'"}, "unknown shorthand flag: '\\'' in -'"},
      {{"--port"}, "flag needs an argument: --port"},
      {{"--port", "1", "--host"}, "flag needs an argument: --host"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"--="}, "bad flag syntax: --="},
      {{"--port", "abc"}, "invalid argument \"abc" + number + "abc\": invalid syntax"},
      {{"--port="}, "invalid argument \"" + number + "\": invalid syntax"},
      {{"--port", "1e3"}, "invalid argument \"1e3" + number + "1e3\": invalid syntax"},
      {{"--port", "08080"}, "invalid argument \"08080" + number + "08080\": invalid syntax"},
      {{"--port", "99999999999999999999"},
       "invalid argument \"99999999999999999999" + number + "99999999999999999999\": value out of range"},
      {{"--port", "9223372036854775808"},
       "invalid argument \"9223372036854775808" + number + "9223372036854775808\": value out of range"},
      {{"--port", "-9223372036854775809"},
       "invalid argument \"-9223372036854775809" + number + "-9223372036854775809\": value out of range"},
      {{"--port", "_8080"}, "invalid argument \"_8080" + number + "_8080\": invalid syntax"},
      {{"--port", "8080_"}, "invalid argument \"8080_" + number + "8080_\": invalid syntax"},
      {{"--port", "8__080"}, "invalid argument \"8__080" + number + "8__080\": invalid syntax"},
      {{"--port", " 8080"}, "invalid argument \" 8080" + number + " 8080\": invalid syntax"},
      {{"--port", "8080.0"}, "invalid argument \"8080.0" + number + "8080.0\": invalid syntax"},
      {{"--port", "0x"}, "invalid argument \"0x" + number + "0x\": invalid syntax"},
      {{"--port", "8\t\"\xff"}, "invalid argument \"8\\t\\\"\\xff" + number + "8\\t\\\"\\xff\": invalid syntax"},
      {{"--help=yes"}, "invalid argument \"yes\" for \"-h, --help\" flag: yes/no: parsing \"yes\": invalid syntax"},
      {{"--help="}, "invalid argument \"\" for \"-h, --help\" flag: yes/no: parsing \"\": invalid syntax"},
      {{"-h=on"}, "invalid argument \"on\" for \"-h, --help\" flag: yes/no: parsing \"on\": invalid syntax"},
      // The first bad argument wins, also over the help flag on either side.
      {{"--help", "--bogus"}, "unknown flag: --bogus"},
      {{"--bogus", "--help"}, "unknown flag: --bogus"},
      {{"--port", "x", "--bogus"}, "invalid argument \"x" + number + "x\": invalid syntax"},
      // The scan for a completion request passes over the value of --port.
      {{"--port", "__complete", "-"}, "invalid argument \"__complete" + number + "__complete\": invalid syntax"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test_support::DescribeArgs(c.args));
    const Outputs run = Execute(c.args);
    EXPECT_EQ(run.err, ErrorStderr(c.text));
    EXPECT_EQ(run.out, c.text + "\n");
    EXPECT_EQ(run.exitStatus, 1);
    // Flags before the bad one may have been accepted already, but the run action must still not
    // be called.
    EXPECT_FALSE(run.ran);
  }
}

TEST(RootCommandTest, HelpText) {
  const std::vector<std::string> cases[] = {
      {"-h"},
      {"--help"},
      {"--help=true"},
      {"-h=1"},
      {"-hh"},
      {"-h=T"},
      {"a", "-h", "b"},
      // The defaults are shown, never the values given.
      {"--port", "9000", "--help"},
      // --help takes its implied value; "false" is then a positional word.
      {"--help", "false"},
      {"-htest.x"},
      {"--help=false", "-h"},
      // A -h before __complete takes it as its value in the scan.
      {"-h", "__complete", "-"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(test_support::DescribeArgs(args));
    const Outputs run = Execute(args);
    EXPECT_EQ(run.out, kHelp);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_FALSE(run.ran);
  }
}

// Argument lists that reach the run action, with the values it sees.
TEST(RootCommandTest, RunActionGetsTheValues) {
  struct Case {
    std::vector<std::string> args;
    std::string dataDir;
    // A signed 64-bit value, not limited to valid TCP ports: the table expects -1, 70000 and both
    // ends of the 64-bit range to reach the run action unchanged.
    int64_t port;
    std::string host;
    std::vector<std::string> positionals;
  };
  // A flag that needs a value takes the next word whatever it looks like, even "-x", "--" or
  // "--port", and "=" splits only at its first occurrence, so "--data-dir=a=b" gives "a=b". A lone
  // "-" is positional. The first "--" is dropped and a later one is kept as a word. The prefixes
  // select the base: 0x1F90 is 4096 + 3840 + 144 = 8080, and octal 017620 is 4096 + 3584 + 384 +
  // 16 = 8080. A "_" may stand between digits or after the prefix.
  const Case cases[] = {
      {{}, "./data", 8080, "127.0.0.1", {}},
      {{"help"}, "./data", 8080, "127.0.0.1", {"help"}},
      {{"completion", "version"}, "./data", 8080, "127.0.0.1", {"completion", "version"}},
      {{"a", "b", "--port", "9000", "c"}, "./data", 9000, "127.0.0.1", {"a", "b", "c"}},
      {{"", "-"}, "./data", 8080, "127.0.0.1", {"", "-"}},
      {{"--help=false"}, "./data", 8080, "127.0.0.1", {}},
      {{"-h=0"}, "./data", 8080, "127.0.0.1", {}},
      {{"--", "-h", "--bogus", "--"}, "./data", 8080, "127.0.0.1", {"-h", "--bogus", "--"}},
      {{"-test.v"}, "./data", 8080, "127.0.0.1", {}},
      {{"--port", "9000", "--port", "9001"}, "./data", 9001, "127.0.0.1", {}},
      {{"--port=9000", "--port", "9001", "--port=9002"}, "./data", 9002, "127.0.0.1", {}},
      {{"--data-dir=a=b"}, "a=b", 8080, "127.0.0.1", {}},
      {{"--data-dir", "-x"}, "-x", 8080, "127.0.0.1", {}},
      {{"--data-dir", "--"}, "--", 8080, "127.0.0.1", {}},
      {{"--host", "--port"}, "./data", 8080, "--port", {}},
      {{"--host=", "--data-dir="}, "", 8080, "", {}},
      {{"--host", "", "--data-dir", ""}, "", 8080, "", {}},
      {{"--host", "[::1]"}, "./data", 8080, "[::1]", {}},
      {{"--data-dir", "d\xff\t"}, "d\xff\t", 8080, "127.0.0.1", {}},
      {{"--port", "0x1F90"}, "./data", 8080, "127.0.0.1", {}},
      {{"--port", "0X1f90"}, "./data", 8080, "127.0.0.1", {}},
      {{"--port", "017620"}, "./data", 8080, "127.0.0.1", {}},
      {{"--port", "0o17620"}, "./data", 8080, "127.0.0.1", {}},
      {{"--port", "0b1111110010000"}, "./data", 8080, "127.0.0.1", {}},
      {{"--port", "8_080"}, "./data", 8080, "127.0.0.1", {}},
      {{"--port", "0x_1F90"}, "./data", 8080, "127.0.0.1", {}},
      {{"--port", "+8080"}, "./data", 8080, "127.0.0.1", {}},
      {{"--port", "-0"}, "./data", 0, "127.0.0.1", {}},
      {{"--port=-1"}, "./data", -1, "127.0.0.1", {}},
      {{"--port", "70000"}, "./data", 70000, "127.0.0.1", {}},
      {{"--port", "9223372036854775807"}, "./data", INT64_MAX, "127.0.0.1", {}},
      {{"--port", "-9223372036854775808"}, "./data", INT64_MIN, "127.0.0.1", {}},
      // Not completion requests: after "--", and the first positional word decides.
      {{"--", "__complete", "-"}, "./data", 8080, "127.0.0.1", {"__complete", "-"}},
      {{"x", "__complete", "-"}, "./data", 8080, "127.0.0.1", {"x", "__complete", "-"}},
      {{"__Complete"}, "./data", 8080, "127.0.0.1", {"__Complete"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test_support::DescribeArgs(c.args));
    const Outputs run = Execute(c.args);
    EXPECT_TRUE(run.ran);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
    // These variables hold the values of the Execute call just above. The table relies on each
    // call starting from the defaults: the row after "--port 9000" expects 8080 again.
    EXPECT_EQ(dataDir, c.dataDir);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(run.positionals, c.positionals);
  }
}

TEST(RootCommandTest, CompletionRequests) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  const std::string tab = "\t";
  const Case cases[] = {
      {{"__complete", "-"},
       "--data-dir\tStorage path for markdown files\n--help\thelp for inkrove\n-h\thelp for inkrove\n"
       "--host\tBind address\n--port\tServer port\n:4\n",
       kNoFiles},
      {{"__complete", ""}, ":0\n", kDefault},
      {{"__complete", "--port", "1", "--h"}, "--help\thelp for inkrove\n--host\tBind address\n:4\n", kNoFiles},
      {{"--port", "1", "__complete", "--h"}, "--help\thelp for inkrove\n--host\tBind address\n:4\n", kNoFiles},
      {{"__completeNoDesc", "--h"}, "--help\n--host\n:4\n", kNoFiles},
      {{"__complete", "-h"}, "-h\thelp for inkrove\n:4\n", kNoFiles},
      {{"__complete", "--x"}, ":4\n", kNoFiles},
      // A -h among the words does not ask for help; having set it ends the answer.
      {{"__complete", "-h", "-"}, ":4\n", kNoFiles},
      {{"__complete", "--help=false", "--"}, ":4\n", kNoFiles},
      // The word is a value: after "=", or after a flag that needs one.
      {{"__complete", "--port="}, ":0\n", kDefault},
      {{"__complete", "-h=t"}, ":0\n", kDefault},
      {{"__complete", "--host", ""}, ":0\n", kDefault},
      {{"__complete", "--host", "12"}, ":0\n", kDefault},
      // A word that begins with "-" is never a value, so the flag before it lacks one.
      {{"__complete", "--data-dir", "-"},
       ":0\n",
       "[Debug] [Error] Error while parsing flags from args [--data-dir]: flag needs an argument: --data-dir\n" +
           kDefault},
      {{"__complete", "positional"}, ":0\n", kDefault},
      // After "--" no flag completes, and an unknown flag is no error.
      {{"__complete", "--", "-"}, ":0\n", kDefault},
      {{"__complete", "--", "--bogus=1"}, ":0\n", kDefault},
      {{"__complete", "--bogus=1"},
       ":0\n",
       "[Debug] [Error] Subcommand 'inkrove' does not support flag 'bogus'\n" + kDefault},
      {{"__complete", "-x=1"}, ":0\n", "[Debug] [Error] Subcommand 'inkrove' does not support flag 'x'\n" + kDefault},
      {{"__complete", "--port", "abc", "--host", "x"},
       ":0\n",
       "[Debug] [Error] Error while parsing flags from args [--port abc]: invalid argument \"abc\" for \"--port\" "
       "flag: number: parsing \"abc\": invalid syntax\n" +
           kDefault},
      {{"__complete", "--bogus", "a", "--h"},
       ":0\n",
       "[Debug] [Error] Error while parsing flags from args [--bogus a]: unknown flag: --bogus\n" + kDefault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test_support::DescribeArgs(c.args));
    const Outputs run = Execute(c.args);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_FALSE(run.ran);
  }
}

TEST(RootCommandTest, CompletionRequestWithoutWordIsAnArgumentError) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"__complete"}, std::vector<std::string>{"__completeNoDesc"}}) {
    SCOPED_TRACE(test_support::DescribeArgs(args));
    const Outputs run = Execute(args);
    EXPECT_EQ(run.err, "Error: requires at least 1 arg(s), only received 0\n" + kCompletionUsage + "\n");
    EXPECT_EQ(run.out, "requires at least 1 arg(s), only received 0\n");
    EXPECT_EQ(run.exitStatus, 1);
  }
}

TEST(RootCommandTest, CompletionErrorIsAppendedToTheDebugFile) {
  test_support::TempDir dir;
  const std::string path = dir.Join("debug.log");
  const mode_t oldMask = ::umask(0);
  Outputs first = Execute({"__complete", "--bogus=1"}, path.c_str());
  Outputs second = Execute({"__complete", "--port", "abc", "-"}, path.c_str());
  ::umask(oldMask);
  const std::string bogus = "[Debug] [Error] Subcommand 'inkrove' does not support flag 'bogus'\n";
  const std::string abc =
      "[Debug] [Error] Error while parsing flags from args [--port abc]: invalid argument \"abc\" for \"--port\" "
      "flag: number: parsing \"abc\": invalid syntax\n";
  EXPECT_EQ(dir.ReadFile("debug.log"), bogus + abc);
  EXPECT_EQ(first.err, bogus + kDefault);
  EXPECT_EQ(second.err, abc + kDefault);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);

  // An answer without an error leaves the file alone; one that cannot be
  // opened is skipped.
  EXPECT_EQ(Execute({"__complete", "-"}, path.c_str()).exitStatus, 0);
  EXPECT_EQ(dir.ReadFile("debug.log"), bogus + abc);
  const std::string missing = dir.Join("no/such/dir/debug.log");
  const Outputs skipped = Execute({"__complete", "--bogus=1"}, missing.c_str());
  EXPECT_EQ(skipped.err, bogus + kDefault);
  EXPECT_EQ(skipped.exitStatus, 0);
  // An empty name counts as unset.
  EXPECT_EQ(Execute({"__complete", "--bogus=1"}, "").err, bogus + kDefault);
}

TEST(RootCommandTest, DebugFileWriteFailureEndsWithStatusOne) {
  // /dev/full opens normally and fails only on writing, which separates this case from the skipped
  // file above. The completion answer is then missing altogether, including its ":0" line.
  const Outputs run = Execute({"__complete", "--bogus=1"}, "/dev/full");
  EXPECT_EQ(run.err, "Error: write /dev/full: no space left on device\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.exitStatus, 1);
}

// Large and hostile argument lists still end in one of the four outcomes.
TEST(RootCommandTest, LargeArgumentLists) {
  std::vector<std::string> many(5000, "word");
  many.push_back("--port");
  many.push_back("9000");
  Outputs run = Execute(many);
  EXPECT_TRUE(run.ran);
  EXPECT_EQ(port, 9000);
  EXPECT_EQ(run.positionals.size(), 5000u);

  std::vector<std::string> helps(5000, "-hhhh");
  EXPECT_EQ(Execute(helps).out, kHelp);

  const std::string digits(100000, '9');
  run = Execute({"--port", digits});
  EXPECT_EQ(run.out, "invalid argument \"" + digits + "\" for \"--port\" flag: number: parsing \"" + digits +
                         "\": value out of range\n");

  std::vector<std::string> completion(5000, "--port=1");
  completion.insert(completion.begin(), "__complete");
  completion.push_back("--");
  run = Execute(completion);
  EXPECT_EQ(run.out,
            "--data-dir\tStorage path for markdown files\n--help\thelp for inkrove\n--host\tBind address\n:4\n");
}

}  // namespace
}  // namespace inkrove::cmd
