// Conversion of flag values from text.
//
// Whole numbers: an optional sign, then decimal digits, "0x"/"0X" and
// hexadecimal digits, "0o"/"0O" and octal digits, "0b"/"0B" and binary
// digits, or "0" and octal digits ("0" alone is zero). A two-letter prefix
// counts only when something follows it. Single underscores may stand
// between two digits and after a two-letter prefix, never first, last or
// doubled. The result must fit a signed 64-bit integer.
//
//   ParseNumber("0x_1F90") -> 8080      ParseNumber("08080") -> invalid syntax
//   ParseNumber("-0")      -> 0         ParseNumber("9223372036854775808") -> value out of range
//
// Yes/no: "1", "t", "T", "TRUE", "true", "True" and "0", "f", "F", "FALSE",
// "false", "False"; anything else is invalid syntax.
//
// A refused value's error text names the conversion with a fixed tag:
//   number: parsing "abc": invalid syntax
//   yes/no: parsing "yes": invalid syntax
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/base/error.h"

namespace platform::cli {

inline constexpr std::string_view kNumberTag = "number";
inline constexpr std::string_view kYesNoTag = "yes/no";

enum class NumberError { None, InvalidSyntax, OutOfRange };

struct NumberResult {
  int64_t value = 0;
  NumberError error = NumberError::None;
};

// The number syntax above, without any error text.
NumberResult ScanNumber(std::string_view text);

// ScanNumber with the converter's error text.
Result<int64_t> ParseNumber(std::string_view text);

// The yes/no words, with the converter's error text.
Result<bool> ParseYesNo(std::string_view text);

}  // namespace platform::cli
