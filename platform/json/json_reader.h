// A reader of text members from a JSON request body.
//
// The body is pulled from a Source piece by piece and decoded as it arrives:
// only the current piece and the text of the fields being filled are held in
// memory. Only the first JSON value is read, and it must be an object or
// null:
//
//   std::string name, content;
//   const StringField fields[] = {{"filename", &name}, {"content", &content}};
//   Status status = DecodeFields(R"({"FileName":"a","extra":[1,{}]} tail)", fields);
//   // status.ok(), name == "a", content == ""
//
// Rules, in the order a body meets them:
// - White space (space, tab, CR, LF) before the value is skipped. Input that
//   is empty or white space only fails with "EOF".
// - The first value ends the reading: whatever follows it is never pulled
//   or looked at. A value cut off by the end of the input fails with
//   "unexpected EOF" (or with the Source's own error if reading failed).
// - The value must be an object or null (null fills nothing and succeeds).
// - A member's key (unescaped) is matched exactly against the field keys,
//   and failing that, case-folded: ASCII letters in upper case, any other
//   character as the upper case of its lower case (simple mappings), so
//   "FileName" and "fİlename" both find "filename". A field whose key is
//   equal comes before any folded match; among folded matches the first
//   field wins. Of two members for the same field, the later wins.
// - A matching member must be a string or null; null leaves the field as it
//   is. Members that match no field are skipped whatever their value, but
//   still checked against the JSON grammar (RFC 8259).
// - Strings are unescaped, "\u" escapes included (a surrogate pair gives one
//   character). An unpaired surrogate escape and each input byte that is not
//   part of valid UTF-8 become U+FFFD. Raw control bytes in a string fail.
// - Objects and arrays nest at most kMaxDepth deep, counting the outer
//   object, else "exceeded max depth"; the skipping is iterative, so depth
//   costs no stack.
//
// Errors of the grammar read "invalid character <c> <context>", for example
// "invalid character 'x' looking for beginning of value". When the input is
// well-formed but of the wrong type, the text says so ("expected an object
// or null, found an array"; "member \"filename\" must be a string or null,
// found a number"); a grammar error anywhere in the value takes precedence.
// The fields are filled only on success; on failure they are left as they
// were.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace platform::json {

// How deep objects and arrays may nest.
inline constexpr size_t kMaxDepth = 10000;

// Bytes arriving in pieces (a request body). Next() returns the next piece,
// an empty view at the end, or an error when reading failed. A piece need
// only stay valid until the next call.
class Source {
 public:
  virtual ~Source() = default;
  virtual Result<std::string_view> Next() = 0;
  // How many bytes are still to come after the pieces returned so far, when
  // known (a request's Content-Length), else 0. Only a hint: it lets a long
  // text be allocated once for the rest of the input instead of growing
  // step by step.
  virtual size_t RemainingHint() const { return 0; }
};

// Where the text of a streamed field goes as it is decoded, so that a long
// one is never held whole. Restart comes before each member's text (a later
// member for the same field replaces an earlier one); Append takes the next
// part of the unescaped text. The text is handed over before the rest of the
// input has been read: a caller that gets an error from DecodeFields must
// drop what it was given.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void Restart() = 0;
  virtual void Append(std::string_view text) = 0;
};

// A text member to fill from an object: `key` is matched exactly first, then
// case-insensitively by simple case folding. The text goes to `target`, or,
// when `stream` is set, to it as it is decoded.
struct StringField {
  std::string_view key;
  std::string* target;
  TextSink* stream = nullptr;
};

// Reads the first JSON value of the input into `fields` by the rules above.
Status DecodeFields(Source& source, std::span<const StringField> fields);
Status DecodeFields(std::string_view input, std::span<const StringField> fields);

}  // namespace platform::json
