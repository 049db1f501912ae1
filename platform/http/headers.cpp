/*
 * Lookups and edits are linear scans over one vector of name and value pairs, with names matched
 * through EqualFold. Reads hand out views into the stored strings, so a later change to the list
 * can leave them dangling.
 */
#include "platform/http/headers.h"

#include <algorithm>

#include "platform/base/ascii.h"

namespace platform::http {

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::optional<std::string_view> Headers::Get(std::string_view name) const {
  for (const auto& field : fields_) {
    if (EqualFold(field.name, name)) return std::string_view(field.value);
  }
  return std::nullopt;
}

std::vector<std::string_view> Headers::Values(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const auto& field : fields_) {
    if (EqualFold(field.name, name)) values.emplace_back(field.value);
  }
  return values;
}

void Headers::Set(std::string_view name, std::string_view value) {
  auto first = std::find_if(fields_.begin(), fields_.end(), [&](const HeaderField& f) { return EqualFold(f.name, name); });
  if (first == fields_.end()) {
    Add(name, value);
    return;
  }
  // Overwriting in place keeps the first field's position and its spelling of the name; the erase
  // then starts just after it. With A: 1, B: 2, a: 3, setting "a" to 9 leaves A: 9, B: 2.
  first->value.assign(value);
  fields_.erase(std::remove_if(first + 1, fields_.end(), [&](const HeaderField& f) { return EqualFold(f.name, name); }),
                fields_.end());
}

void Headers::Add(std::string_view name, std::string_view value) {
  fields_.push_back(HeaderField{std::string(name), std::string(value)});
}

void Headers::Del(std::string_view name) {
  fields_.erase(std::remove_if(fields_.begin(), fields_.end(), [&](const HeaderField& f) { return EqualFold(f.name, name); }),
                fields_.end());
}

}  // namespace platform::http
