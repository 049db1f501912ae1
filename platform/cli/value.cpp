/*
 * Turns flag texts into int64 numbers and booleans. For a number the sign is taken off first, the
 * prefix then picks the base, the digits add up to an unsigned magnitude, and the sign is applied
 * last, together with the int64 limits. ScanNumber gives a bare error code; ParseNumber words that
 * code around the text as it was given, sign included.
 */
#include "platform/cli/value.h"

#include <limits>
#include <string>

#include "platform/cli/quote.h"

namespace platform::cli {

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Above every base in use, so the caller's single comparison with the base refuses it just like
  // an '8' in an octal number.
  return 99;
}

// Reads `digits` in `base` into `magnitude`; `afterDigit` tells whether the
// text before `digits` ends with a digit (the "0" of an octal number), which
// permits an underscore right at the start.
NumberError ScanDigits(std::string_view digits, unsigned base, bool afterDigit, uint64_t& magnitude) {
  if (digits.empty()) return NumberError::InvalidSyntax;
  bool overflow = false;
  bool previousIsDigit = afterDigit;
  bool sawDigit = false;
  for (const char c : digits) {
    if (c == '_') {
      if (!previousIsDigit) return NumberError::InvalidSyntax;
      previousIsDigit = false;
      continue;
    }
    const int digit = DigitValue(c);
    if (digit >= static_cast<int>(base)) return NumberError::InvalidSyntax;
    // Asks before multiplying whether the new magnitude still fits. In base 10,
    // 1844674407370955161 can take a 5 but not a 6. The scan goes on after an overflow, so a bad
    // character further on still makes the result invalid syntax rather than out of range.
    if (magnitude > (std::numeric_limits<uint64_t>::max() - static_cast<unsigned>(digit)) / base) overflow = true;
    magnitude = magnitude * base + static_cast<unsigned>(digit);
    previousIsDigit = true;
    sawDigit = true;
  }
  // An underscore at the end leaves previousIsDigit false, which refuses "1_" and "0x_".
  if (!previousIsDigit || !sawDigit) return NumberError::InvalidSyntax;
  return overflow ? NumberError::OutOfRange : NumberError::None;
}

// A well-formed magnitude: the prefix decides the base.
NumberError ScanMagnitude(std::string_view text, uint64_t& magnitude) {
  // A bare "0x" is too short for this branch and falls to the octal rule below, where 'x' is no
  // digit. A lone "0" passes both and is read in base 10.
  if (text.size() > 2 && text[0] == '0') {
    const char letter = text[1];
    if (letter == 'x' || letter == 'X') return ScanDigits(text.substr(2), 16, true, magnitude);
    if (letter == 'o' || letter == 'O') return ScanDigits(text.substr(2), 8, true, magnitude);
    if (letter == 'b' || letter == 'B') return ScanDigits(text.substr(2), 2, true, magnitude);
  }
  if (text.size() > 1 && text[0] == '0') return ScanDigits(text.substr(1), 8, true, magnitude);
  return ScanDigits(text, 10, false, magnitude);
}

Error ConverterError(std::string_view tag, std::string_view text, std::string_view reason) {
  std::string message(tag);
  message += ": parsing ";
  message += QuoteText(text);
  message += ": ";
  message += reason;
  return Error(std::move(message));
}

}  // namespace

NumberResult ScanNumber(std::string_view text) {
  bool negative = false;
  // One sign at most is taken off: in "+-5" the '-' reaches the digit scan and is refused there,
  // as is the empty rest of a lone "-".
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  uint64_t magnitude = 0;
  const NumberError error = ScanMagnitude(text, magnitude);
  if (error != NumberError::None) return {0, error};
  constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (!negative) {
    if (magnitude > kMaxPositive) return {0, NumberError::OutOfRange};
    return {static_cast<int64_t>(magnitude), NumberError::None};
  }
  if (magnitude > kMaxPositive + 1) return {0, NumberError::OutOfRange};
  // The magnitude 9223372036854775808 does not fit int64 before it is negated, so the minimum is
  // returned directly.
  if (magnitude == kMaxPositive + 1) return {std::numeric_limits<int64_t>::min(), NumberError::None};
  return {-static_cast<int64_t>(magnitude), NumberError::None};
}

Result<int64_t> ParseNumber(std::string_view text) {
  const NumberResult result = ScanNumber(text);
  switch (result.error) {
    case NumberError::None: return result.value;
    case NumberError::InvalidSyntax: return ConverterError(kNumberTag, text, "invalid syntax");
    case NumberError::OutOfRange: return ConverterError(kNumberTag, text, "value out of range");
  }
  return ConverterError(kNumberTag, text, "invalid syntax");
}

// Words are compared whole, with case and without trimming, so "tRUE" and " true" are refused.
Result<bool> ParseYesNo(std::string_view text) {
  for (const std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == yes) return true;
  }
  for (const std::string_view no : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == no) return false;
  }
  return ConverterError(kYesNoTag, text, "invalid syntax");
}

}  // namespace platform::cli
