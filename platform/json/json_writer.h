// A compact JSON writer for replies.
//
// A reply is built as a tree of Values over views of the caller's text and
// encoded into one string, sized exactly before it is written, so that it
// can go out in one write:
//
//   std::string body = Encode(Value::Object({{"message", Value::String("saved")}}));
//   // body == "{\"message\":\"saved\"}\n"
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::json {

// A value to write: null, a string, an array or an object. Strings and keys
// are views: the caller keeps the text alive until Encode returns.
class Value {
 public:
  static Value Null();
  static Value String(std::string_view text);
  static Value Array(std::vector<Value> items);
  // Members are written in ascending byte order of their keys, whatever the
  // order given here; members with equal keys keep their given order.
  static Value Object(std::vector<std::pair<std::string_view, Value>> members);

  enum class Kind { kNull, kString, kArray, kObject };
  Kind kind() const { return kind_; }
  std::string_view text() const { return text_; }
  const std::vector<Value>& items() const { return items_; }
  // In the order they are written.
  const std::vector<std::pair<std::string_view, Value>>& members() const { return members_; }

 private:
  Kind kind_ = Kind::kNull;
  std::string_view text_;
  std::vector<Value> items_;
  std::vector<std::pair<std::string_view, Value>> members_;
};

// Compact JSON of `value` (no white space between tokens) followed by one
// "\n". Strings and keys are written with these substitutions, every other
// byte (0x7F and valid non-ASCII UTF-8 included) unchanged:
//   '"' and '\\'               -> \" and \\ (backslash escapes)
//   line feed, CR, tab, BS, FF  -> \n \r \t \b \f
//   other bytes 0x00-0x1F       -> \u00xx (lower-case hex)
//   '<' '>' '&'                 -> \u003c \u003e \u0026 (safe inside HTML)
//   U+2028 U+2029               -> \u2028 \u2029 (line ends to JavaScript)
//   each byte that is not part of a valid UTF-8 sequence -> \ufffd
// The result is allocated once, at its exact size.
std::string Encode(const Value& value);

// Appends `text` to `out` as a JSON string: in quotes, with the substitutions
// Encode makes. For replies built directly, without a tree of Values, such as
// a list of a thousand names.
void AppendString(std::string& out, std::string_view text);

// The bytes at the end of a piece that may begin a UTF-8 sequence the next
// piece completes; a base of StringMeasure and StringEncoder.
class PieceCarry {
 public:
  static constexpr size_t kMaxHeld = 3;

  // How many bytes at the end of the pieces so far are held back.
  size_t held() const { return heldSize_; }

 protected:
  // Calls `step(bytes, n, final)`, which returns how many of the n bytes it
  // decided, over the held bytes and then `piece`, and holds what is left.
  template <typename Step>
  void Feed(std::string_view piece, bool final, Step step);

  std::array<unsigned char, kMaxHeld> held_{};
  size_t heldSize_ = 0;
};

// The encoded size of a JSON string whose text arrives in pieces: what
// StringEncoder writes for the same pieces, and what AppendString writes for
// their concatenation.
//
//   StringMeasure measure;
//   for (std::string_view piece : pieces) measure.Add(piece);
//   size_t size = measure.Finish();  // quotes included
class StringMeasure : public PieceCarry {
 public:
  void Add(std::string_view piece);
  size_t Finish();

 private:
  void Measure(std::string_view piece, bool final);

  size_t size_ = 2;  // the quotes
};

// Writes a JSON string whose text arrives in pieces, byte for byte as
// AppendString writes their concatenation: a UTF-8 sequence cut between two
// pieces is held back (at most kMaxHeld bytes) until the next piece decides
// it, so it is written, or replaced by \ufffd, as if it had come whole.
//
//   StringEncoder encoder;
//   char* end = encoder.Append(piece, buffer);  // buffer: MaxAppendSize(piece.size())
//   ...
//   end = encoder.Finish(end);                  // room: kMaxFinishSize
class StringEncoder : public PieceCarry {
 public:
  // The most that Append writes for a piece of `size` bytes.
  static constexpr size_t MaxAppendSize(size_t size) { return 6 * (size + kMaxHeld) + 1; }
  static constexpr size_t kMaxFinishSize = 6 * kMaxHeld + 1;

  // Writes to `out` the encoding of what `piece` completes, the opening quote
  // first; returns the end of what was written.
  char* Append(std::string_view piece, char* out);
  // Writes the held bytes (each then stands for \ufffd) and the closing quote.
  char* Finish(char* out);

 private:
  char* Open(char* out);
  // Append's work; `final`: the end of the text, held bytes decided.
  char* Write(std::string_view piece, bool final, char* out);

  bool opened_ = false;
};

}  // namespace platform::json
