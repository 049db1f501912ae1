#include "platform/json/json_reader.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/base/utf8.h"
#include "platform/json/escapes.h"
#include "platform/json/plain_scan.h"
#include "platform/json/source_window.h"
#include "platform/json/utf8_scan.h"

namespace platform::json {

namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Whether `byte` can stand at `index` of a "\uXXXX" escape.
bool FitsUnicodeEscape(size_t index, unsigned char byte) {
  if (index == 0) return byte == '\\';
  if (index == 1) return byte == 'u';
  return HexValue(byte) >= 0;
}

// From the non-ASCII byte at window[i]: plain ASCII bytes and complete,
// valid UTF-8 sequences, one character at a time, passed over. False when a
// byte that is neither stops it (a sequence that may continue in the next
// piece counts as such); true at the end of the window or after a run of
// plain ASCII long enough for strides.
bool PassCharacters(std::string_view window, size_t& i) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(window.data());
  const size_t length = window.size();
  size_t plainRun = 0;
  while (i < length && plainRun < kPlainRunForStrides) {
    const unsigned char byte = bytes[i];
    if (byte < 0x80) {
      if (!IsPlain<kReaderStops>(byte)) return false;
      ++plainRun;
      ++i;
      continue;
    }
    plainRun = 0;
    size_t size = ShortSequenceSize(bytes + i, length - i);
    if (size == 0) {
      if (length - i < SequenceSize(byte)) return false;
      const utf8::Decoded decoded = utf8::DecodeFirst(window.substr(i));
      if (!decoded.valid) return false;
      size = decoded.size;
    }
    i += size;
  }
  return true;
}

// Length of the run at the start of `window` of bytes that stand for
// themselves in a string: plain ASCII and complete, valid UTF-8 sequences.
size_t PlainRun(std::string_view window) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(window.data());
  const size_t length = window.size();
  size_t i = 0;
  for (;;) {
    i += PlainPrefix<kReaderStops>(bytes + i, length - i);
    if (i == length || bytes[i] < 0x80) return i;
    if (!PassCharacters(window, i) || i == length) return i;
  }
}

// Copies from the start of `window` to `out`, which has room for
// window.size() bytes, what a string's text holds plainly: plain ASCII,
// complete and valid UTF-8 sequences, and short escapes, unescaped. Stops at
// anything else (the closing quote, a "\u" escape, a control byte, a byte
// that is not valid UTF-8, a sequence or an escape the window cuts off).
// Returns how many bytes of `window` were read; `out` is moved past what was
// written, which is never more.
size_t CopyRun(std::string_view window, char*& out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(window.data());
  const size_t length = window.size();
  char* o = out;
  size_t i = 0;
  for (;;) {
    const size_t plain = CopyPlain<kReaderStops>(bytes + i, length - i, o);
    i += plain;
    o += plain;
    if (i == length) break;
    const unsigned char byte = bytes[i];
    if (byte == '\\') {
      if (i + 1 == length) break;
      const char unescaped = kUnescaped[bytes[i + 1]];
      if (unescaped == 0) break;
      *o++ = unescaped;
      i += 2;
      continue;
    }
    if (byte < 0x80) break;
    // What PassCharacters passes over stands for itself: one copy.
    const size_t from = i;
    const bool more = PassCharacters(window, i);
    std::memcpy(o, bytes + from, i - from);
    o += i - from;
    if (!more || i == length) break;
  }
  out = o;
  return i;
}

// A byte as it appears in an error text: 'x', '\n', '\'', '\\' or '\xff'.
std::string QuoteByte(unsigned char c) {
  switch (c) {
    case '\'': return "'\\''";
    case '\\': return "'\\\\'";
    case '\n': return "'\\n'";
    case '\r': return "'\\r'";
    case '\t': return "'\\t'";
    case '\b': return "'\\b'";
    case '\f': return "'\\f'";
    default: break;
  }
  if (c >= 0x20 && c < 0x7F) return std::string{'\'', static_cast<char>(c), '\''};
  constexpr char kHex[] = "0123456789abcdef";
  return std::string{'\'', '\\', 'x', kHex[c >> 4], kHex[c & 0xF], '\''};
}

