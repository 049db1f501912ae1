// Reading a command line against a list of flags.
//
// Words are read left to right and stop at the first error:
// - "", "-" and any word not starting with "-" are positional words;
// - "--" ends the flags: every later word is positional;
// - "--name=value", "--name" with an implied value, or "--name value"
//   (the next word, whatever it is) set a long flag;
// - "-abc" is a group of shorthands, each taking its implied value, except
//   that "-a=value" gives "a" the rest of the group; a group whose rest
//   begins with "test." ignores that rest (test runners pass such words);
// - a flag given several times keeps the last value.
//
// Errors:
//   unknown flag: --bogus
//   unknown shorthand flag: 'x' in -x
//   flag needs an argument: --port
//   bad flag syntax: ---x
//   invalid argument "abc" for "--port" flag: number: parsing "abc": invalid syntax
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/cli/flag.h"

namespace platform::cli {

struct ParsedLine {
  std::vector<std::string> positionals;
  // Whether a "--" ended the flags (a "--" taken as a flag's value does not).
  bool endedFlags = false;
};

// Sets the flags that `words` name, as above. Flags set before an error
// keep their values.
Result<ParsedLine> ParseWords(const FlagList& flags, std::span<const std::string> words);

}  // namespace platform::cli
