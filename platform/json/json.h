// JSON for the file API: a compact writer and a reader of string members.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/error.h"

namespace platform::json {

// ---- Writing ----------------------------------------------------------

// A value to write: null, a string, an array or an object. Strings and keys
// are views: the caller keeps the text alive until Encode returns.
class Value {
 public:
  static Value Null();
  static Value String(std::string_view text);
  static Value Array(std::vector<Value> items);
  // Members are written in ascending byte order of their keys, whatever the
  // order given here.
  static Value Object(std::vector<std::pair<std::string_view, Value>> members);

  enum class Kind { kNull, kString, kArray, kObject };
  Kind kind() const { return kind_; }
  std::string_view text() const { return text_; }
  const std::vector<Value>& items() const { return items_; }
  const std::vector<std::pair<std::string_view, Value>>& members() const { return members_; }

 private:
  Kind kind_ = Kind::kNull;
  std::string_view text_;
  std::vector<Value> items_;
  std::vector<std::pair<std::string_view, Value>> members_;
};

// Compact JSON of `value` followed by one "\n". Strings escape '"', '\\',
// control bytes (\n \r \t \b \f, others \u00xx), '<' '>' '&', U+2028 and
// U+2029, and write \ufffd for each byte that is not valid UTF-8.
std::string Encode(const Value& value);

// ---- Reading ----------------------------------------------------------

// Bytes arriving in pieces (a request body). Next() returns the next piece,
// an empty view at the end, or an error when reading failed.
class Source {
 public:
  virtual ~Source() = default;
  virtual Result<std::string_view> Next() = 0;
};

// A text member to fill from an object: `key` is matched exactly first, then
// case-insensitively by simple case folding.
struct StringField {
  std::string_view key;
  std::string* target;
};

// Reads the first JSON value of the input, which must be an object or null,
// filling `fields` from the members whose key matches (the later of two
// matching members wins; a matching member must be a string or null, null
// leaves the field unchanged). Other members are skipped, but must be valid
// JSON. Nothing after the first value is read. Errors: "EOF" for empty or
// white-space-only input; another text for anything else malformed.
Status DecodeFields(Source& source, std::span<const StringField> fields);
Status DecodeFields(std::string_view input, std::span<const StringField> fields);

}  // namespace platform::json
