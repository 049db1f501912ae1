#include "platform/json/json_writer.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "platform/base/utf8.h"
#include "platform/json/escapes.h"
#include "platform/json/plain_scan.h"
#include "platform/json/utf8_scan.h"

#if defined(__SSE2__) && !defined(INKROVE_PORTABLE_SCAN)
#include <emmintrin.h>
#endif

namespace platform::json {

Value Value::Null() { return Value(); }

Value Value::String(std::string_view text) {
  Value value;
  value.kind_ = Kind::kString;
  value.text_ = text;
  return value;
}

Value Value::Array(std::vector<Value> items) {
  Value value;
  value.kind_ = Kind::kArray;
  value.items_ = std::move(items);
  return value;
}

Value Value::Object(std::vector<std::pair<std::string_view, Value>> members) {
  Value value;
  value.kind_ = Kind::kObject;
  // string_view compares bytes as unsigned char, which is the byte order.
  std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  value.members_ = std::move(members);
  return value;
}

namespace {

// The escape written for an ASCII byte (escapes.h), or an empty view when
// the byte is written as itself.
constexpr std::array<std::string_view, 128> MakeAsciiEscapes() {
  std::array<std::string_view, 128> escapes{};
  for (unsigned char c = 0; c < 128; ++c) escapes[c] = AsciiEscape(c);
  return escapes;
}

constexpr std::array<std::string_view, 128> kAsciiEscapes = MakeAsciiEscapes();

// The wide scans (plain_scan.h) decide which ASCII bytes are escaped and by
// how much they grow; they must agree with the escapes written here.
constexpr bool ScansAgreeWithEscapes() {
  for (unsigned char c = 0; c < 128; ++c) {
    const size_t growth = kAsciiEscapes[c].empty() ? 0 : kAsciiEscapes[c].size() - 1;
    if (kAsciiEscapes[c].empty() != IsPlain<kWriterStops>(c) || WriterGrowth(c) != growth) return false;
  }
  return true;
}
static_assert(ScansAgreeWithEscapes());

constexpr std::string_view kReplacementEscape = "\\ufffd";

// A character that is not ASCII: the bytes it covers and how it is written
// (an empty escape: as itself). Size 0 when it may be a sequence cut off by
// the end of a piece, to be decided once the next piece is in.
struct Special {
  size_t size;
  std::string_view escape;
  std::array<unsigned char, 4> bytes;  // the `size` bytes as read, written when there is no escape
};

// The character at `text`, `left` bytes available, text[0] at least 0x80.
// `final`: nothing follows these bytes. The bytes it covers are read once,
// into a copy that every test looks at.
inline Special ClassifyNonAscii(const unsigned char* text, size_t left, bool final) {
  std::array<unsigned char, 4> copy = {};
  if (left >= copy.size()) {
    std::memcpy(copy.data(), text, copy.size());  // one fixed-size load
  } else {
    std::memcpy(copy.data(), text, left);
  }
  left = std::min(left, copy.size());
  const unsigned char* bytes = copy.data();
  const unsigned char byte = bytes[0];
  // Changed since the caller looked at it: an ASCII byte after all.
  if (byte < 0x80) return {1, kAsciiEscapes[byte], copy};
  const size_t size = ShortSequenceSize(bytes, left);
  if (size == 3 && byte == 0xE2 && bytes[1] == 0x80 && (bytes[2] == 0xA8 || bytes[2] == 0xA9)) {
    // U+2028 and U+2029 end lines in JavaScript source.
    return {3, bytes[2] == 0xA8 ? "\\u2028" : "\\u2029", copy};
  }
  if (size != 0) return {size, {}, copy};
  if (!final && left < SequenceSize(byte)) return {0, {}, copy};
  const utf8::Decoded decoded = utf8::DecodeFirst(std::string_view(reinterpret_cast<const char*>(bytes), left));
  return {decoded.size, decoded.valid ? std::string_view() : kReplacementEscape, copy};
}

// Escapes are two or six bytes: fixed-size copies, no call.
inline char* PutEscape(char* out, std::string_view escape) {
  if (escape.size() == 2) {
    out[0] = escape[0];
    out[1] = escape[1];
    return out + 2;
  }
  std::memcpy(out, escape.data(), 6);
  return out + 6;
}

// The two ways over a text: adding up how much it grows, and writing it.
class Measuring {
 public:
  // All of the ASCII, escapes included, in strides.
  size_t Plain(const unsigned char* bytes, size_t n) { return MeasureAscii(bytes, n, growth_); }
  void Copy(const unsigned char*, size_t) {}
  void Byte(unsigned char) {}
  void Sequence(const std::array<unsigned char, 4>&, size_t, size_t) {}
  void Escape(std::string_view escape, size_t replaced) { growth_ += escape.size() - replaced; }
  size_t growth() const { return growth_; }

