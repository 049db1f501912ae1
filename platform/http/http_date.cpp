#include "platform/http/http_date.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace platform::http {

namespace {

constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A cursor over the text; every step either consumes what it expects or
// reports failure, so the parsers read as the grammar of RFC 9110 5.6.7.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : rest_(text) {}

  bool Literal(std::string_view expected) {
    // substr clamps to what is left, so text shorter than `expected` compares unequal instead of
    // being read past its end.
    if (rest_.substr(0, expected.size()) != expected) return false;
    rest_.remove_prefix(expected.size());
    return true;
  }

  // Exactly `count` decimal digits.
  bool Digits(size_t count, int& value) {
    if (rest_.size() < count) return false;
    // `value` is overwritten even when a later character turns out not to be a digit, so it means
    // something only after a true return; the cursor itself moves only on success.
    value = 0;
    for (size_t i = 0; i < count; ++i) {
      const char c = rest_[i];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    rest_.remove_prefix(count);
    return true;
  }

  // One of `names`, case-sensitively; `index` is its position.
  template <size_t N>
  bool OneOf(const std::array<std::string_view, N>& names, int& index) {
    // A Literal that fails consumes nothing, so each name is tried from the same position.
    for (size_t i = 0; i < N; ++i) {
      if (Literal(names[i])) {
        index = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }

  bool AtEnd() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

struct Fields {
  int year = 0;
  int month = 0;  // 0-based
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDaysIn = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Month 1 is February, since months count from 0 here.
  return month == 1 && IsLeapYear(year) ? 29 : kDaysIn[static_cast<size_t>(month)];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the very end of its year.
  year -= month <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are shifted by 399 first to round down;
  // yearOfEra then stays within 0 to 399.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  // Counts days since 1 March without a month table: November becomes month 8, (153 * 8 + 2) / 5
  // is 245, and the 6th gives 250.
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 400 years hold 146097 days, and 719468 days separate 1 March of year 0 from 1970-01-01. For 6
  // November 1994 the era is 4 and dayOfEra 144155, so the result is 584388 + 144155 - 719468 =
  // 9075.
  return era * 146097 + dayOfEra - 719468;
}

// The day of the week is not checked against the date: a recipient only
// needs the instant, and the name carries no extra information.
std::optional<std::time_t> ToTime(const Fields& f) {
  if (f.day < 1 || f.day > DaysInMonth(f.year, f.month)) return std::nullopt;
  // The cursor guarantees two digits but not their range, so 24:00:00 is refused here, and so is a
  // leap second written as :60.
  if (f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
  const int64_t days = DaysFromCivil(f.year, f.month + 1, f.day);
  // Day 9075 at 08:49:37 gives 784080000 + 28800 + 2940 + 37 = 784111777.
  return static_cast<std::time_t>(days * 86400 + f.hour * 3600 + f.minute * 60 + f.second);
}

bool ClockTime(Cursor& in, Fields& f) {
  return in.Digits(2, f.hour) && in.Literal(":") && in.Digits(2, f.minute) && in.Literal(":") && in.Digits(2, f.second);
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<std::time_t> ParseImfFixdate(std::string_view text) {
  Cursor in(text);
  Fields f;
  int weekday = 0;
  if (!(in.OneOf(kDays, weekday) && in.Literal(", ") && in.Digits(2, f.day) && in.Literal(" ") &&
        in.OneOf(kMonths, f.month) && in.Literal(" ") && in.Digits(4, f.year) && in.Literal(" ") && ClockTime(in, f) &&
        in.Literal(" GMT") && in.AtEnd())) {
    return std::nullopt;
  }
  return ToTime(f);
}

// "Sunday, 06-Nov-94 08:49:37 GMT". Two-digit years 69 to 99 are the 1900s,
// the others the 2000s.
std::optional<std::time_t> ParseRfc850(std::string_view text) {
  Cursor in(text);
  Fields f;
  int weekday = 0;
  if (!(in.OneOf(kLongDays, weekday) && in.Literal(", ") && in.Digits(2, f.day) && in.Literal("-") &&
        in.OneOf(kMonths, f.month) && in.Literal("-") && in.Digits(2, f.year) && in.Literal(" ") && ClockTime(in, f) &&
        in.Literal(" GMT") && in.AtEnd())) {
    return std::nullopt;
  }
  f.year += f.year >= 69 ? 1900 : 2000;
  return ToTime(f);
}

// "Sun Nov  6 08:49:37 1994": the day is two digits or a space and one digit.
std::optional<std::time_t> ParseAsctime(std::string_view text) {
  Cursor in(text);
  Fields f;
  int weekday = 0;
  if (!(in.OneOf(kDays, weekday) && in.Literal(" ") && in.OneOf(kMonths, f.month) && in.Literal(" "))) {
    return std::nullopt;
  }
  // The separator after the month is already consumed, so another space here is the padding of a
  // one-digit day: "Nov  6" takes this branch, "Nov 16" the other.
  if (in.Literal(" ")) {
    if (!in.Digits(1, f.day)) return std::nullopt;
  } else if (!in.Digits(2, f.day)) {
    return std::nullopt;
  }
  if (!(in.Literal(" ") && ClockTime(in, f) && in.Literal(" ") && in.Digits(4, f.year) && in.AtEnd())) {
    return std::nullopt;
  }
  return ToTime(f);
}

}  // namespace

std::string FormatHttpDate(std::time_t t) {
  std::tm utc{};
  gmtime_r(&t, &utc);
  char buffer[64];
  // Passing data() to %s works because the table entries view whole string literals, which end in
  // a null byte.
  const int n = std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                              kDays[static_cast<size_t>(utc.tm_wday)].data(), utc.tm_mday,
                              kMonths[static_cast<size_t>(utc.tm_mon)].data(), utc.tm_year + 1900, utc.tm_hour,
                              utc.tm_min, utc.tm_sec);
  return std::string(buffer, static_cast<size_t>(n));
}

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
  // Each parser starts its own cursor on the full text, so a failed form leaves nothing behind.
  // The test is for presence, not value, so a date at the epoch, time 0, still counts as parsed.
  if (auto t = ParseImfFixdate(text)) return t;
  if (auto t = ParseRfc850(text)) return t;
  return ParseAsctime(text);
}

}  // namespace platform::http
