// Wide scans for the string loops of the JSON writer and reader: how many
// bytes at the start of a text stand for themselves, found 16 bytes at a
// time with SSE2 (which every x86-64 has), else 8 at a time in a 64-bit word
// (also when built with INKROVE_PORTABLE_SCAN defined, to test that path).
//
// A byte stands for itself unless it is below 0x20 (a control), at or above
// 0x80 (part of UTF-8, which the caller validates), a quotation mark or a
// backslash; for the writer also "<", ">" and "&", which it escapes so that a
// reply is safe inside HTML.
//
//   PlainPrefix<kWriterStops>(bytes, n)  // 3 for "abc<d"
//   CopyPlain<kWriterStops>(in, n, out)  // the same count, those bytes copied
//   MeasureAscii(bytes, n, growth)       // 5 for "a<b\n\xc3", growth += 5 + 1
//
// Both give exactly what a loop over the bytes with IsPlain would.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(INKROVE_PORTABLE_SCAN)
#include <emmintrin.h>
#endif

namespace platform::json {

// Which bytes end a plain run.
enum class Stops {
  kReader,  // controls, non-ASCII, '"', '\\'
  kWriter,  // and '<', '>', '&'
};

inline constexpr Stops kReaderStops = Stops::kReader;
inline constexpr Stops kWriterStops = Stops::kWriter;

namespace plain_scan_detail {

template <Stops stops>
constexpr bool ComputePlain(unsigned char byte) {
  if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\') return false;
  if constexpr (stops == Stops::kWriter) return byte != '<' && byte != '>' && byte != '&';
  return true;
}

template <Stops stops>
constexpr std::array<bool, 256> MakePlainTable() {
  std::array<bool, 256> table{};
  for (int byte = 0; byte < 256; ++byte) table[byte] = ComputePlain<stops>(static_cast<unsigned char>(byte));
  return table;
}

template <Stops stops>
inline constexpr std::array<bool, 256> kPlainTable = MakePlainTable<stops>();

}  // namespace plain_scan_detail

// Whether one byte is plain.
template <Stops stops>
constexpr bool IsPlain(unsigned char byte) {
  return plain_scan_detail::kPlainTable<stops>[byte];
}

namespace plain_scan_detail {

#if defined(__SSE2__) && !defined(INKROVE_PORTABLE_SCAN)

// A bit per byte of the 16 in `v` that ends a plain run.
template <Stops stops>
inline uint32_t StopMaskOf(__m128i v) {
  // A signed comparison: bytes from 0x80 on are negative, so this one test
  // finds both the controls and the non-ASCII bytes.
  __m128i stop = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
  stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
  if constexpr (stops == Stops::kWriter) {
    // '"' (0x22) and '&' (0x26) are the only bytes that give 0x26 with bit 2
    // set; '<' (0x3C) and '>' (0x3E) the only ones that give 0x3E with bit 1.
    stop = _mm_or_si128(stop, _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x04)), _mm_set1_epi8(0x26)));
    stop = _mm_or_si128(stop, _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x02)), _mm_set1_epi8(0x3E)));
  } else {
    stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
  }
  return static_cast<uint32_t>(_mm_movemask_epi8(stop));
}

// The same for the 16 bytes at `bytes`, read once.
template <Stops stops>
inline uint32_t StopMask(const unsigned char* bytes) {
  return StopMaskOf<stops>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}

inline constexpr size_t kStride = 16;

// The set bits of a 16-bit mask, without the library call that
// __builtin_popcount becomes for a CPU not known to have POPCNT.
inline size_t CountBits16(uint32_t mask) {
  mask = mask - ((mask >> 1) & 0x5555);
  mask = (mask & 0x3333) + ((mask >> 2) & 0x3333);
  mask = (mask + (mask >> 4)) & 0x0F0F;
  return (mask + (mask >> 8)) & 0x1F;
}

#else

inline constexpr uint64_t kOnes = 0x0101010101010101ull;
inline constexpr uint64_t kHighs = 0x8080808080808080ull;

// Nonzero exactly when `word` holds a zero byte. Only the lowest flag is
// sure to mark one: a borrow can set false flags above it.
inline uint64_t ZeroFlags(uint64_t word) { return (word - kOnes) & ~word & kHighs; }

// Whether one of the 8 bytes at `bytes` ends a plain run; such a word is
// then looked at byte by byte.
template <Stops stops>
inline bool HasStop(const unsigned char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  // Below 0x20: subtracting 0x20 borrows into the high bit of such a byte;
  // bytes from 0x80 on are flagged by their own high bit.
  uint64_t flags = ((word - 0x20 * kOnes) & ~word & kHighs) | (word & kHighs);
  flags |= ZeroFlags(word ^ ('"' * kOnes)) | ZeroFlags(word ^ ('\\' * kOnes));
  if constexpr (stops == Stops::kWriter) {
    flags |= ZeroFlags(word ^ ('<' * kOnes)) | ZeroFlags(word ^ ('>' * kOnes)) | ZeroFlags(word ^ ('&' * kOnes));
  }
  return flags != 0;
}

inline constexpr size_t kStride = 8;

#endif

}  // namespace plain_scan_detail