 private:
  size_t growth_ = 0;
};

class Writing {
 public:
  explicit Writing(char* out) : out_(out) {}
  // The ASCII, escapes included, in strides while at least two are left;
  // the rest up to the first escape.
  size_t Plain(const unsigned char* bytes, size_t n) {
    size_t i = EscapeAsciiStrides(bytes, n);
    const size_t plain = CopyPlain<kWriterStops>(bytes + i, n - i, out_);
    out_ += plain;
    return i + plain;
  }
  void Copy(const unsigned char* bytes, size_t size) {
    std::memcpy(out_, bytes, size);
    out_ += size;
  }
  void Byte(unsigned char byte) { *out_++ = static_cast<char>(byte); }
  // A sequence of `size` bytes, stored as four when at least four bytes of
  // the text are left (`left`): each of those takes a byte of the encoding
  // at least, which is room for the store, and what follows writes over the
  // bytes past the sequence.
  void Sequence(const std::array<unsigned char, 4>& bytes, size_t size, size_t left) {
    if (left >= bytes.size()) {
      std::memcpy(out_, bytes.data(), bytes.size());  // one fixed-size store
    } else {
      std::memcpy(out_, bytes.data(), size);
    }
    out_ += size;
  }
  void Escape(std::string_view escape, size_t) { out_ = PutEscape(out_, escape); }
  char* out() const { return out_; }

 private:
  // Writes the text 16 bytes at a time, escapes within a stride written in
  // place, until a stride holds a byte that is not ASCII (the bytes before
  // it are written) or fewer than 32 bytes are left; returns how many bytes
  // were written. Each stride is stored whole, and again after each escape
  // from the byte that follows it: the stores reach at most 16 bytes beyond
  // what is decided, which the 16 or more bytes still left at least take.
  size_t EscapeAsciiStrides(const unsigned char* bytes, size_t n) {
    size_t i = 0;
#if defined(__SSE2__) && !defined(INKROVE_PORTABLE_SCAN)
    using plain_scan_detail::kStride;
    char* out = out_;
    while (n - i >= 2 * kStride) {
      // The stride, read once: every test and escape below looks at this
      // copy.
      alignas(16) unsigned char lane[kStride];
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      _mm_store_si128(reinterpret_cast<__m128i*>(lane), v);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
      uint32_t stops = plain_scan_detail::StopMaskOf<kWriterStops>(v);
      if (stops == 0) {
        i += kStride;
        out += kStride;
        continue;
      }
      const uint32_t high = static_cast<uint32_t>(_mm_movemask_epi8(v));
      size_t end = kStride;  // the stride's bytes written here
      if (high != 0) {
        end = static_cast<size_t>(__builtin_ctz(high));
        stops &= (1u << end) - 1;
      }
      // Up to the first escape the store above stands; after each escape
      // the bytes up to the next (or the stride's end) are written from the
      // copy, a byte at a time: a 16-byte load from it would wait for the
      // store that filled it.
      size_t from = stops != 0 ? static_cast<size_t>(__builtin_ctz(stops)) : end;
      out += from;
      while (stops != 0) {
        const size_t at = static_cast<size_t>(__builtin_ctz(stops));
        stops &= stops - 1;
        for (; from < at; ++from) *out++ = static_cast<char>(lane[from]);
        out = PutEscape(out, kAsciiEscapes[lane[at]]);
        from = at + 1;
      }
      for (; from < end; ++from) *out++ = static_cast<char>(lane[from]);
      i += end;
      if (end < kStride) break;
    }
    out_ = out;
#else
    (void)bytes;
    (void)n;
#endif
    return i;
  }

