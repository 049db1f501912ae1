// The command line through the real binary: both streams, the exit status,
// and that nothing of the server starts after an argument error.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/cmd/backend/command_texts.h"
#include "tests/support/describe_args.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::InDir;
using test_support::RunInkrove;
using test_support::TempDir;

using namespace inkrove::cmd::texts;

bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

test_support::RunOptions WithDebugFile(const TempDir& cwd, const std::string& path) {
  test_support::RunOptions options = InDir(cwd.path());
  // The variable goes into the options of this one run, so runs made with plain InDir options do
  // not get it from here.
  options.env["BASH_COMP_DEBUG_FILE"] = path;
  return options;
}

// Help, argument errors and completion answers end the process before the
// server: only these bytes appear, and no data directory is created.
TEST(MainTest, EndsBeforeTheServerStarts) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int exitStatus;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown flag: --bogus\n", "Error: unknown flag: --bogus\n" + kUsage + "\n", 1},
      {{"--help", "--bogus"}, "unknown flag: --bogus\n", "Error: unknown flag: --bogus\n" + kUsage + "\n", 1},
      {{"-\xc3\xa9"},
       "unknown shorthand flag: '\xc3\x83' in -\xc3\xa9\n",
       "Error: unknown shorthand flag: '\xc3\x83' in -\xc3\xa9\n" + kUsage + "\n",
       1},
      {{"--port", "1", "--host"},
       "flag needs an argument: --host\n",
       "Error: flag needs an argument: --host\n" + kUsage + "\n",
       1},
      {{"--port", "abc"},
       "invalid argument \"abc\" for \"--port\" flag: number: parsing \"abc\": invalid syntax\n",
       "Error: invalid argument \"abc\" for \"--port\" flag: number: parsing \"abc\": invalid syntax\n" + kUsage + "\n",
       1},
      {{"-h"}, kHelp, "", 0},
      {{"--port", "9000", "a", "--help", "false"}, kHelp, "", 0},
      {{"__complete", "-"},
       "--data-dir\tStorage path for markdown files\n--help\thelp for inkrove\n-h\thelp for inkrove\n"
       "--host\tBind address\n--port\tServer port\n:4\n",
       kNoFiles,
       0},
      {{"__completeNoDesc", "--port", "1", "--"}, "--data-dir\n--help\n--host\n:4\n", kNoFiles, 0},
      {{"__complete", "--bogus=1"},
       ":0\n",
       "[Debug] [Error] Subcommand 'inkrove' does not support flag 'bogus'\n" + kDefault,
       0},
      {{"__complete"},
       "requires at least 1 arg(s), only received 0\n",
       "Error: requires at least 1 arg(s), only received 0\n" + kCompletionUsage + "\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test_support::DescribeArgs(c.args));
    TempDir cwd;
    const test_support::ProcessResult result = RunInkrove(c.args, InDir(cwd.path()));
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_FALSE(Exists(cwd.Join("data")));
  }
}

TEST(MainTest, CompletionErrorGoesToTheDebugFile) {
  TempDir cwd;
  const std::string path = cwd.Join("debug.log");
  const test_support::ProcessResult result = RunInkrove({"__complete", "--bogus=1"}, WithDebugFile(cwd, path));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(cwd.ReadFile("debug.log"), "[Debug] [Error] Subcommand 'inkrove' does not support flag 'bogus'\n");

  const test_support::ProcessResult full = RunInkrove({"__complete", "--bogus=1"}, WithDebugFile(cwd, "/dev/full"));
  EXPECT_EQ(full.out, "");
  EXPECT_EQ(full.err, "Error: write /dev/full: no space left on device\n");
  EXPECT_EQ(full.exitStatus, 1);
}

// Argument lists that reach the run action: it starts the server with the
// values given, here with a data directory that cannot be created, so that
// start-up ends at once with its own fatal line.
TEST(MainTest, RunActionStartsTheServer) {
  struct Case {
    std::vector<std::string> before;  // words before --data-dir <file>
    std::vector<std::string> after;   // words after it
  };
  // Words such as "help" and "version" are plain positional words here, not subcommands. In the
  // fourth row the later --data-dir overrides "ignored", and what follows "--" is no longer read
  // as flags, so -h and --bogus do no harm there.
  const Case cases[] = {
      {{}, {}},
      {{"help", "completion", "version"}, {}},
      {{"a", "b"}, {"c", "--help=false", "-h=0", "-test.v"}},
      {{"--data-dir", "ignored"}, {"--", "-h", "--bogus"}},
      {{}, {"--", "__complete", "-"}},
  };
  for (const Case& c : cases) {
    TempDir cwd;
    // A regular file under the name given as the data directory makes mkdir fail with "not a
    // directory", which ends the process without a listening server to stop.
    cwd.WriteFile("file", "");
    std::vector<std::string> args = c.before;
    args.push_back("--data-dir");
    args.push_back("file");
    args.insert(args.end(), c.after.begin(), c.after.end());
    SCOPED_TRACE(test_support::DescribeArgs(args));
    const test_support::ProcessResult result = RunInkrove(args, InDir(cwd.path()));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.out.find("Starting inkrove server"), std::string::npos) << result.out;
    // Only the end of the text is compared, so whatever the log line puts before the message is
    // left open.
    EXPECT_TRUE(result.err.ends_with(" Failed to start server: mkdir file: not a directory\n")) << result.err;
  }
}

TEST(MainTest, ServesWithPositionalWordsAndDefaults) {
  TempDir cwd;
  // The value in -h=false switches help off explicitly, so the words around it still lead to a
  // running server.
  test_support::ServerProcess server({"help", "-h=false", "version"}, InDir(cwd.path()));
  ASSERT_TRUE(server.ready());
  EXPECT_TRUE(Exists(cwd.Join("data")));
  EXPECT_NE(server.Stdout().find("Server starting on 127.0.0.1:" + std::to_string(server.port())), std::string::npos);
  EXPECT_EQ(server.Stderr(), "");
}

// Thousands of words, long words and invalid UTF-8 reach a defined outcome.
TEST(MainTest, HostileArgumentLists) {
  TempDir cwd;
  // Each "-hh" sets the help flag twice, 40000 times in all, and the help text must still appear
  // exactly once.
  std::vector<std::string> many(20000, "-hh");
  EXPECT_EQ(RunInkrove(many, InDir(cwd.path())).out, kHelp);

  // The byte FF never occurs in valid UTF-8, so the message has to echo raw bytes. With its two
  // dashes the word is 100002 bytes long, below the 128 KiB that Linux allows for a single
  // argument.
  const std::string word = "--" + std::string(100000, '\xff');
  const test_support::ProcessResult result = RunInkrove({"", word}, InDir(cwd.path()));
  EXPECT_EQ(result.out, "unknown flag: " + word + "\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_FALSE(Exists(cwd.Join("data")));
}

}  // namespace
