#include "platform/fileserver/preconditions.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace platform::fileserver {
namespace {

using platform::http::Headers;

constexpr int64_t kModified = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
// HTTP dates have a resolution of one second, so these three are the nearest values that can be
// equal to, before and after kModified.
const char* const kAt = "Sun, 06 Nov 1994 08:49:37 GMT";
const char* const kSecondBefore = "Sun, 06 Nov 1994 08:49:36 GMT";
const char* const kSecondAfter = "Sun, 06 Nov 1994 08:49:38 GMT";

// Turns the verdict into text so that a failed row prints "304" or "412" instead of a bare enum
// value.
const char* Name(Verdict v) {
  switch (v) {
    case Verdict::Proceed: return "proceed";
    case Verdict::NotModified: return "304";
    case Verdict::PreconditionFailed: return "412";
  }
  return "?";
}

TEST(PreconditionsTest, EvaluatedInOrder) {
  struct Case {
    const char* what;
    std::string method;
    std::vector<std::pair<std::string, std::string>> headers;
    Verdict expected;
    std::string range = "";  // the Range still applied
    ModTime modified = {kModified, 500000000};
  };
  const Case cases[] = {
      {"no conditions", "GET", {}, Verdict::Proceed},
      {"If-Match *", "GET", {{"If-Match", "*"}}, Verdict::Proceed},
      {"If-Match with a tag never matches", "GET", {{"If-Match", "\"abc\""}}, Verdict::PreconditionFailed},
      {"If-Match * after tags", "GET", {{"If-Match", "\"a\", W/\"b\" , *"}}, Verdict::Proceed},
      {"If-Match stops at a malformed element", "GET", {{"If-Match", "abc, *"}}, Verdict::PreconditionFailed},
      {"If-Match element that only begins with *", "GET", {{"If-Match", "*x"}}, Verdict::PreconditionFailed},
      {"If-Match tag glued to the next element", "GET", {{"If-Match", "\"a\"*"}}, Verdict::PreconditionFailed},
      {"If-Match tag holding a comma", "GET", {{"If-Match", "\"a,b\" , *"}}, Verdict::Proceed},
      {"If-Match empty counts as absent", "GET", {{"If-Match", ""}}, Verdict::Proceed},
      {"If-Match beats If-Unmodified-Since",
       "GET",
       {{"If-Match", "*"}, {"If-Unmodified-Since", kSecondBefore}},
       Verdict::Proceed},
      {"If-Unmodified-Since same second", "POST", {{"If-Unmodified-Since", kAt}}, Verdict::Proceed},
      {"If-Unmodified-Since a second early",
       "GET",
       {{"If-Unmodified-Since", kSecondBefore}},
       Verdict::PreconditionFailed},
      {"If-Unmodified-Since unreadable date", "GET", {{"If-Unmodified-Since", "yesterday"}}, Verdict::Proceed},
      {"If-None-Match * on GET", "GET", {{"If-None-Match", "*"}}, Verdict::NotModified},
      {"If-None-Match * on HEAD", "HEAD", {{"If-None-Match", "*"}}, Verdict::NotModified},
      {"If-None-Match * on POST", "POST", {{"If-None-Match", "*"}}, Verdict::PreconditionFailed},
      {"If-None-Match tag outranks If-Modified-Since",
       "GET",
       {{"If-None-Match", "\"x\""}, {"If-Modified-Since", kSecondAfter}},
       Verdict::Proceed},
      {"If-None-Match * after a tag and spaces", "GET", {{"If-None-Match", "W/\"x\" ,\t*"}}, Verdict::NotModified},
      {"If-None-Match two tags without a comma are malformed",
       "GET",
       {{"If-None-Match", "\"a\" \"b\", *"}},
       Verdict::Proceed},
      {"If-None-Match malformed is still present",
       "GET",
       {{"If-None-Match", "nonsense"}, {"If-Modified-Since", kSecondAfter}},
       Verdict::Proceed},
      {"If-Modified-Since equal", "GET", {{"If-Modified-Since", kAt}}, Verdict::NotModified},
      {"If-Modified-Since later", "HEAD", {{"If-Modified-Since", kSecondAfter}}, Verdict::NotModified},
      {"If-Modified-Since a second early", "GET", {{"If-Modified-Since", kSecondBefore}}, Verdict::Proceed},
      {"If-Modified-Since in RFC 850 form",
       "GET",
       {{"If-Modified-Since", "Sunday, 06-Nov-94 08:49:37 GMT"}},
       Verdict::NotModified},
      {"If-Modified-Since in asctime form",
       "GET",
       {{"If-Modified-Since", "Sun Nov  6 08:49:37 1994"}},
       Verdict::NotModified},
      {"If-Modified-Since ignored for POST", "POST", {{"If-Modified-Since", kAt}}, Verdict::Proceed},
      {"If-Modified-Since ignored for lower-case get", "get", {{"If-Modified-Since", kAt}}, Verdict::Proceed},
      {"If-Modified-Since unreadable", "GET", {{"If-Modified-Since", "Sun, 06 Nov 1994"}}, Verdict::Proceed},
      {"If-Modified-Since ignored without a modification time",
       "GET",
       {{"If-Modified-Since", kAt}},
       Verdict::Proceed,
       "",
       ModTime{0, 0}},
      {"If-Unmodified-Since ignored without a modification time",
       "GET",
       {{"If-Unmodified-Since", kSecondBefore}},
       Verdict::Proceed,
       "",
       ModTime{0, 0}},
      {"Range kept", "GET", {{"Range", "bytes=0-1"}}, Verdict::Proceed, "bytes=0-1"},
      {"Range with matching If-Range date",
       "GET",
       {{"Range", "bytes=0-1"}, {"If-Range", kAt}},
       Verdict::Proceed,
       "bytes=0-1"},
      {"Range with other If-Range date", "GET", {{"Range", "bytes=0-1"}, {"If-Range", kSecondAfter}}, Verdict::Proceed},
      {"Range with If-Range tag", "GET", {{"Range", "bytes=0-1"}, {"If-Range", "\"tag\""}}, Verdict::Proceed},
      {"Range with weak If-Range tag", "HEAD", {{"Range", "bytes=0-1"}, {"If-Range", "W/\"tag\""}}, Verdict::Proceed},
      {"Range with unreadable If-Range", "GET", {{"Range", "bytes=0-1"}, {"If-Range", "soon"}}, Verdict::Proceed},
      {"If-Range not looked at for POST",
       "POST",
       {{"Range", "bytes=0-1"}, {"If-Range", "\"tag\""}},
       Verdict::Proceed,
       "bytes=0-1"},
      {"If-Range epoch date matches an epoch file",
       "GET",
       {{"Range", "bytes=0-1"}, {"If-Range", "Thu, 01 Jan 1970 00:00:00 GMT"}},
       Verdict::Proceed,
       "bytes=0-1",
       ModTime{0, 0}},
      {"Range survives nothing when 304",
       "GET",
       {{"Range", "bytes=0-1"}, {"If-None-Match", "*"}},
       Verdict::NotModified},
  };
  for (const auto& c : cases) {
    Headers headers;
    for (const auto& [name, value] : c.headers) headers.Add(name, value);
    const PreconditionResult got = EvaluatePreconditions(c.method, headers, c.modified);
    EXPECT_STREQ(Name(got.verdict), Name(c.expected)) << c.what;
    EXPECT_EQ(got.range, c.range) << c.what;
  }
}

// The tag comes back with its quotes and any W/ prefix, leading spaces skipped, and the remainder
// starts right after the closing quote: from W/"abc", x it is the comma onwards. A space inside
// the quotes makes the tag malformed, while bytes above ASCII are allowed.
TEST(PreconditionsTest, ScansEntityTags) {
  struct Case {
    const char* text;
    const char* tag;
    const char* rest;
  };
  const Case cases[] = {
      {"\"abc\"", "\"abc\"", ""},
      {"  W/\"abc\", x", "W/\"abc\"", ", x"},
      {"\"\"", "\"\"", ""},
      {"\"a\"\"b\"", "\"a\"", "\"b\""},
      {"\"unterminated", "", ""},
      {"\"in valid\"", "", ""},
      {"W/", "", ""},
      {"abc", "", ""},
      {"\"caf\xC3\xA9\"", "\"caf\xC3\xA9\"", ""},
  };
  for (const auto& c : cases) {
    std::string_view rest;
    EXPECT_EQ(ScanEntityTag(c.text, rest), c.tag) << c.text;
    // An empty tag means that nothing could be scanned, and the remainder is then left unchecked.
    // An empty quoted tag is different, as it still returns its two quotes.
    if (*c.tag != '\0') {
      EXPECT_EQ(rest, c.rest) << c.text;
    }
  }
}

// Two exact values count as absent, zero and one large negative number of seconds. Being off zero
// by one in either member makes the time present.
TEST(PreconditionsTest, AbsentModificationTimes) {
  EXPECT_TRUE((ModTime{0, 0}.Absent()));
  EXPECT_TRUE((ModTime{-62135596800, 0}.Absent()));
  EXPECT_FALSE((ModTime{0, 1}.Absent()));
  EXPECT_FALSE((ModTime{1, 0}.Absent()));
}

}  // namespace
}  // namespace platform::fileserver
