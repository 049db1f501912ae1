/*
 * Checks the conversion of hex digits to values and the lowering of ASCII letters, the latter over
 * all 256 byte values.
 */
#include "platform/base/ascii.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace platform {
namespace {

TEST(AsciiTest, ReadsDigitsInEitherCase) {
  const std::string digits = "0123456789abcdef";
  for (int value = 0; value < 16; ++value) {
    const char lower = digits[static_cast<size_t>(value)];
    EXPECT_EQ(HexValue(lower), value) << lower;
    EXPECT_EQ(HexValue(static_cast<unsigned char>(std::toupper(lower))), value) << lower;
  }
  // These include the neighbours of the digit ranges, such as '/' before '0' and ':' after '9',
  // and 0xb0, which is '0' with the high bit set.
  for (unsigned char other : {'g', 'G', '/', ':', '@', '`', ' ', '\0', '\xff', '\xb0'}) {
    EXPECT_EQ(HexValue(other), -1) << static_cast<int>(other);
  }
}

TEST(AsciiTest, LowersAsciiLettersOnly) {
  for (int c = 0; c < 256; ++c) {
    const char byte = static_cast<char>(c);
    const char expected = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : byte;
    EXPECT_EQ(LowerAscii(byte), expected) << c;
  }
}

}  // namespace
}  // namespace platform