  char* out_;
};

// Passes the text bytes[0, n) to `output` as plain runs, single bytes,
// sequences copied as they are and escapes; returns how many bytes were
// decided: all unless `final` is false and a sequence may continue beyond
// `n`. A Writing output must have room for the encoding and for `n` bytes.
template <typename Output>
size_t ScanText(const unsigned char* bytes, size_t n, bool final, Output& output) {
  size_t i = 0;
  for (;;) {
    i += output.Plain(bytes + i, n - i);
    if (i == n) return i;
    // Read once: the scan that stopped here read it too, but the text may
    // be changing under a reader (a file another program rewrites), and an
    // escape looked up from a second read could be none at all.
    const unsigned char stop = bytes[i];
    if (stop < 0x80) {
      // An escape in ASCII text: the wide scan goes on right after it.
      const std::string_view escape = kAsciiEscapes[stop];
      if (escape.empty()) {
        output.Copy(&stop, 1);
      } else {
        output.Escape(escape, 1);
      }
      ++i;
      continue;
    }
    // Byte by byte until a run of plain ASCII makes strides worth it again;
    // each byte is written as the one read to decide it.
    size_t plainRun = 0;
    while (i < n && plainRun < kPlainRunForStrides) {
      const unsigned char byte = bytes[i];
      if (byte < 0x80) {
        if (IsPlain<kWriterStops>(byte)) {
          ++plainRun;
          output.Byte(byte);
        } else {
          output.Escape(kAsciiEscapes[byte], 1);
        }
        ++i;
        continue;
      }
      plainRun = 0;
      const Special special = ClassifyNonAscii(bytes + i, n - i, final);
      if (special.size == 0) return i;
      if (special.escape.empty()) {
        output.Sequence(special.bytes, special.size, n - i);
      } else {
        output.Escape(special.escape, special.size);
      }
      i += special.size;
    }
    if (i == n) return i;
  }
}

// How many bytes the text bytes[0, n) grows by when written; `consumed` as
// ScanText returns.
size_t TextGrowth(const unsigned char* bytes, size_t n, bool final, size_t& consumed) {
  Measuring measuring;
  consumed = ScanText(bytes, n, final, measuring);
  return measuring.growth();
}

// Writes the text bytes[0, n) escaped to `out`, which must have room for its
// encoding and for at least `n` bytes; returns the end.
char* WriteText(const unsigned char* bytes, size_t n, char* out, bool final, size_t& consumed) {
  Writing writing(out);
  consumed = ScanText(bytes, n, final, writing);
  return writing.out();
}

const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

size_t EncodedStringSize(std::string_view text) {
  size_t consumed = 0;
  return text.size() + 2 + TextGrowth(Bytes(text), text.size(), true, consumed);  // and the quotes
}

char* Put(char* out, std::string_view bytes) {
  if (bytes.empty()) return out;  // a default view has no data to copy from
  std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

char* WriteString(char* out, std::string_view text) {
  *out++ = '"';
  size_t consumed = 0;
  if (!text.empty()) out = WriteText(Bytes(text), text.size(), out, true, consumed);
  *out++ = '"';
  return out;
}

// Nesting comes from the code that builds the reply, so recursion is bounded
// by that code, not by any input.
size_t EncodedSize(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kNull: return 4;
    case Value::Kind::kString: return EncodedStringSize(value.text());
    case Value::Kind::kArray: {
      size_t size = 2 + (value.items().empty() ? 0 : value.items().size() - 1);
      for (const Value& item : value.items()) size += EncodedSize(item);
      return size;
    }
    case Value::Kind::kObject: {
      const auto& members = value.members();
      // Braces, a colon per member and the commas between members.
      size_t size = 2 + members.size() + (members.empty() ? 0 : members.size() - 1);
      for (const auto& [key, member] : members) size += EncodedStringSize(key) + EncodedSize(member);
      return size;
    }
  }
  return 0;
}

char* WriteValue(char* out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kNull: return Put(out, "null");
    case Value::Kind::kString: return WriteString(out, value.text());
    case Value::Kind::kArray: {
      *out++ = '[';
      bool first = true;
      for (const Value& item : value.items()) {
        if (!first) *out++ = ',';
        first = false;
        out = WriteValue(out, item);
      }
      *out++ = ']';
      return out;
    }
    case Value::Kind::kObject: {
      *out++ = '{';
      bool first = true;
      for (const auto& [key, member] : value.members()) {
        if (!first) *out++ = ',';
        first = false;
        out = WriteString(out, key);
        *out++ = ':';
        out = WriteValue(out, member);
      }
      *out++ = '}';
      return out;
    }
  }
  return out;
}

}  // namespace

