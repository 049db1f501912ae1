#include "platform/http/http_date.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace platform::http {
namespace {

constexpr std::time_t kExample = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT

TEST(HttpDateTest, FormatsImfFixdate) {
  EXPECT_EQ(FormatHttpDate(kExample), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(FormatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  // 2000 is divisible by 400 and so a leap year, unlike 1900, whose 29 February the parser must
  // refuse below.
  EXPECT_EQ(FormatHttpDate(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
}

TEST(HttpDateTest, ParsesTheThreeFormsAndNothingElse) {
  struct Case {
    const char* what;
    std::string text;
    // Empty when the text must be refused; -1 is a real result here, one second before the epoch,
    // so it cannot stand for failure.
    std::optional<std::time_t> expected;
  };
  // Two cases pin where a two-digit year changes century: 69 is taken as 1969 and gives -31536000,
  // 365 days before the epoch, while 68 is taken as 2068 and gives 3092601600.
  const Case cases[] = {
      {"IMF-fixdate", "Sun, 06 Nov 1994 08:49:37 GMT", kExample},
      {"RFC 850", "Sunday, 06-Nov-94 08:49:37 GMT", kExample},
      {"asctime, one-digit day", "Sun Nov  6 08:49:37 1994", kExample},
      {"asctime, two-digit day", "Sun Nov 16 08:49:37 1994", kExample + 10 * 86400},
      {"weekday is not checked against the date", "Mon, 06 Nov 1994 08:49:37 GMT", kExample},
      {"RFC 850 year 69 is 1969", "Monday, 01-Jan-69 00:00:00 GMT", -31536000},
      {"RFC 850 year 68 is 2068", "Sunday, 01-Jan-68 00:00:00 GMT", 3092601600},
      {"leap day", "Tue, 29 Feb 2000 00:00:00 GMT", 951782400},
      {"epoch", "Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"before the epoch", "Wed, 31 Dec 1969 23:59:59 GMT", -1},
      {"last second of a day", "Sun, 06 Nov 1994 23:59:59 GMT", 784166399},
      {"empty", "", std::nullopt},
      {"not a leap year", "Tue, 29 Feb 1900 00:00:00 GMT", std::nullopt},
      {"day 31 in a 30-day month", "Thu, 31 Apr 1994 00:00:00 GMT", std::nullopt},
      {"day zero", "Sun, 00 Nov 1994 08:49:37 GMT", std::nullopt},
      {"hour 24", "Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"minute 60", "Sun, 06 Nov 1994 08:60:37 GMT", std::nullopt},
      {"leap second", "Sun, 06 Nov 1994 08:49:60 GMT", std::nullopt},
      {"other zone", "Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"lower-case month", "Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
      {"unknown weekday", "Sut, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"one-digit day in IMF-fixdate", "Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"one-digit hour", "Sun, 06 Nov 1994 8:49:37 GMT", std::nullopt},
      {"trailing text", "Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
      {"leading space", " Sun, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"fraction of a second", "Sun, 06 Nov 1994 08:49:37.5 GMT", std::nullopt},
      {"truncated", "Sun, 06 Nov 1994 08:49", std::nullopt},
      {"short weekday in RFC 850", "Sun, 06-Nov-94 08:49:37 GMT", std::nullopt},
      {"asctime with zero-padded day", "Sun Nov 06 08:49:37 1994", kExample},
      {"asctime without the padding space", "Sun Nov 6 08:49:37 1994", std::nullopt},
      {"signs in digits", "Sun, +6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"a number", "784111777", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseHttpDate(c.text), c.expected) << c.what << ": \"" << c.text << "\"";
  }
}

TEST(HttpDateTest, FormattedDatesParseBack) {
  for (const std::time_t t :
       {std::time_t{0}, kExample, std::time_t{951782400}, std::time_t{4102444799}, std::time_t{-86400 * 365}}) {
    EXPECT_EQ(ParseHttpDate(FormatHttpDate(t)), t) << FormatHttpDate(t);
  }
}

}  // namespace
}  // namespace platform::http
