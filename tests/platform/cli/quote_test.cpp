#include "platform/cli/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::cli {
namespace {

TEST(QuoteTest, QuotesTexts) {
  struct Case {
    const char* what;
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {"empty", "", "\"\""},
      {"plain ASCII with a space", "a b", "\"a b\""},
      {"double quote and backslash", "\"\\", "\"\\\"\\\\\""},
      {"single quote stays", "'", "\"'\""},
      {"named controls", "\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {"other controls and DEL", std::string("\x00\x1b\x7f", 3), "\"\\x00\\x1b\\x7f\""},
      {"invalid bytes one by one", "\xff\xc3", "\"\\xff\\xc3\""},
      {"truncated sequence before ASCII", "\xe2\x82x", "\"\\xe2\\x82x\""},
      {"encoded surrogate", "\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},
      {"overlong form", "\xc0\xaf", "\"\\xc0\\xaf\""},
      {"letters, marks, symbols",
       "\xc3\xa9"
       "e\xcc\x81"
       "\xe2\x82\xac"
       "\xf0\x9f\x98\x80",
       "\"\xc3\xa9"
       "e\xcc\x81"
       "\xe2\x82\xac"
       "\xf0\x9f\x98\x80\""},
      {"replacement character is a symbol", "\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
      {"C1 control", "\xc2\x85", "\"\\u0085\""},
      {"no-break space is not the ASCII space", "\xc2\xa0", "\"\\u00a0\""},
      {"format character", "\xe2\x80\x8b", "\"\\u200b\""},
      {"line separator", "\xe2\x80\xa8", "\"\\u2028\""},
      {"private use", "\xee\x80\x80", "\"\\ue000\""},
      {"unassigned above U+FFFF", "\xf4\x8f\xbf\xbf", "\"\\U0010ffff\""},
      {"private use above U+FFFF", "\xf3\xb0\x80\x80", "\"\\U000f0000\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuoteText(c.text), c.quoted) << c.what;
  }
}

TEST(QuoteTest, QuotesSingleBytesAsCharacters) {
  struct Case {
    unsigned char byte;
    std::string quoted;
  };
  const Case cases[] = {
      {'v', "'v'"},        {'=', "'='"},        {'\'', "'\\''"},     {'"', "'\"'"},        {'\\', "'\\\\'"},
      {'\t', "'\\t'"},     {0, "'\\x00'"},      {0x7F, "'\\x7f'"},   {0xC3, "'\xc3\x83'"}, {0xFF, "'\xc3\xbf'"},
      {0x85, "'\\u0085'"}, {0xA0, "'\\u00a0'"}, {0xAD, "'\\u00ad'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuoteByte(c.byte), c.quoted) << "byte " << static_cast<int>(c.byte);
  }
}

}  // namespace
}  // namespace platform::cli
