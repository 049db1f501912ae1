// Byte ranges (RFC 9110 section 14): reading a Range header against a file
// size, and the layout of a multipart/byteranges body.
//
//   ParseRange("bytes=0-9", 100)      -> {{0, 10}}
//   ParseRange("bytes=-10", 100)      -> {{90, 10}}
//   ParseRange("bytes=200-", 100)     -> RangeError::NoOverlap
//   ParseRange("bytes=5-2", 100)      -> RangeError::Invalid
//   ParseRange("bytes=, ,", 100)      -> {} (no range: the header is ignored)
//
// A multipart body is never built whole: MultipartLayout gives each part's
// head and the closing line, and the exact length of the body in advance, so
// the caller sends head, file stretch, head, file stretch, ..., closing line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::fileserver {

struct ByteRange {
  int64_t start = 0;
  int64_t length = 0;

  // "bytes 0-9/100"
  std::string ContentRange(int64_t size) const;
  bool operator==(const ByteRange&) const = default;
};

enum class RangeError {
  Invalid,    // malformed, or not "bytes="
  NoOverlap,  // every range starts at or past the end
};

// Parses `value` for a file of `size` bytes. The value must begin with
// "bytes="; the rest is split at commas, each piece trimmed of SP, TAB, CR
// and LF, empty pieces skipped. A piece "F-L", "F-" or "-N" (numbers
// trimmed the same way, decimal, optionally signed, within int64):
//   - "-N": the last N bytes (N capped at the size); N must not be signed
//     "-"; a suffix that selects no byte (N = 0, or an empty file) counts as
//     not overlapping;
//   - "F-...": skipped when F >= size (whatever follows); "F-" runs to the
//     end; "F-L" needs L >= F, and an L past the end means the last byte.
// NoOverlap is returned only when no range is left and one was skipped.
std::variant<std::vector<ByteRange>, RangeError> ParseRange(std::string_view value, int64_t size);

// The total length of `ranges`, or a number above `size` as soon as the sum
// passes it (so that it cannot overflow).
int64_t SumOfLengths(const std::vector<ByteRange>& ranges, int64_t size);

// A multipart/byteranges body over one file. Part i is PartHead(i), then
// the bytes of ranges[i]; Closing() follows the last part:
//   "--B\r\nContent-Range: bytes 0-0/100\r\nContent-Type: T\r\n\r\n" <byte 0>
//   "\r\n--B\r\nContent-Range: bytes 99-99/100\r\nContent-Type: T\r\n\r\n" <byte 99>
//   "\r\n--B--\r\n"
class MultipartLayout {
 public:
  MultipartLayout(std::string boundary, std::string contentType, int64_t size)
      : boundary_(std::move(boundary)), contentType_(std::move(contentType)), size_(size) {}

  std::string PartHead(size_t index, const ByteRange& range) const;
  std::string Closing() const;
  // The exact number of bytes of the whole body.
  int64_t BodyLength(const std::vector<ByteRange>& ranges) const;

 private:
  std::string boundary_;
  std::string contentType_;
  int64_t size_;
};

// 60 lower-case hexadecimal characters from 30 random bytes.
std::string HexBoundary(const unsigned char (&random)[30]);

}  // namespace platform::fileserver
