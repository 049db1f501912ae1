/*
 * Checks the text of usage and help output, from the block of flags through the assembled sections
 * to a command that prints its own help. The first two tests build flag sets by hand and pass them
 * on as lists. The last one runs a whole command with string writers in place of its output
 * streams.
 */
#include "platform/cli/usage.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cli/command.h"

namespace platform::cli {
namespace {

FlagList All(const FlagSet& set) {
  // The list borrows its pointers, so the set must outlive it.
  FlagList flags;
  for (const auto& flag : set.flags()) flags.push_back(flag.get());
  return flags;
}

TEST(UsageTest, FlagsBlockAlignsUsageTextsAndShowsNonZeroDefaults) {
  FlagSet set;
  std::string text;
  std::string empty;
  int64_t number = 0;
  int64_t zero = 0;
  set.TextVar(&text, "zeta", "a\t\"b\"", "text with a default");
  set.TextVar(&empty, "b", "", "text without one");
  set.NumberVar(&number, "a-long-name", -3, "number");
  set.NumberVar(&zero, "Z", 0, "zero", 'z');
  set.YesNo("yes", true, "on by default", 'y');
  set.YesNo("no", false, "off by default");
  // The lines follow the byte order of the names, not the order of definition, so "Z" comes before
  // "a-long-name". The longest entry, "--a-long-name int", sets the column of the descriptions.
  // Defaults that are empty, 0 or false are left out.
  EXPECT_EQ(FlagsBlock(All(set)),
            "  -z, --Z int             zero\n"
            "      --a-long-name int   number (default -3)\n"
            "      --b string          text without one\n"
            "      --no                off by default\n"
            "  -y, --yes               on by default (default true)\n"
            "      --zeta string       text with a default (default \"a\\t\\\"b\\\"\")\n");
}

TEST(UsageTest, UsageTextPieces) {
  FlagSet own;
  FlagSet inherited;
  std::string value;
  own.YesNo("help", false, "help for x", 'h');
  inherited.TextVar(&value, "value", "v", "a value");

  // The two lists stay apart: the command's own flags go under "Flags", the inherited ones under
  // "Global Flags".
  UsageParts all{"x y [z]", {"x", "alias"}, All(own), All(inherited)};
  EXPECT_EQ(UsageText(all),
            "Usage:\n  x y [z]\n\nAliases:\n  x, alias\n\nFlags:\n  -h, --help   help for x\n\n"
            "Global Flags:\n      --value string   a value (default \"v\")\n");
  // A command that cannot run and has no flags shows the bare heading.
  EXPECT_EQ(UsageText(UsageParts{}), "Usage:\n");
  // Whitespace at the end of the long text is cut, so exactly one blank line precedes the usage.
  EXPECT_EQ(HelpText("Long text \n\t", "Usage:\n"), "Long text\n\nUsage:\n");
}

TEST(UsageTest, CommandAddsItsHelpFlagOnce) {
  Command command;
  command.use = "tool";
  command.shortDescription = "A tool.";
  bool ran = false;
  command.run = [&](Command&, std::span<const std::string>) { ran = true; };
  StringWriter out;
  StringWriter err;
  const std::vector<std::string> help = {"--help"};
  EXPECT_EQ(command.Execute(help, {out, err}).kind, Outcome::Kind::Help);
  // The second run uses the same command object, so a help flag added again would show up in the
  // output.
  EXPECT_EQ(command.Execute(help, {out, err}).kind, Outcome::Kind::Help);
  const std::string once = "A tool.\n\nUsage:\n  tool [flags]\n\nFlags:\n  -h, --help   help for tool\n";
  EXPECT_EQ(out.text(), once + once);
  EXPECT_EQ(err.text(), "");
  // Asking for help must not start the command's action.
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace platform::cli
