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
//
// A head may hold far more fields than any request needs (hundreds of
// thousands of three-byte fields fit in the largest head read). Indexing each
// would cost ten times its bytes, so past its first fields a request's field
// lines are kept as they are (AddLines) and read by scanning them: what the
// list holds then stays within a constant of the head's own bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/ascii.h"

namespace platform::http {

struct HeaderField {
  std::string_view name;
  std::string_view value;
};

// ASCII case-insensitive comparison of field names.
using platform::EqualFold;

class Headers {
  struct Entry;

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
  // Adds the fields of `lines`, field lines already checked: each
  // `name ":" value` with a token for a name, ending in LF or CRLF (the
  // last may lack it), none folded. Only the view is kept, as AddBorrowed
  // keeps one (or, with `copy`, one copy of the whole text); each lookup
  // scans them. A value is read trimmed of spaces and tabs.
  void AddLines(std::string_view lines, bool copy = false);
  void Del(std::string_view name);

  // The fields in order, as HeaderField values:
  //   for (const HeaderField& field : headers.fields()) ...
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = HeaderField;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = HeaderField;

    Iterator() = default;
    HeaderField operator*() const { return field_; }
    Iterator& operator++();
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return entry_ == other.entry_ && at_ == other.at_; }

   private:
    friend class Headers;
    Iterator(const Headers* list, size_t entry) : list_(list), entry_(entry) {}
    // Settles on the field at (entry_, at_) or the next one shown.
    void Settle();

    const Headers* list_ = nullptr;
    size_t entry_ = 0;
    size_t next_ = 0;  // within a run of lines: where the field after this one starts
    size_t at_ = 0;    // within a run of lines: where this field starts
    HeaderField field_;
  };
  struct Range {
    Iterator first;
    Iterator last;
    Iterator begin() const { return first; }
    Iterator end() const { return last; }
  };
  Range fields() const;
  bool empty() const {
    const auto all = fields();
    return all.begin() == all.end();
  }

 private:
  struct Entry {
    std::string_view name;   // "" for a run of lines
    std::string_view value;  // a run of lines: the lines
    bool lines = false;
    bool owned = false;  // the texts live in `blocks_`
  };

  // A copy of `text` that stays where it is for the life of the list.
  std::string_view Keep(std::string_view text);
  void CopyFrom(const Headers& other);
  // Whether Del or Set has removed the fields of runs of lines named `name`.
  bool Hidden(std::string_view name) const;
  void Hide(std::string_view name);

  std::vector<Entry> entries_;
  // Names whose fields in runs of lines no longer count (owned copies).
  std::vector<std::string_view> hidden_;
  // Owned texts, packed into blocks that never move, so views into them
  // stay valid when the list is moved; a replaced text is kept until the
  // list goes. A reply's few fields take one allocation, not two each.
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t blockUsed_ = 0;
  size_t blockSize_ = 0;
};

}  // namespace platform::http
