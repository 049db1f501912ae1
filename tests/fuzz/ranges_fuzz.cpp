// Feeds arbitrary Range values and file sizes to the range parser and checks
// that every range it returns lies inside the file and that the multipart
// length computed in advance matches the body laid out piece by piece.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>

#include "platform/fileserver/byte_ranges.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the file size: small sizes hit the edges.
  const int64_t fileSize = (int64_t{data[0]} << 8 | data[1]) % 4096;
  const std::string_view value(reinterpret_cast<const char*>(data) + 2, size - 2);
  auto parsed = platform::fileserver::ParseRange(value, fileSize);
  auto* ranges = std::get_if<std::vector<platform::fileserver::ByteRange>>(&parsed);
  if (ranges == nullptr) return 0;
  for (const auto& r : *ranges) {
    if (r.start < 0 || r.length <= 0 || r.start + r.length > fileSize) std::abort();
  }
  if (ranges->size() < 2 || platform::fileserver::SumOfLengths(*ranges, fileSize) > fileSize) return 0;
  const platform::fileserver::MultipartLayout layout(std::string(60, 'f'), "application/octet-stream", fileSize);
  int64_t laidOut = 0;
  for (size_t i = 0; i < ranges->size(); ++i) {
    laidOut += static_cast<int64_t>(layout.PartHead(i, (*ranges)[i]).size()) + (*ranges)[i].length;
  }
  laidOut += static_cast<int64_t>(layout.Closing().size());
  if (laidOut != layout.BodyLength(*ranges)) std::abort();
  return 0;
}
