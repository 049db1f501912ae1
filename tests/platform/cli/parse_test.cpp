#include "platform/cli/parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/describe_args.h"

namespace platform::cli {
namespace {

// A set with every kind, including a shorthand that needs a value, which
// the system's own command does not have.
struct Fixture {
  FlagSet set;
  std::string name;
  int64_t count = 0;
  bool* verbose = nullptr;
  bool* quiet = nullptr;
  // Borrowed pointers to flags held by `set`, which in turn write into `name` and `count`. A
  // copied Fixture would still point into the first one.
  FlagList flags;

  Fixture() {
    set.TextVar(&name, "name", "anon", "who", 'n');
    set.NumberVar(&count, "count", 0, "how many");
    // YesNo takes no variable to fill, so the place of the value is read from the flag it returns.
    verbose = std::get<bool*>(set.YesNo("verbose", false, "talk", 'v').target);
    quiet = std::get<bool*>(set.YesNo("quiet", false, "hush", 'q').target);
    for (const auto& flag : set.flags()) flags.push_back(flag.get());
  }
};

TEST(ParseTest, SetsFlagsAndCollectsPositionals) {
  struct Case {
    std::vector<std::string> words;
    std::string name;
    int64_t count;
    bool verbose;
    bool quiet;
    std::vector<std::string> positionals;
    bool endedFlags;
  };
  // In "-vn bob" the 'v' needs no value, so 'n' is reached and takes the next word. A flag that
  // needs a value takes even "-v" or "--", and that "--" then does not end the flags. After a real
  // "--" the rest is positional, a second "--" included. The part of a group from "test." on is
  // skipped, so "-vtest.q" sets 'v' but not 'q'.
  const Case cases[] = {
      {{}, "anon", 0, false, false, {}, false},
      {{"a", "", "-", "b"}, "anon", 0, false, false, {"a", "", "-", "b"}, false},
      {{"-vq"}, "anon", 0, true, true, {}, false},
      {{"-v=false", "-q"}, "anon", 0, false, true, {}, false},
      {{"-qv=0"}, "anon", 0, false, true, {}, false},
      {{"-nbob"}, "bob", 0, false, false, {}, false},
      {{"-n=bob"}, "bob", 0, false, false, {}, false},
      {{"-vn", "bob", "x"}, "bob", 0, true, false, {"x"}, false},
      {{"-n="}, "", 0, false, false, {}, false},
      {{"--name", "-v"}, "-v", 0, false, false, {}, false},
      {{"--count=3", "--count", "4"}, "anon", 4, false, false, {}, false},
      {{"x", "--", "-v", "--"}, "anon", 0, false, false, {"x", "-v", "--"}, true},
      {{"--name", "--", "y"}, "--", 0, false, false, {"y"}, false},
      {{"-test.v", "-vtest.q"}, "anon", 0, true, false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test_support::DescribeArgs(c.words));
    Fixture fixture;
    const Result<ParsedLine> parsed = ParseWords(fixture.flags, c.words);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    EXPECT_EQ(fixture.name, c.name);
    EXPECT_EQ(fixture.count, c.count);
    EXPECT_EQ(*fixture.verbose, c.verbose);
    EXPECT_EQ(*fixture.quiet, c.quiet);
    EXPECT_EQ(parsed->positionals, c.positionals);
    EXPECT_EQ(parsed->endedFlags, c.endedFlags);
  }
}

TEST(ParseTest, StopsAtTheFirstError) {
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  const Case cases[] = {
      {{"--nope", "--count=x"}, "unknown flag: --nope"},
      {{"-vx"}, "unknown shorthand flag: 'x' in -x"},
      {{"-n"}, "flag needs an argument: 'n' in -n"},
      {{"-vn"}, "flag needs an argument: 'n' in -n"},
      {{"--count"}, "flag needs an argument: --count"},
      {{"---"}, "bad flag syntax: ---"},
      {{"--count=1", "--count=z", "--nope"},
       "invalid argument \"z\" for \"--count\" flag: number: parsing \"z\": invalid syntax"},
      {{"-v=maybe"},
       "invalid argument \"maybe\" for \"-v, --verbose\" flag: yes/no: parsing \"maybe\": invalid syntax"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test_support::DescribeArgs(c.words));
    Fixture fixture;
    const Result<ParsedLine> parsed = ParseWords(fixture.flags, c.words);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message(), c.error);
  }
}

TEST(ParseTest, MarksGivenFlagsAndKeepsValuesSetBeforeAnError) {
  Fixture fixture;
  // There is no rollback: the two good words before "--nope" keep their effect, so a caller must
  // not take the flags as untouched after an error.
  const std::vector<std::string> words = {"--count=7", "-v", "--nope"};
  EXPECT_FALSE(ParseWords(fixture.flags, words).ok());
  EXPECT_EQ(fixture.count, 7);
  EXPECT_TRUE(fixture.set.Lookup("count")->given);
  EXPECT_TRUE(fixture.set.Lookup("verbose")->given);
  EXPECT_FALSE(fixture.set.Lookup("name")->given);
}

}  // namespace
}  // namespace platform::cli
