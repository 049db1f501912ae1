#include "internal/logger/control_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace inkrove::logger {
namespace {

TEST(ControlEscapeTest, EscapesControlCharactersAndNothingElse) {
  struct Case {
    const char* what;
    std::string text;
    std::string escaped;
    size_t characters;
  };
  const Case cases[] = {
      {"plain ASCII", "Saved file: a.md", "Saved file: a.md", 16},
      {"empty", "", "", 0},
      {"a backslash stays", "a\\nb", "a\\nb", 4},
      {"line feed, carriage return, tab", "a\nb\rc\td", "a\\nb\\rc\\td", 10},
      {"ESC of a colour sequence", "\x1b[36mINFO", "\\x1b[36mINFO", 12},
      {"NUL, BEL, backspace", std::string("\0\a\b", 3), "\\x00\\x07\\x08", 12},
      {"unit separator and DEL", "\x1f\x7f", "\\x1f\\x7f", 8},
      {"C1 code points", "\xc2\x80\xc2\x85\xc2\x9b\xc2\x9f", "\\u0080\\u0085\\u009b\\u009f", 24},
      {"U+00A0 and above are text", "\xc2\xa0\xc3\xa9\xe2\x80\xa7\xf0\x9f\x98\x80",
       "\xc2\xa0\xc3\xa9\xe2\x80\xa7\xf0\x9f\x98\x80", 4},
      {"line and paragraph separators",
       "a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       "a\\u2028b\\u2029", 14},
      {"directional marks", "\xe2\x80\x8e\xe2\x80\x8f", "\\u200e\\u200f", 12},
      {"embeddings and overrides", "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae",
       "\\u202a\\u202b\\u202c\\u202d\\u202e", 30},
      {"isolates", "\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\\u2066\\u2067\\u2068\\u2069", 24},
      {"their neighbours are text", "\xe2\x80\x8d\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
       "\xe2\x80\x8d\\u2029\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa", 10},
      {"an override cut off is two bytes", "\xe2\x80", "\xe2\\x80", 5},
      {"a lone byte of the C1 range",
       "a\x9b"
       "b",
       "a\\x9bb", 6},
      {"other invalid bytes stay", "\xff\xfe\xa0", "\xff\xfe\xa0", 3},
      {"a cut-off sequence before a control", "\xc2\n", "\xc2\\n", 3},
      {"an OSC title sequence", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07", 16},
  };
  for (const auto& c : cases) {
    std::string out = "prefix ";
    EXPECT_EQ(AppendEscaped(out, c.text), c.characters) << c.what;
    EXPECT_EQ(out, "prefix " + c.escaped) << c.what;
  }
}

}  // namespace
}  // namespace inkrove::logger
