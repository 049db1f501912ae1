// The texts the root command shows, byte for byte, shared by the tests of
// the command and of the binary.
#pragma once

#include <string>

namespace inkrove::cmd::texts {

// The text ends with a single newline. The tests add another one where an argument error prints
// it, which gives the blank line after the usage text; the help text has no such blank line.
inline const std::string kUsage =
    "Usage:\n"
    "  inkrove [flags]\n"
    "\n"
    "Flags:\n"
    "      --data-dir string   Storage path for markdown files (default \"./data\")\n"
    "  -h, --help              help for inkrove\n"
    "      --host string       Bind address (default \"127.0.0.1\")\n"
    "      --port int          Server port (default 8080)\n";

inline const std::string kHelp =
    "inkrove is a WYSIWYG editor for Markdown with a server backend and a React frontend\n\n" + kUsage;

// The root command's flags are listed under "Global Flags" here, and only the help flag is local
// to the completion command.
inline const std::string kCompletionUsage =
    "Usage:\n"
    "  inkrove __complete [command-line]\n"
    "\n"
    "Aliases:\n"
    "  __complete, __completeNoDesc\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for __complete\n"
    "\n"
    "Global Flags:\n"
    "      --data-dir string   Storage path for markdown files (default \"./data\")\n"
    "      --host string       Bind address (default \"127.0.0.1\")\n"
    "      --port int          Server port (default 8080)\n";

// In the tests this line on standard error goes with ":0" at the end of standard output, and
// kNoFiles goes with ":4".
inline const std::string kDefault = "Completion ended with directive: default\n";
inline const std::string kNoFiles = "Completion ended with directive: no-file-completion\n";

}  // namespace inkrove::cmd::texts
