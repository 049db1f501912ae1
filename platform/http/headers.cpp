#include "platform/http/headers.h"

#include <algorithm>
#include <cstring>

#include "platform/base/ascii.h"
#include "platform/base/trim.h"

namespace platform::http {

namespace {

// A field of a run of checked lines, and where the line after it starts.
struct LineField {
  HeaderField field;
  size_t next = 0;
};

// The line of `lines` that starts at `at`, without its line end.
std::string_view LineAt(std::string_view lines, size_t at, size_t& next) {
  const void* found = std::memchr(lines.data() + at, '\n', lines.size() - at);
  size_t end = found == nullptr ? lines.size() : static_cast<size_t>(static_cast<const char*>(found) - lines.data());
  next = found == nullptr ? lines.size() : end + 1;
  if (end > at && lines[end - 1] == '\r') --end;
  return lines.substr(at, end - at);
}

LineField FieldOf(std::string_view line, size_t next) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return LineField{HeaderField{line, {}}, next};
  return LineField{HeaderField{line.substr(0, colon), Trim(line.substr(colon + 1), " \t")}, next};
}

// The first field named `name` in `lines` from `at`.
std::optional<LineField> FindInLines(std::string_view lines, std::string_view name, size_t at) {
  while (at < lines.size()) {
    size_t next = 0;
    const std::string_view line = LineAt(lines, at, next);
    // A name is a token, so the colon right after it ends it.
    if (line.size() > name.size() && line[name.size()] == ':' && EqualFold(line.substr(0, name.size()), name)) {
      return FieldOf(line, next);
    }
    at = next;
  }
  return std::nullopt;
}

}  // namespace

Headers::Headers(const Headers& other) { CopyFrom(other); }

Headers& Headers::operator=(const Headers& other) {
  if (this != &other) {
    entries_.clear();
    hidden_.clear();
    blocks_.clear();
    blockUsed_ = blockSize_ = 0;
    CopyFrom(other);
  }
  return *this;
}

void Headers::CopyFrom(const Headers& other) {
  for (const Entry& entry : other.entries_) {
    if (!entry.owned) {
      entries_.push_back(entry);
    } else if (entry.lines) {
      entries_.push_back(Entry{{}, Keep(entry.value), true, true});
    } else {
      Add(entry.name, entry.value);
    }
  }
  for (std::string_view name : other.hidden_) hidden_.push_back(Keep(name));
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

bool Headers::Hidden(std::string_view name) const {
  return std::any_of(hidden_.begin(), hidden_.end(), [&](std::string_view hidden) { return EqualFold(hidden, name); });
}

void Headers::Hide(std::string_view name) {
  const bool anyLines = std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.lines; });
  if (anyLines && !Hidden(name)) hidden_.push_back(Keep(name));
}

std::optional<std::string_view> Headers::Get(std::string_view name) const {
  for (const Entry& entry : entries_) {
    if (!entry.lines) {
      if (EqualFold(entry.name, name)) return entry.value;
    } else if (!Hidden(name)) {
      if (auto found = FindInLines(entry.value, name, 0)) return found->field.value;
    }
  }
  return std::nullopt;
}

std::vector<std::string_view> Headers::Values(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const Entry& entry : entries_) {
    if (!entry.lines) {
      if (EqualFold(entry.name, name)) values.push_back(entry.value);
      continue;
    }
    if (Hidden(name)) continue;
    for (auto found = FindInLines(entry.value, name, 0); found; found = FindInLines(entry.value, name, found->next)) {
      values.push_back(found->field.value);
    }
  }
  return values;
}

void Headers::Set(std::string_view name, std::string_view value) {
  for (size_t index = 0; index < entries_.size(); ++index) {
    Entry& entry = entries_[index];
    if (!entry.lines) {
      if (!EqualFold(entry.name, name)) continue;
      // The name may be borrowed; the new value is owned, and so, to keep
      // one mark per field, is the name.
      entry = Entry{entry.owned ? entry.name : Keep(entry.name), Keep(value), false, true};
    } else {
      if (Hidden(name)) continue;
      const std::optional<LineField> found = FindInLines(entry.value, name, 0);
      if (!found) continue;
      // The run is parted around the field, which takes its place.
      const std::string_view lines = entry.value;
      const bool owned = entry.owned;
      const size_t at = static_cast<size_t>(found->field.name.data() - lines.data());
      const Entry replaced{Keep(found->field.name), Keep(value), false, true};
      std::vector<Entry> parts;
      if (at > 0) parts.push_back(Entry{{}, lines.substr(0, at), true, owned});
      parts.push_back(replaced);
      if (found->next < lines.size()) parts.push_back(Entry{{}, lines.substr(found->next), true, owned});
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
      entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(index), parts.begin(), parts.end());
      index += at > 0 ? 1 : 0;
    }
    // Every other field of this name goes.
    for (size_t i = entries_.size(); i-- > index + 1;) {
      if (!entries_[i].lines && EqualFold(entries_[i].name, name)) {
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    Hide(name);
    return;
  }
  Add(name, value);
}

void Headers::Add(std::string_view name, std::string_view value) {
  const std::string_view keptName = Keep(name);
  entries_.push_back(Entry{keptName, Keep(value), false, true});
}

void Headers::AddBorrowed(std::string_view name, std::string_view value) {
  // A request's fields come one by one: room for an ordinary head's at
  // once, in place of five growths of the list.
  if (entries_.empty()) entries_.reserve(16);
  entries_.push_back(Entry{name, value, false, false});
}

void Headers::AddLines(std::string_view lines, bool copy) {
  if (lines.empty()) return;
  entries_.push_back(Entry{{}, copy ? Keep(lines) : lines, true, copy});
}

void Headers::Del(std::string_view name) {
  for (size_t i = entries_.size(); i-- > 0;) {
    if (!entries_[i].lines && EqualFold(entries_[i].name, name)) {
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  Hide(name);
}

Headers::Range Headers::fields() const {
  Iterator first(this, 0);
  first.Settle();
  return Range{first, Iterator(this, entries_.size())};
}

Headers::Iterator& Headers::Iterator::operator++() {
  const Entry& entry = list_->entries_[entry_];
  if (entry.lines) {
    at_ = next_;
  } else {
    ++entry_;
  }
  Settle();
  return *this;
}

void Headers::Iterator::Settle() {
  while (entry_ < list_->entries_.size()) {
    const Entry& entry = list_->entries_[entry_];
    if (!entry.lines) {
      field_ = HeaderField{entry.name, entry.value};
      return;
    }
    if (at_ < entry.value.size()) {
      const std::string_view line = LineAt(entry.value, at_, next_);
      const LineField read = FieldOf(line, next_);
      if (!list_->Hidden(read.field.name)) {
        field_ = read.field;
        return;
      }
      at_ = next_;
      continue;
    }
    ++entry_;
    at_ = 0;
  }
  next_ = 0;
}

}  // namespace platform::http