// The number of bytes at the start of bytes[0, n) that are plain.
template <Stops stops>
inline size_t PlainPrefix(const unsigned char* bytes, size_t n) {
  using namespace plain_scan_detail;
  size_t i = 0;
#if defined(__SSE2__) && !defined(INKROVE_PORTABLE_SCAN)
  for (; n - i >= kStride; i += kStride) {
    if (const uint32_t mask = StopMask<stops>(bytes + i)) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
#else
  while (n - i >= kStride && !HasStop<stops>(bytes + i)) i += kStride;
#endif
  while (i < n && IsPlain<stops>(bytes[i])) ++i;
  return i;
}

// PlainPrefix, with the plain bytes also copied to `out`, which must have
// room for `n` bytes: whole strides are stored before they are looked at, so
// bytes past the count may be written too, never beyond `n`. Each byte of
// `in` is read once, and what is copied is what was looked at, so a text
// that another thread changes meanwhile gives some mix of its versions,
// never an unescaped byte or a count past `n`.
template <Stops stops>
inline size_t CopyPlain(const unsigned char* in, size_t n, char* out) {
  using namespace plain_scan_detail;
  size_t i = 0;
  for (; n - i >= kStride; i += kStride) {
#if defined(__SSE2__) && !defined(INKROVE_PORTABLE_SCAN)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    if (const uint32_t mask = StopMaskOf<stops>(v)) return i + static_cast<size_t>(__builtin_ctz(mask));
#else
    std::memcpy(out + i, in + i, kStride);
    if (HasStop<stops>(reinterpret_cast<const unsigned char*>(out + i))) break;  // the copy, not `in`
#endif
  }
  for (; i < n; ++i) {
    const unsigned char byte = in[i];
    if (!IsPlain<stops>(byte)) break;
    out[i] = static_cast<char>(byte);
  }
  return i;
}

// After a byte that is not ASCII, bytes are taken one at a time until this
// many plain ASCII bytes in a row make the wide scan worth its set-up again:
// text in a non-Latin script mixes short sequences and spaces too finely for
// strides.
inline constexpr size_t kPlainRunForStrides = 8;

namespace plain_scan_detail {

constexpr size_t ComputeWriterGrowth(unsigned char byte) {
  if (IsPlain<Stops::kWriter>(byte) || byte >= 0x80) return 0;
  switch (byte) {
    case '"':
    case '\\':
    case '\b':
    case '\t':
    case '\n':
    case '\f':
    case '\r': return 1;
    default: return 5;
  }
}

constexpr std::array<uint8_t, 256> MakeGrowthTable() {
  std::array<uint8_t, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    table[byte] = static_cast<uint8_t>(ComputeWriterGrowth(static_cast<unsigned char>(byte)));
  }
  return table;
}

inline constexpr std::array<uint8_t, 256> kGrowthTable = MakeGrowthTable();

}  // namespace plain_scan_detail

// How many bytes the writer's escape of an ASCII byte adds: one for '"',
// '\\', backspace, tab, line feed, form feed and carriage return (written as
// a backslash and a letter); five for every other control byte and for '<',
// '>' and '&' (written "\u00xx"); none for the rest, and for non-ASCII bytes,
// which are not this function's concern.
constexpr size_t WriterGrowth(unsigned char byte) { return plain_scan_detail::kGrowthTable[byte]; }

// The number of ASCII bytes at the start of bytes[0, n), escapes included;
// adds to `growth` how many bytes the writer's escapes of them add.
inline size_t MeasureAscii(const unsigned char* bytes, size_t n, size_t& growth) {
  size_t i = 0;
  size_t added = 0;
#if defined(__SSE2__) && !defined(INKROVE_PORTABLE_SCAN)
  using plain_scan_detail::kStride;
  for (; n - i >= kStride; i += kStride) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    if (plain_scan_detail::StopMaskOf<Stops::kWriter>(v) == 0) continue;  // the common case
    const __m128i high = _mm_cmplt_epi8(v, _mm_setzero_si128());
    const __m128i control = _mm_andnot_si128(high, _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
    // Backspace to carriage return (8 to 13) but the vertical tab (11).
    const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8(8));
    const __m128i shortControl = _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(11)),
                                                  _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(5)), offset));
    const __m128i two = _mm_or_si128(
        shortControl, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
    const __m128i html = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x02)), _mm_set1_epi8(0x3E)),
                                      _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
    const __m128i six = _mm_or_si128(_mm_andnot_si128(shortControl, control), html);
    uint32_t twoMask = static_cast<uint32_t>(_mm_movemask_epi8(two));
    uint32_t sixMask = static_cast<uint32_t>(_mm_movemask_epi8(six));
    const uint32_t highMask = static_cast<uint32_t>(_mm_movemask_epi8(high));
    if (highMask != 0) {
      // Only the bytes before the first non-ASCII one count.
      const uint32_t before = (highMask & (0u - highMask)) - 1;
      twoMask &= before;
      sixMask &= before;
    }
    if ((twoMask | sixMask) != 0)
      added += plain_scan_detail::CountBits16(twoMask) + 5 * plain_scan_detail::CountBits16(sixMask);
    if (highMask != 0) {
      growth += added;
      return i + static_cast<size_t>(__builtin_ctz(highMask));
    }
  }
#endif
  for (; i < n; ++i) {
    const unsigned char byte = bytes[i];
    if (byte >= 0x80) break;
    added += WriterGrowth(byte);
  }
  growth += added;
  return i;
}

}  // namespace platform::json