Error InvalidCharacter(unsigned char c, std::string_view context) {
  std::string message = "invalid character ";
  message += QuoteByte(c);
  message += ' ';
  message += context;
  return Error(std::move(message));
}

// The kind of value that starts with `c`, for the type errors.
std::string_view KindName(int c) {
  switch (c) {
    case '"': return "a string";
    case '{': return "an object";
    case '[': return "an array";
    case 't':
    case 'f': return "a boolean";
    case 'n': return "null";
    default: return "a number";
  }
}

// ASCII letters in upper case; any other character as the upper case of its
// lower case. Both sides of a folded comparison go through this.
std::string FoldKey(std::string_view key) {
  std::string folded;
  folded.reserve(key.size());
  while (!key.empty()) {
    const auto byte = static_cast<unsigned char>(key[0]);
    if (byte < 0x80) {
      folded.push_back(byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : static_cast<char>(byte));
      key.remove_prefix(1);
      continue;
    }
    const utf8::Decoded decoded = utf8::DecodeFirst(key);
    const auto rune = static_cast<utf8proc_int32_t>(decoded.rune);
    utf8::AppendRune(folded, static_cast<char32_t>(utf8proc_toupper(utf8proc_tolower(rune))));
    key.remove_prefix(decoded.size);
  }
  return folded;
}

// The whole input as a single piece.
class StringSource final : public Source {
 public:
  explicit StringSource(std::string_view input) : input_(input) {}
  Result<std::string_view> Next() override { return std::exchange(input_, {}); }

 private:
  std::string_view input_;
};

// Where the characters of a string go: nowhere (a skipped value), a field,
// or a key buffer that gives up beyond `limit` bytes.
class Sink {
 public:
  Sink() = default;
  Sink(std::string* out, size_t limit) : out_(out), limit_(limit) {}
  // A field's text, which reserves room for the rest of `input` once it is
  // long, so that a large document is not copied at each doubling. It is
  // written in place: the string may run ahead of the text with room not
  // yet written, which is cut off when the sink goes.
  Sink(std::string* out, const SourceWindow& input)
      : out_(out), limit_(out->max_size()), input_(&input), used_(out->size()) {}
  // A streamed field's text, gathered in `buffer` and handed to `stream`
  // whenever kStreamPiece bytes are in.
  Sink(std::string* buffer, const SourceWindow& input, TextSink* stream)
      : out_(buffer), limit_(buffer->max_size()), input_(&input), stream_(stream) {}
  ~Sink() {
    if (stream_ != nullptr) {
      Flush();
      return;
    }
    if (direct()) out_->resize(used_);
  }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  bool active() const { return out_ != nullptr; }
  bool overflowed() const { return overflowed_; }
  // Whether Room and Commit may be used: a field's text.
  bool direct() const { return out_ != nullptr && input_ != nullptr; }

  // Space for `count` more bytes after the text; Commit(end) keeps those
  // written before `end`. The string only grows, so each byte of it is
  // cleared once however often room is asked for.
  char* Room(size_t count) {
    if (count > out_->size() - used_) {
      if (count > out_->capacity() - used_) Reserve(count);
      out_->resize(used_ + count);
    }
    return out_->data() + used_;
  }
  void Commit(const char* end) {
    used_ = static_cast<size_t>(end - out_->data());
    if (stream_ != nullptr && used_ >= kStreamPiece) Flush();
  }

  void Append(std::string_view bytes) {
    if (out_ == nullptr || bytes.empty()) return;
    if (direct()) {
      std::memcpy(Room(bytes.size()), bytes.data(), bytes.size());
      Commit(out_->data() + used_ + bytes.size());
      return;
    }
    if (bytes.size() > limit_ - out_->size()) {
      overflowed_ = true;
      out_ = nullptr;
      return;
    }
    out_->append(bytes);
  }

