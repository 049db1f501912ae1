#include "platform/json/plain_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "tests/platform/http/guarded_bytes.h"

namespace platform::json {
namespace {

using platform::http::testing::GuardedBytes;
using namespace std::string_literals;

#if defined(INKROVE_PORTABLE_SCAN)
static_assert(plain_scan_detail::kStride == 8, "built for the portable path");
#endif

// What each scan must give, one byte at a time.
template <Stops stops>
size_t ReferencePrefix(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsPlain<stops>(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

size_t ReferenceAscii(std::string_view text, size_t& growth) {
  size_t i = 0;
  for (; i < text.size() && static_cast<unsigned char>(text[i]) < 0x80; ++i) {
    growth += WriterGrowth(static_cast<unsigned char>(text[i]));
  }
  return i;
}

// Every scan over `text`, placed right before an unreadable page so that an
// over-read crashes, against the references.
void ExpectScansAgree(std::string_view text, const std::string& what) {
  const GuardedBytes guarded(text);
  const auto* bytes = reinterpret_cast<const unsigned char*>(guarded.view().data());
  const size_t n = text.size();

  EXPECT_EQ(PlainPrefix<kReaderStops>(bytes, n), ReferencePrefix<kReaderStops>(text)) << what;
  EXPECT_EQ(PlainPrefix<kWriterStops>(bytes, n), ReferencePrefix<kWriterStops>(text)) << what;

  // The copies stay inside their n bytes; the bytes they count are copied.
  std::string out(n + 16, '#');
  const size_t copied = CopyPlain<kWriterStops>(bytes, n, out.data());
  EXPECT_EQ(copied, ReferencePrefix<kWriterStops>(text)) << what;
  EXPECT_EQ(out.substr(0, copied), text.substr(0, copied)) << what;
  EXPECT_EQ(out.substr(n), std::string(16, '#')) << what << ": wrote past n";
  out.assign(n + 16, '#');
  const size_t copiedForReader = CopyPlain<kReaderStops>(bytes, n, out.data());
  EXPECT_EQ(copiedForReader, ReferencePrefix<kReaderStops>(text)) << what;
  EXPECT_EQ(out.substr(0, copiedForReader), text.substr(0, copiedForReader)) << what;
  EXPECT_EQ(out.substr(n), std::string(16, '#')) << what << ": wrote past n";

  size_t growth = 7;  // added to, not set
  size_t expectedGrowth = 7;
  EXPECT_EQ(MeasureAscii(bytes, n, growth), ReferenceAscii(text, expectedGrowth)) << what;
  EXPECT_EQ(growth, expectedGrowth) << what;
}

TEST(PlainScanTest, EveryByteAtEveryPositionOfAStride) {
  // 40 bytes: two whole strides of either width and a tail, so a byte lands
  // in the first stride, a later one and the byte-wise tail.
  for (int value = 0; value < 256; ++value) {
    for (size_t position = 0; position < 40; ++position) {
      std::string text(40, 'a');
      text[position] = static_cast<char>(value);
      ExpectScansAgree(text, "byte " + std::to_string(value) + " at " + std::to_string(position));
    }
  }
}

TEST(PlainScanTest, EveryLengthAndMixedText) {
  for (size_t n = 0; n <= 70; ++n) ExpectScansAgree(std::string(n, 'x'), "plain, length " + std::to_string(n));
  // Runs of stops, escapes before and after non-ASCII bytes, all lengths.
  std::mt19937 random(12);
  const std::string alphabet = "ab \"\\<>&\n\t\x0b\x1f\x7f"s + "\x00\x80\xc3\xa9\xe2\xff"s;
  for (int round = 0; round < 3000; ++round) {
    std::string text(random() % 80, 'a');
    for (char& c : text) {
      if (random() % 4 == 0) c = alphabet[random() % alphabet.size()];
    }
    ExpectScansAgree(text, "round " + std::to_string(round));
  }
}

TEST(PlainScanTest, WriterGrowthMatchesTheEscapes) {
  struct Case {
    unsigned char byte;
    size_t growth;
  };
  const Case cases[] = {
      {'a', 0},  {0x7F, 0}, {'/', 0},  {'"', 1},  {'\\', 1}, {'\b', 1}, {'\t', 1}, {'\n', 1}, {'\f', 1},
      {'\r', 1}, {0x00, 5}, {0x0B, 5}, {0x1F, 5}, {'<', 5},  {'>', 5},  {'&', 5},  {0x80, 0}, {0xFF, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(WriterGrowth(c.byte), c.growth) << int(c.byte);
}

}  // namespace
}  // namespace platform::json
