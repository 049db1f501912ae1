#include "platform/http/headers.h"

#include <algorithm>
#include <cstring>

#include "platform/base/ascii.h"

namespace platform::http {

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

Headers::Headers(const Headers& other) { CopyFrom(other); }

Headers& Headers::operator=(const Headers& other) {
  if (this != &other) {
    fields_.clear();
    owned_.clear();
    blocks_.clear();
    blockUsed_ = blockSize_ = 0;
    CopyFrom(other);
  }
  return *this;
}

void Headers::CopyFrom(const Headers& other) {
  for (size_t i = 0; i < other.fields_.size(); ++i) {
    const HeaderField& field = other.fields_[i];
    if (other.owned_[i]) {
      Add(field.name, field.value);
    } else {
      AddBorrowed(field.name, field.value);
    }
  }
}

std::string_view Headers::Keep(std::string_view text) {
  constexpr size_t kBlockBytes = 512;
  if (text.empty()) return {};
  if (blockSize_ - blockUsed_ < text.size()) {
    // A text longer than a block gets a block of its own; the current one
    // stays open for the short texts after it.
    const size_t size = std::max(kBlockBytes, text.size());
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    if (size > kBlockBytes && blockSize_ > 0) {
      std::swap(blocks_.back(), blocks_[blocks_.size() - 2]);
      char* kept = blocks_[blocks_.size() - 2].get();
      std::memcpy(kept, text.data(), text.size());
      return {kept, text.size()};
    }
    blockUsed_ = 0;
    blockSize_ = size;
  }
  char* kept = blocks_.back().get() + blockUsed_;
  std::memcpy(kept, text.data(), text.size());
  blockUsed_ += text.size();
  return {kept, text.size()};
}

std::optional<std::string_view> Headers::Get(std::string_view name) const {
  for (const auto& field : fields_) {
    if (EqualFold(field.name, name)) return field.value;
  }
  return std::nullopt;
}

std::vector<std::string_view> Headers::Values(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const auto& field : fields_) {
    if (EqualFold(field.name, name)) values.push_back(field.value);
  }
  return values;
}

void Headers::Set(std::string_view name, std::string_view value) {
  auto first =
      std::find_if(fields_.begin(), fields_.end(), [&](const HeaderField& f) { return EqualFold(f.name, name); });
  if (first == fields_.end()) {
    Add(name, value);
    return;
  }
  const size_t index = static_cast<size_t>(first - fields_.begin());
  // The name may be borrowed; the new value is owned, and so, to keep one
  // mark per field, is the name.
  fields_[index] = HeaderField{owned_[index] ? fields_[index].name : Keep(fields_[index].name), Keep(value)};
  owned_[index] = true;
  for (size_t i = fields_.size(); i-- > index + 1;) {
    if (EqualFold(fields_[i].name, name)) {
      fields_.erase(fields_.begin() + static_cast<std::ptrdiff_t>(i));
      owned_.erase(owned_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

void Headers::Add(std::string_view name, std::string_view value) {
  const std::string_view keptName = Keep(name);
  fields_.push_back(HeaderField{keptName, Keep(value)});
  owned_.push_back(true);
}

void Headers::AddBorrowed(std::string_view name, std::string_view value) {
  fields_.push_back(HeaderField{name, value});
  owned_.push_back(false);
}

void Headers::Del(std::string_view name) {
  for (size_t i = fields_.size(); i-- > 0;) {
    if (EqualFold(fields_[i].name, name)) {
      fields_.erase(fields_.begin() + static_cast<std::ptrdiff_t>(i));
      owned_.erase(owned_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

}  // namespace platform::http