  void AppendRune(char32_t rune) {
    if (out_ == nullptr) return;
    std::string bytes;  // short enough to stay in the string itself
    utf8::AppendRune(bytes, rune);
    Append(bytes);
  }

 private:
  // Below this size doubling costs little, and a short text that happens to
  // straddle two pieces should not claim room for the whole rest of the body.
  static constexpr size_t kReserveFrom = 1 << 20;

  // A streamed text is handed over in pieces of about this many bytes.
  static constexpr size_t kStreamPiece = 256 * 1024;

  void Flush() {
    if (used_ > 0) stream_->Append(std::string_view(out_->data(), used_));
    used_ = 0;
  }

  void Reserve(size_t more) {
    if (used_ < kReserveFrom || stream_ != nullptr) return;
    // Escapes only shrink text, so the rest of the input is room enough
    // unless it holds invalid bytes (each becomes three); growth stays
    // geometric either way.
    const size_t rest = used_ + std::max(more, input_->RemainingHint());
    const size_t wanted = std::max(rest, 2 * out_->capacity());
    if (wanted <= limit_) out_->reserve(wanted);
  }

  std::string* out_ = nullptr;
  size_t limit_ = 0;
  const SourceWindow* input_ = nullptr;
  TextSink* stream_ = nullptr;
  size_t used_ = 0;  // of a field's text, the bytes written
  bool overflowed_ = false;
};

class Decoder {
 public:
  Decoder(Source& source, std::span<const StringField> fields)
      : input_(source), fields_(fields), values_(fields.size()) {
    folded_keys_.reserve(fields.size());
    for (const StringField& field : fields) {
      folded_keys_.push_back(FoldKey(field.key));
      // A character of up to four bytes folds to one of at least one byte,
      // so a key more than four times longer than every field key (raw or
      // folded) cannot match and need not be kept.
      key_limit_ = std::max({key_limit_, 4 * field.key.size(), 4 * folded_keys_.back().size()});
    }
  }

