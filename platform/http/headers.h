// An ordered list of header fields with case-insensitive names.
//
// Order is kept as received or as set, so replies are written in the order a
// handler built them and requests can be examined field by field.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::http {

struct HeaderField {
  std::string name;
  std::string value;
};

// ASCII case-insensitive comparison of field names.
bool EqualFold(std::string_view a, std::string_view b);

class Headers {
 public:
  // The first field with this name, if any.
  std::optional<std::string_view> Get(std::string_view name) const;
  // All values of the fields with this name, in order.
  std::vector<std::string_view> Values(std::string_view name) const;
  bool Has(std::string_view name) const { return Get(name).has_value(); }

  // Replaces every field with this name by one field holding `value`, in the
  // position of the first one (or at the end).
  void Set(std::string_view name, std::string_view value);
  void Add(std::string_view name, std::string_view value);
  void Del(std::string_view name);

  const std::vector<HeaderField>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }

 private:
  std::vector<HeaderField> fields_;
};

}  // namespace platform::http
