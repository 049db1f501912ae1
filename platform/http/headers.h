// An ordered list of header fields with case-insensitive names.
//
// Order is kept as received or as set, so replies are written in the order a
// handler built them and requests can be examined field by field.
//
// A field's text is either owned by the list (Add, Set: the text is copied)
// or borrowed (AddBorrowed: only the views are kept). A request's fields are
// borrowed from the bytes the connection received, so reading a head copies
// no field; those bytes stay in place until the request has been answered
// (see request_head.h). Views that Get, Values and fields() return are valid
// while the list lives and the field is not changed.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::http {

struct HeaderField {
  std::string_view name;
  std::string_view value;
};

// ASCII case-insensitive comparison of field names.
bool EqualFold(std::string_view a, std::string_view b);

class Headers {
 public:
  Headers() = default;
  // A copy owns the texts the original owns and borrows what it borrows.
  Headers(const Headers& other);
  Headers& operator=(const Headers& other);
  Headers(Headers&&) noexcept = default;
  Headers& operator=(Headers&&) noexcept = default;

  // The first field with this name, if any.
  std::optional<std::string_view> Get(std::string_view name) const;
  // All values of the fields with this name, in order.
  std::vector<std::string_view> Values(std::string_view name) const;
  bool Has(std::string_view name) const { return Get(name).has_value(); }

  // Replaces every field with this name by one field holding `value`, in the
  // position of the first one (or at the end).
  void Set(std::string_view name, std::string_view value);
  void Add(std::string_view name, std::string_view value);
  // Adds a field whose texts outlive the list (or its use) without copying
  // them.
  void AddBorrowed(std::string_view name, std::string_view value);
  void Del(std::string_view name);

  const std::vector<HeaderField>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }

 private:
  // A copy of `text` that stays where it is for the life of the list.
  std::string_view Keep(std::string_view text);
  void CopyFrom(const Headers& other);

  std::vector<HeaderField> fields_;
  std::vector<bool> owned_;  // per field: its texts live in `blocks_`
  // Owned texts, packed into blocks that never move, so views into them
  // stay valid when the list is moved; a replaced text is kept until the
  // list goes. A reply's few fields take one allocation, not two each.
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t blockUsed_ = 0;
  size_t blockSize_ = 0;
};

}  // namespace platform::http