std::string Encode(const Value& value) {
  std::string out(EncodedSize(value) + 1, '\0');
  char* end = WriteValue(out.data(), value);
  *end++ = '\n';
  assert(end == out.data() + out.size());
  return out;
}

template <typename Step>
void PieceCarry::Feed(std::string_view piece, bool final, Step step) {
  const unsigned char* bytes = Bytes(piece);
  size_t skip = 0;  // bytes of `piece` already decided
  if (heldSize_ > 0) {
    // The held bytes with enough of the piece to decide the sequence they
    // begin: four bytes at most.
    unsigned char joined[kMaxHeld + 4];
    std::memcpy(joined, held_.data(), heldSize_);
    const size_t taken = std::min<size_t>(piece.size(), 4);
    if (taken > 0) std::memcpy(joined + heldSize_, bytes, taken);
    const size_t joinedSize = heldSize_ + taken;
    const size_t decided = step(joined, joinedSize, final && taken == piece.size());
    if (decided < heldSize_) {
      // Still undecided: the piece was too short to end the sequence.
      heldSize_ = joinedSize - decided;
      std::memmove(held_.data(), joined + decided, heldSize_);
      return;
    }
    skip = decided - heldSize_;
    heldSize_ = 0;
  }
  const size_t decided = skip + step(bytes + skip, piece.size() - skip, final);
  heldSize_ = piece.size() - decided;
  if (heldSize_ > 0) std::memcpy(held_.data(), bytes + decided, heldSize_);
}

void StringMeasure::Measure(std::string_view piece, bool final) {
  Feed(piece, final, [this](const unsigned char* bytes, size_t n, bool last) {
    size_t consumed = 0;
    size_ += TextGrowth(bytes, n, last, consumed);
    size_ += consumed;
    return consumed;
  });
}

void StringMeasure::Add(std::string_view piece) { Measure(piece, false); }

size_t StringMeasure::Finish() {
  Measure({}, true);
  return size_;
}

char* StringEncoder::Open(char* out) {
  if (opened_) return out;
  opened_ = true;
  *out++ = '"';
  return out;
}

char* StringEncoder::Write(std::string_view piece, bool final, char* out) {
  out = Open(out);
  Feed(piece, final, [&out](const unsigned char* bytes, size_t n, bool last) {
    size_t consumed = 0;
    out = WriteText(bytes, n, out, last, consumed);
    return consumed;
  });
  return out;
}

char* StringEncoder::Append(std::string_view piece, char* out) { return Write(piece, false, out); }

char* StringEncoder::Finish(char* out) {
  out = Write({}, true, out);
  *out++ = '"';
  return out;
}

void AppendString(std::string& out, std::string_view text) {
  const size_t start = out.size();
  out.resize(start + EncodedStringSize(text));
  char* end = WriteString(out.data() + start, text);
  assert(end == out.data() + out.size());
  (void)end;
}

}  // namespace platform::json