  // Fills the fields only when the whole value was read without error.
  Status Run() {
    Status status = ReadValue();
    if (!status.ok()) return status;
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (values_[i] && fields_[i].stream == nullptr) *fields_[i].target = std::move(*values_[i]);
    }
    return Ok();
  }

 private:
  Status ReadValue() {
    input_.SkipWhitespace();
    const int c = input_.Peek();
    if (c < 0) return input_.read_error() ? *input_.read_error() : Error("EOF");
    if (c == '{') return ReadObject();
    if (c == 'n') return ExpectLiteral("null");
    Status skipped = SkipValue(0);
    if (!skipped.ok()) return skipped;
    return Error("expected an object or null, found " + std::string(KindName(c)));
  }

  // The members of the outer object, from its '{'.
  Status ReadObject() {
    input_.Advance(1);
    input_.SkipWhitespace();
    if (input_.Peek() == '}') {
      input_.Advance(1);
      return Ok();
    }
    for (;;) {
      std::optional<size_t> field;
      if (Status key = ReadMatchingKey(field); !key.ok()) return key;
      input_.SkipWhitespace();
      Status value = field ? ReadMember(*field) : SkipValue(1);
      if (!value.ok()) return value;

      input_.SkipWhitespace();
      const int c = input_.Peek();
      if (c < 0) return CutOff();
      if (c == '}') {
        input_.Advance(1);
        return type_error_ ? Status(*type_error_) : Ok();
      }
      if (c != ',') return InvalidCharacter(c, "after object key:value pair");
      input_.Advance(1);
    }
  }

  // The error for a value cut off by the end of the input.
  Error CutOff() const { return input_.read_error() ? *input_.read_error() : Error("unexpected EOF"); }

  // A member's key and its colon; `field` is the index of the field the key
  // matches.
  Status ReadMatchingKey(std::optional<size_t>& field) {
    key_.clear();
    Sink sink(&key_, key_limit_);
    if (Status key = ReadKey(sink); !key.ok()) return key;
    field = sink.overflowed() ? std::nullopt : Match(key_);
    return Ok();
  }

  std::optional<size_t> Match(std::string_view key) const {
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].key == key) return i;
    }
    const std::string folded = FoldKey(key);
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (folded_keys_[i] == folded) return i;
    }
    return std::nullopt;
  }

  // The value of a member that matches field `index`, white space skipped.
  Status ReadMember(size_t index) {
    const int c = input_.Peek();
    if (c == '"') {
      input_.Advance(1);
      std::string& value = values_[index].emplace();  // drops an earlier member's text
      if (TextSink* stream = fields_[index].stream) {
        stream->Restart();
        Sink sink(&value, input_, stream);
        return ReadString(sink);
      }
      Sink sink(&value, input_);
      return ReadString(sink);
    }
    if (c == 'n') return ExpectLiteral("null");
    Status skipped = SkipValue(1);
    // Reported once the whole object has been read, so that a grammar error
    // later in the input is the one reported.
    if (skipped.ok() && !type_error_) {
      type_error_ = Error("member \"" + std::string(fields_[index].key) + "\" must be a string or null, found " +
                          std::string(KindName(c)));
    }
    return skipped;
  }

  Status ExpectColon() {
    input_.SkipWhitespace();
    const int c = input_.Peek();
    if (c < 0) return CutOff();
    if (c != ':') return InvalidCharacter(c, "after object key");
    input_.Advance(1);
    return Ok();
  }

  // A key and its colon, white space skipped first; the key's text goes to
  // `sink`.
  Status ReadKey(Sink& sink) {
    input_.SkipWhitespace();
    const int c = input_.Peek();
    if (c < 0) return CutOff();
    if (c != '"') return InvalidCharacter(c, "looking for beginning of object key string");
    input_.Advance(1);
    if (Status key = ReadString(sink); !key.ok()) return key;
    return ExpectColon();
  }

  // A key and its colon inside a skipped object.
  Status SkipKey() {
    Sink nowhere;
    return ReadKey(nowhere);
  }

  // One whole value, checked and thrown away, white space before it already
  // skipped; `depth` objects and arrays are open around it. Iterative, with
  // the open containers on a stack of their closing brackets.
  Status SkipValue(size_t depth) {
    std::vector<char> closers;
    for (;;) {
      const int c = input_.Peek();
      if (c < 0) return CutOff();
      if (c == '{' || c == '[') {
        if (depth + closers.size() + 1 > kMaxDepth) return Error("exceeded max depth");
        input_.Advance(1);
        const char closer = c == '{' ? '}' : ']';
        input_.SkipWhitespace();
        if (input_.Peek() != closer) {
          closers.push_back(closer);
          if (closer == '}') {
            if (Status key = SkipKey(); !key.ok()) return key;
          }
          input_.SkipWhitespace();
          continue;
        }
        input_.Advance(1);  // empty
      } else if (Status scalar = SkipScalar(c); !scalar.ok()) {
        return scalar;
      }

      // After a value: close what ends here, up to the next element.
      for (;;) {
        if (closers.empty()) return Ok();
        input_.SkipWhitespace();
        const int next = input_.Peek();
        if (next < 0) return CutOff();
        if (next == closers.back()) {
          input_.Advance(1);
          closers.pop_back();
          continue;
        }
        if (next != ',') {
          return InvalidCharacter(next, closers.back() == '}' ? "after object key:value pair" : "after array element");
        }
        input_.Advance(1);
        if (closers.back() == '}') {
          if (Status key = SkipKey(); !key.ok()) return key;
        }
        input_.SkipWhitespace();
        break;
      }
    }
  }

  // A string, number or literal starting with `c`.
  Status SkipScalar(int c) {
    switch (c) {
      case '"': {
        input_.Advance(1);
        Sink nowhere;
        return ReadString(nowhere);
      }
      case 't': return ExpectLiteral("true");
      case 'f': return ExpectLiteral("false");
      case 'n': return ExpectLiteral("null");
      default: break;
    }
    if (c == '-' || IsDigit(c)) return SkipNumber();
    return InvalidCharacter(c, "looking for beginning of value");
  }

  Status ExpectLiteral(std::string_view word) {
    input_.Advance(1);  // the first letter, already seen
    for (size_t i = 1; i < word.size(); ++i) {
      const int c = input_.Peek();
      if (c < 0) return CutOff();
      if (c != word[i]) {
        return InvalidCharacter(c, "in literal " + std::string(word) + " (expecting '" + word[i] + "')");
      }
      input_.Advance(1);
    }
    return Ok();
  }

  void SkipDigits() {
    while (input_.Refill()) {
      const std::string_view window = input_.window();
      size_t i = 0;
      while (i < window.size() && IsDigit(window[i])) ++i;
      input_.Advance(i);
      if (i < window.size()) return;
    }
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)? by RFC 8259 section 6.
  // The number ends at the first byte that cannot continue it.
  Status SkipNumber() {
    int c = input_.Peek();
    if (c == '-') {
      input_.Advance(1);
      c = input_.Peek();
      if (c < 0) return CutOff();
      if (!IsDigit(c)) return InvalidCharacter(c, "in numeric literal");
    }
    input_.Advance(1);
    if (c != '0') SkipDigits();

    c = input_.Peek();
    if (c == '.') {
      input_.Advance(1);
      c = input_.Peek();
      if (c < 0) return CutOff();
      if (!IsDigit(c)) return InvalidCharacter(c, "after decimal point in numeric literal");
      SkipDigits();
      c = input_.Peek();
    }
    if (c == 'e' || c == 'E') {
      input_.Advance(1);
      c = input_.Peek();
      if (c == '+' || c == '-') {
        input_.Advance(1);
        c = input_.Peek();
      }
      if (c < 0) return CutOff();
      if (!IsDigit(c)) return InvalidCharacter(c, "in exponent of numeric literal");
      SkipDigits();
    }
    return Ok();
  }

  // The characters of a string up to and including its closing quote.
  Status ReadString(Sink& sink) {
    for (;;) {
      if (!input_.Refill()) return CutOff();
      if (!TakeRun(sink)) continue;

      const auto byte = static_cast<unsigned char>(input_.window()[0]);
      if (byte == '"') {
        input_.Advance(1);
        return Ok();
      }
      if (byte == '\\') {
        if (Status escape = ReadEscape(sink); !escape.ok()) return escape;
        continue;
      }
      if (byte < 0x20) return InvalidCharacter(byte, "in string literal");
      // A sequence split between pieces, or a byte that is not valid UTF-8.
      FillWhile(1, SequenceSize(byte), [](size_t, unsigned char next) { return IsContinuation(next); });
      const utf8::Decoded decoded = utf8::DecodeFirst(input_.window());
      sink.Append(decoded.valid ? input_.window().substr(0, decoded.size) : kReplacementUtf8);
      input_.Advance(decoded.size);
    }
  }

  // Takes the plain text and short escapes at the start of the window into
  // `sink`, without leaving the window; false when it took the whole window.
  bool TakeRun(Sink& sink) {
    if (sink.direct()) {
      // Straight into the field's text.
      char* out = sink.Room(input_.window().size());
      const size_t read = CopyRun(input_.window(), out);
      sink.Commit(out);
      input_.Advance(read);
      return !input_.window().empty();
    }
    std::string_view window = input_.window();
    size_t plain = PlainRun(window);
    while (plain + 1 < window.size() && window[plain] == '\\') {
      const char unescaped = kUnescaped[static_cast<unsigned char>(window[plain + 1])];
      if (unescaped == 0) break;
      sink.Append(window.substr(0, plain));
      sink.Append(std::string_view(&unescaped, 1));
      window.remove_prefix(plain + 2);
      input_.Advance(plain + 2);
      plain = PlainRun(window);
    }
    sink.Append(window.substr(0, plain));
    input_.Advance(plain);
    return plain != window.size();
  }

  // An escape, from its backslash.
  Status ReadEscape(Sink& sink) {
    if (!input_.Fill(2)) return CutOff();
    const auto letter = static_cast<unsigned char>(input_.window()[1]);
    if (letter == 'u') return ReadUnicodeEscape(sink);
    const char unescaped = kUnescaped[letter];
    if (unescaped == 0) return InvalidCharacter(letter, "in string escape code");
    sink.Append(std::string_view(&unescaped, 1));
    input_.Advance(2);
    return Ok();
  }

  // The four hex digits of "\uXXXX" at `offset` in the window, or -1.
  int HexQuad(size_t offset) const {
    const std::string_view window = input_.window();
    if (window.size() < offset + 6 || window[offset] != '\\' || window[offset + 1] != 'u') return -1;
    int value = 0;
    for (size_t i = offset + 2; i < offset + 6; ++i) {
      const int digit = HexValue(static_cast<unsigned char>(window[i]));
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    return value;
  }

  // "\uXXXX", from its backslash. A high surrogate followed by an escaped
  // low surrogate gives one character (RFC 8259 section 7); any other
  // surrogate gives U+FFFD, and what follows it is read on its own.
  Status ReadUnicodeEscape(Sink& sink) {
    FillWhile(2, 6, FitsUnicodeEscape);
    for (size_t i = 2; i < 6; ++i) {
      if (i >= input_.window().size()) return CutOff();
      const auto digit = static_cast<unsigned char>(input_.window()[i]);
      if (HexValue(digit) < 0) return InvalidCharacter(digit, "in \\u hexadecimal character escape");
    }
    char32_t rune = static_cast<char32_t>(HexQuad(0));
    size_t size = 6;
    if (sink.active() && rune >= 0xD800 && rune <= 0xDFFF) {
      FillWhile(6, 12, [](size_t i, unsigned char next) { return FitsUnicodeEscape(i - 6, next); });
      const int low = HexQuad(6);
      if (rune <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
        rune = 0x10000 + ((rune - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
        size = 12;
      } else {
        rune = utf8::kReplacement;
      }
    }
    sink.AppendRune(rune);
    input_.Advance(size);
    return Ok();
  }

  // Makes the bytes at `from` up to `count` contiguous in the window, one at
  // a time while `fits(index, byte)` holds. A short token's look-ahead thus
  // ends at the first byte that breaks it, never beyond a string's closing
  // quote, so nothing after the value is pulled from the Source.
  template <typename Fits>
  void FillWhile(size_t from, size_t count, Fits fits) {
    if (input_.window().size() >= count) return;  // all in hand, the common case
    for (size_t i = from; i < count; ++i) {
      if (!input_.Fill(i + 1) || !fits(i, static_cast<unsigned char>(input_.window()[i]))) return;
    }
  }

  SourceWindow input_;
  std::span<const StringField> fields_;
  // The text read for each field so far, moved into the targets at the end.
  std::vector<std::optional<std::string>> values_;
  std::vector<std::string> folded_keys_;
  size_t key_limit_ = 0;
  std::string key_;
  std::optional<Error> type_error_;
};

}  // namespace

Status DecodeFields(Source& source, std::span<const StringField> fields) { return Decoder(source, fields).Run(); }

Status DecodeFields(std::string_view input, std::span<const StringField> fields) {
  StringSource source(input);
  return DecodeFields(source, fields);
}

}  // namespace platform::json
