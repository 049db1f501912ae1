/*
 * Reads a Range value into pairs of start and length, and makes the text that surrounds the file's
 * bytes in a multipart body. For a file size of zero or more, ParseRange keeps only ranges that
 * lie inside the file and hold at least one byte, which ContentRange needs for its inclusive last
 * byte. MultipartLayout finds the body's length by building the same heads and closing line that
 * it gives out, so the count follows any change to their text.
 */
#include "platform/fileserver/byte_ranges.h"

#include <charconv>
#include <limits>
#include <optional>

#include "platform/base/trim.h"

namespace platform::fileserver {

namespace {

using platform::Trim;

// Space around a range and its bounds is allowed and dropped.
constexpr std::string_view kWhiteSpace = " \t\r\n";

// A decimal number with an optional sign that fits int64.
std::optional<int64_t> ParseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulated as a negative number, whose range includes INT64_MIN.
  int64_t value = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // The division truncates toward zero, which gives the lowest value that can still take the
    // digit: after 922337203685477580 an 8 fits and a 9 does not.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // Without a minus sign, 9223372036854775808 is one too large, and negating the minimum would
  // overflow.
  if (value == kMin) return std::nullopt;
  return -value;
}

}  // namespace

std::string ByteRange::ContentRange(int64_t size) const {
  std::string text = "bytes ";
  // The second number is the last byte itself, not the one after it: start 90 and length 10 give
  // "90-99".
  text.append(std::to_string(start)).append("-").append(std::to_string(start + length - 1));
  text.append("/").append(std::to_string(size));
  return text;
}

std::variant<std::vector<ByteRange>, RangeError> ParseRange(std::string_view value, int64_t size) {
  constexpr std::string_view kPrefix = "bytes=";
  // The comparison is exact, so "Bytes=0-9" and "bytes =0-9" are both refused.
  if (value.substr(0, kPrefix.size()) != kPrefix) return RangeError::Invalid;
  std::string_view rest = value.substr(kPrefix.size());
  std::vector<ByteRange> ranges;
  bool skipped = false;
  for (;;) {
    const size_t comma = rest.find(',');
    const std::string_view piece = Trim(rest.substr(0, comma), kWhiteSpace);
    // After a trailing comma the rest is empty; the next round sees one empty piece, passes over
    // it and ends the loop.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const bool last = comma == std::string_view::npos;

    if (!piece.empty()) {
      // The first '-' separates the bounds, so any later one belongs to the second: "5--3" has the
      // end -3, which lies before 5 and is refused.
      const size_t dash = piece.find('-');
      if (dash == std::string_view::npos) return RangeError::Invalid;
      const std::string_view first = Trim(piece.substr(0, dash), kWhiteSpace);
      const std::string_view second = Trim(piece.substr(dash + 1), kWhiteSpace);
      if (first.empty()) {
        // The last n bytes.
        if (second.empty() || second.front() == '-') return RangeError::Invalid;
        const auto n = ParseDecimal(second);
        if (!n || *n < 0) return RangeError::Invalid;
        // A suffix longer than the file selects all of it: "-500" of 100 bytes gives start 0 and
        // length 100.
        const int64_t length = *n > size ? size : *n;
        // An empty suffix ("-0", or any suffix of an empty file) selects no
        // byte; kept, it would give a 206 with "bytes 0--1/0".
        if (length == 0) {
          skipped = true;
        } else {
          ranges.push_back({size - length, length});
        }
      } else {
        const auto start = ParseDecimal(first);
        if (!start || *start < 0) return RangeError::Invalid;
        // Decided before the end is read, so for 100 bytes "200-x" is skipped while "20-x" is
        // refused.
        if (*start >= size) {
          skipped = true;
        } else if (second.empty()) {
          ranges.push_back({*start, size - *start});
        } else {
          const auto end = ParseDecimal(second);
          if (!end || *end < *start) return RangeError::Invalid;
          // For 100 bytes, "90-200" ends at byte 99 and has length 10. The cap also keeps an end
          // of INT64_MAX from overflowing when 1 is added.
          const int64_t lastByte = *end >= size ? size - 1 : *end;
          ranges.push_back({*start, lastByte - *start + 1});
        }
      }
    }
    if (last) break;
  }
  // One range that fits is enough for success, whatever else was skipped.
  if (skipped && ranges.empty()) return RangeError::NoOverlap;
  return ranges;
}

int64_t SumOfLengths(const std::vector<ByteRange>& ranges, int64_t size) {
  int64_t sum = 0;
  for (const auto& range : ranges) {
    sum += range.length;  // each length is at most size, so this cannot overflow before the check
    if (sum > size) return sum;
  }
  return sum;
}

std::string MultipartLayout::PartHead(size_t index, const ByteRange& range) const {
  std::string head;
  head.reserve(boundary_.size() + contentType_.size() + 80);
  // This line break ends the data of the part before, so `index` must be the part's true position
  // in the body.
  if (index > 0) head.append("\r\n");
  head.append("--").append(boundary_).append("\r\n");
  head.append("Content-Range: ").append(range.ContentRange(size_)).append("\r\n");
  head.append("Content-Type: ").append(contentType_).append("\r\n");
  head.append("\r\n");
  return head;
}

std::string MultipartLayout::Closing() const { return "\r\n--" + boundary_ + "--\r\n"; }

int64_t MultipartLayout::BodyLength(const std::vector<ByteRange>& ranges) const {
  int64_t length = 0;
  for (size_t i = 0; i < ranges.size(); ++i) {
    // Heads differ in length with the index and with the digits of their numbers, so each one is
    // built and measured.
    length += static_cast<int64_t>(PartHead(i, ranges[i]).size()) + ranges[i].length;
  }
  return length + static_cast<int64_t>(Closing().size());
}

std::string HexBoundary(const unsigned char (&random)[30]) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string boundary;
  boundary.reserve(60);
  for (const unsigned char byte : random) {
    // High half first: the byte 0x3A becomes "3a".
    boundary.push_back(kHex[byte >> 4]);
    boundary.push_back(kHex[byte & 0x0F]);
  }
  return boundary;
}

}  // namespace platform::fileserver
