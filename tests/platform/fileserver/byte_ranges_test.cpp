/*
 * Pins down how Range header values are parsed, how lengths are added up, and how the multipart
 * reply is laid out. ParseRange yields either a list of start and length pairs or a RangeError,
 * and Describe turns both into text so that a table of cases can compare them. The later tests
 * take ranges as given and check the strings and byte counts built from them. No state is shared
 * between the tests, so their order does not matter.
 */
#include "platform/fileserver/byte_ranges.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace platform::fileserver {
namespace {

using Ranges = std::vector<ByteRange>;
using Outcome = std::variant<Ranges, RangeError>;

// Renders both alternatives as text, so a failed comparison prints readable values instead of an
// opaque variant. Two ranges {0,1} and {99,1} become "{{0,1}{99,1}}", and an empty list becomes
// "{}", which stays distinct from both error names.
std::string Describe(const Outcome& outcome) {
  if (auto* error = std::get_if<RangeError>(&outcome)) {
    return *error == RangeError::Invalid ? "Invalid" : "NoOverlap";
  }
  std::string text = "{";
  for (const auto& r : std::get<Ranges>(outcome)) {
    text += "{" + std::to_string(r.start) + "," + std::to_string(r.length) + "}";
  }
  return text + "}";
}

TEST(ByteRangesTest, ParsesAgainstTheSize) {
  struct Case {
    const char* what;
    std::string value;
    int64_t size;
    Outcome expected;
  };
  // Expected pairs are start and length, not start and end. For size 100, "90-200" is cut to last
  // byte 99, giving length 99 - 90 + 1 = 10, and "-10" starts at 100 - 10 = 90. A malformed piece
  // makes the whole value Invalid, even after a good one, while a piece that misses the file is
  // dropped and gives NoOverlap only when no other range remains.
  const Case cases[] = {
      {"first bytes", "bytes=0-9", 100, Ranges{{0, 10}}},
      {"suffix", "bytes=-10", 100, Ranges{{90, 10}}},
      {"end past the last byte", "bytes=90-200", 100, Ranges{{90, 10}}},
      {"open end", "bytes=95-", 100, Ranges{{95, 5}}},
      {"suffix longer than the file", "bytes=-500", 100, Ranges{{0, 100}}},
      {"single byte", "bytes=99-99", 100, Ranges{{99, 1}}},
      {"several, order and overlaps kept", "bytes=0-0,-1,0-0", 100, Ranges{{0, 1}, {99, 1}, {0, 1}}},
      {"whitespace around pieces and numbers", "bytes= 1 - 2 ,\t3-4\r\n", 100, Ranges{{1, 2}, {3, 2}}},
      {"empty pieces skipped", "bytes=,0-1,,", 100, Ranges{{0, 2}}},
      {"nothing but commas", "bytes=, ,", 100, Ranges{}},
      {"nothing at all", "bytes=", 100, Ranges{}},
      {"plus sign is a decimal sign", "bytes=+1-+2", 100, Ranges{{1, 2}}},
      {"minus zero end equals zero", "bytes=0--0", 100, Ranges{{0, 1}}},
      {"start at the size", "bytes=100-", 100, RangeError::NoOverlap},
      {"start past the size", "bytes=200-", 100, RangeError::NoOverlap},
      {"past the size, whatever follows the dash", "bytes=200-x", 100, RangeError::NoOverlap},
      {"any start on an empty file", "bytes=0-", 0, RangeError::NoOverlap},
      {"suffix of an empty file selects nothing", "bytes=-5", 0, RangeError::NoOverlap},
      {"zero suffix selects nothing", "bytes=-0", 100, RangeError::NoOverlap},
      {"skipped pieces beside a good one", "bytes=200-300,0-1", 100, Ranges{{0, 2}}},
      {"end before start", "bytes=5-2", 100, RangeError::Invalid},
      {"upper-case unit", "Bytes=0-1", 100, RangeError::Invalid},
      {"other unit", "items=0-1", 100, RangeError::Invalid},
      {"no dash", "bytes=5", 100, RangeError::Invalid},
      {"bare dash", "bytes=-", 100, RangeError::Invalid},
      {"negative suffix", "bytes=--5", 100, RangeError::Invalid},
      {"letters", "bytes=a-b", 100, RangeError::Invalid},
      {"hex", "bytes=0x1-2", 100, RangeError::Invalid},
      {"inner space in a number", "bytes=1 0-20", 100, RangeError::Invalid},
      {"start beyond int64", "bytes=9223372036854775808-", 100, RangeError::Invalid},
      {"suffix beyond int64", "bytes=-9223372036854775808", 100, RangeError::Invalid},
      {"largest start skips", "bytes=9223372036854775807-", 100, RangeError::NoOverlap},
      {"largest end is capped", "bytes=1-9223372036854775807", 100, Ranges{{1, 99}}},
      {"malformed piece after a good one", "bytes=0-1,x", 100, RangeError::Invalid},
      {"malformed piece after an overlap miss", "bytes=200-,5-2", 100, RangeError::Invalid},
      {"space before the unit", " bytes=0-1", 100, RangeError::Invalid},
  };
  for (const auto& c : cases) {
    const Outcome got = ParseRange(c.value, c.size);
    EXPECT_EQ(Describe(got), Describe(c.expected)) << c.what << ": \"" << c.value << "\" size " << c.size;
  }
}

TEST(ByteRangesTest, SumStopsPastTheSize) {
  // The sum may exceed the size: a caller learns from a result above 100 that the ranges ask for
  // more than the file holds.
  EXPECT_EQ(SumOfLengths({{0, 100}, {0, 100}}, 100), 200);
  EXPECT_EQ(SumOfLengths({{0, 50}, {50, 50}}, 100), 100);
  EXPECT_EQ(SumOfLengths({}, 100), 0);
  const int64_t huge = INT64_MAX;
  // The first length alone is already above huge - 1, so adding must stop there; a second
  // INT64_MAX would overflow a signed integer.
  EXPECT_GT(SumOfLengths({{0, huge}, {0, huge}, {0, huge}}, huge - 1), huge - 1);  // no overflow
}

TEST(ByteRangesTest, ContentRangeNamesFirstAndLastByte) {
  // The header names the last byte inclusively: start 0 and length 10 end at 0 + 10 - 1 = 9.
  EXPECT_EQ((ByteRange{0, 10}.ContentRange(100)), "bytes 0-9/100");
  EXPECT_EQ((ByteRange{99, 1}.ContentRange(100)), "bytes 99-99/100");
}

TEST(ByteRangesTest, MultipartLayoutAndItsExactLength) {
  const std::string boundary(60, 'b');
  const MultipartLayout layout(boundary, "text/plain; charset=utf-8", 100);
  const Ranges ranges = {{0, 1}, {99, 1}, {10, 20}};
  // Only part 0 starts without a line break. Later heads carry the CRLF that ends the previous
  // part's bytes, so the index passed to PartHead matters.
  EXPECT_EQ(layout.PartHead(0, ranges[0]), "--" + boundary +
                                               "\r\nContent-Range: bytes 0-0/100\r\n"
                                               "Content-Type: text/plain; charset=utf-8\r\n\r\n");
  EXPECT_EQ(layout.PartHead(1, ranges[1]), "\r\n--" + boundary +
                                               "\r\nContent-Range: bytes 99-99/100\r\n"
                                               "Content-Type: text/plain; charset=utf-8\r\n\r\n");
  EXPECT_EQ(layout.Closing(), "\r\n--" + boundary + "--\r\n");

  std::string body;
  for (size_t i = 0; i < ranges.size(); ++i) {
    body += layout.PartHead(i, ranges[i]) + std::string(static_cast<size_t>(ranges[i].length), 'x');
  }
  body += layout.Closing();
  // The body is assembled here the way a sender would, so the announced length must match heads,
  // data and closing line to the byte.
  EXPECT_EQ(layout.BodyLength(ranges), static_cast<int64_t>(body.size()));
}

TEST(ByteRangesTest, BoundaryIsLowerCaseHex) {
  unsigned char random[30];
  // The values start at a0, a9, b2 and wrap past 255: i = 11 gives 259, stored as 03. Such small
  // bytes need a leading zero, or the boundary would be shorter than 60 digits.
  for (int i = 0; i < 30; ++i) random[i] = static_cast<unsigned char>(i * 9 + 0xA0);
  const std::string boundary = HexBoundary(random);
  ASSERT_EQ(boundary.size(), 60u);
  EXPECT_EQ(boundary.substr(0, 6), "a0a9b2");
  EXPECT_EQ(boundary.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace platform::fileserver
