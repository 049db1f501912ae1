#include "platform/cli/value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace platform::cli {
namespace {

TEST(ValueTest, AcceptsNumbers) {
  struct Case {
    std::string text;
    int64_t value;
  };
  // A leading 0 alone means octal: 017620 is 4096 + 3584 + 384 + 16 = 8080. An underscore may
  // stand between digits or right after a base prefix. The lowest value has a magnitude one above
  // INT64_MAX, so it cannot be parsed as a positive number and then negated. Leading zeros do not
  // count towards the range.
  const Case cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+0", 0},
      {"8080", 8080},
      {"+8080", 8080},
      {"-1", -1},
      {"0x1F90", 8080},
      {"0X1f90", 8080},
      {"017620", 8080},
      {"0o17620", 8080},
      {"0O17620", 8080},
      {"0b1111110010000", 8080},
      {"0B1", 1},
      {"8_080", 8080},
      {"0x_1F90", 8080},
      {"0x1_f_9_0", 8080},
      {"0_17620", 8080},
      {"00", 0},
      {"-0x10", -16},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"0x7fffffffffffffff", INT64_MAX},
      {"-0x8000000000000000", INT64_MIN},
      {"000000000000000000000000000000000000001", 1},
  };
  for (const Case& c : cases) {
    const Result<int64_t> parsed = ParseNumber(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().message();
    EXPECT_EQ(*parsed, c.value) << c.text;
  }
}

TEST(ValueTest, RefusesNumbers) {
  struct Case {
    std::string text;
    NumberError error;
  };
  const Case cases[] = {
      {"", NumberError::InvalidSyntax},
      {"+", NumberError::InvalidSyntax},
      {"-", NumberError::InvalidSyntax},
      {"+-1", NumberError::InvalidSyntax},
      {"--1", NumberError::InvalidSyntax},
      {" 8080", NumberError::InvalidSyntax},
      {"8080 ", NumberError::InvalidSyntax},
      {"8080.0", NumberError::InvalidSyntax},
      {"1e3", NumberError::InvalidSyntax},
      {"08080", NumberError::InvalidSyntax},
      {"09", NumberError::InvalidSyntax},
      {"0x", NumberError::InvalidSyntax},
      {"0o", NumberError::InvalidSyntax},
      {"0b", NumberError::InvalidSyntax},
      {"0x_", NumberError::InvalidSyntax},
      {"0xg", NumberError::InvalidSyntax},
      {"0b2", NumberError::InvalidSyntax},
      {"0o8", NumberError::InvalidSyntax},
      {"_8080", NumberError::InvalidSyntax},
      {"8080_", NumberError::InvalidSyntax},
      {"8__080", NumberError::InvalidSyntax},
      {"0x__1", NumberError::InvalidSyntax},
      {"0_", NumberError::InvalidSyntax},
      {"-_1", NumberError::InvalidSyntax},
      {"abc", NumberError::InvalidSyntax},
      {"\xff", NumberError::InvalidSyntax},
      {"0X1g", NumberError::InvalidSyntax},
      {"1_0x1", NumberError::InvalidSyntax},
      {"9223372036854775808", NumberError::OutOfRange},
      {"-9223372036854775809", NumberError::OutOfRange},
      {"99999999999999999999", NumberError::OutOfRange},
      {"0x10000000000000000", NumberError::OutOfRange},
      {"1" + std::string(400, '0'), NumberError::OutOfRange},
      // A bad character anywhere wins over the size.
      {"99999999999999999999x", NumberError::InvalidSyntax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScanNumber(c.text).error, c.error) << c.text;
  }
}

TEST(ValueTest, ConverterTexts) {
  // The message names the kind of value and quotes the input, so control characters and quotes in
  // it appear escaped.
  EXPECT_EQ(ParseNumber("abc").error().message(), "number: parsing \"abc\": invalid syntax");
  EXPECT_EQ(ParseNumber("99999999999999999999").error().message(),
            "number: parsing \"99999999999999999999\": value out of range");
  EXPECT_EQ(ParseNumber("\t\"").error().message(), "number: parsing \"\\t\\\"\": invalid syntax");
  EXPECT_EQ(ParseYesNo("yes").error().message(), "yes/no: parsing \"yes\": invalid syntax");
  EXPECT_EQ(ParseYesNo("").error().message(), "yes/no: parsing \"\": invalid syntax");
}

TEST(ValueTest, YesNoWords) {
  // Case is free only within these spellings: "TRUE" and "True" pass, "tRUE" below does not.
  for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    // The assertion comes first because the next line dereferences the result, which holds a value
    // only on success.
    ASSERT_TRUE(ParseYesNo(yes).ok()) << yes;
    EXPECT_TRUE(*ParseYesNo(yes)) << yes;
  }
  for (const char* no : {"0", "f", "F", "FALSE", "false", "False"}) {
    ASSERT_TRUE(ParseYesNo(no).ok()) << no;
    EXPECT_FALSE(*ParseYesNo(no)) << no;
  }
  // "00" and "2" are valid numbers but not yes/no words: the text is matched as a whole, not
  // converted to a number first.
  for (const char* other : {"", "yes", "no", "tRUE", "on", " true", "2", "00"}) {
    EXPECT_FALSE(ParseYesNo(other).ok()) << other;
  }
}

}  // namespace
}  // namespace platform::cli
