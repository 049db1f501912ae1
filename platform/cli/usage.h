// The generated texts of a command: the flags block, the usage text and the
// help text. Nothing depends on a terminal: no colours, no wrapping.
//
// A flags block lists the flags by name, one line each, the usage texts
// starting in one column, three spaces after the longest left part:
//
//       --data-dir string   Storage path for markdown files (default "./data")
//   -h, --help              help for inkrove
//
// A default that is not the zero of its kind is shown quoted for text flags
// and bare for the others.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/cli/flag.h"

namespace platform::cli {

// Each line ends with a line end.
std::string FlagsBlock(const FlagList& flags);

// What the usage text of one command shows.
struct UsageParts {
  std::string useLine;               // empty when the command cannot run
  std::vector<std::string> aliases;  // name first, then the aliases; empty for none
  FlagList localFlags;
  FlagList inheritedFlags;
};

// "Usage:", the usage line, "Aliases:", "Flags:" and "Global Flags:" with
// their blocks (each piece only when it has something), ending with one line
// end.
std::string UsageText(const UsageParts& parts);

// The long description without trailing white space, an empty line, and the
// usage text.
std::string HelpText(std::string_view longDescription, std::string_view usageText);

}  // namespace platform::cli
