#include "platform/fileserver/preconditions.h"

#include "platform/base/trim.h"
#include "platform/http/http_date.h"

namespace platform::fileserver {

namespace {

using platform::http::Headers;

using platform::Trim;

// Space around list elements and entity tags is allowed and dropped.
constexpr std::string_view kWhiteSpace = " \t\r\n";

// The header's first value; empty when absent.
std::string_view Value(const Headers& headers, std::string_view name) { return headers.Get(name).value_or(""); }

bool IsGetOrHead(std::string_view method) { return method == "GET" || method == "HEAD"; }

// Reads a list header from the left: true when a "*" element comes before
// the first element that is neither "*" nor a well-formed entity tag. An
// element ends at a comma or the end of the value, so "*x" and "\"a\"*" are
// malformed. Tags themselves never match, since none is ever generated.
bool ListHasWildcard(std::string_view list) {
  // For "\"a\", *" the first pass scans the tag and leaves ", *", the next drops the comma, and
  // the third finds the wildcard. For "\"a\" \"b\"" the missing comma ends the scan with false.
  for (;;) {
    list = Trim(list, kWhiteSpace);
    if (list.empty()) return false;
    if (list.front() == ',') {
      list.remove_prefix(1);
      continue;
    }
    const bool wildcard = list.front() == '*';
    std::string_view rest = list.substr(1);
    if (!wildcard && ScanEntityTag(list, rest).empty()) return false;
    rest = Trim(rest, kWhiteSpace);
    if (!rest.empty() && rest.front() != ',') return false;
    if (wildcard) return true;
    list = rest;
  }
}

// "not later than" in whole seconds.
Condition NotLaterThan(std::string_view dateText, ModTime modified, Condition ifNotLater, Condition otherwise) {
  // A missing or unreadable date, or a file without a usable time, makes the header count as not
  // sent.
  if (dateText.empty() || modified.Absent()) return Condition::None;
  const auto date = platform::http::ParseHttpDate(dateText);
  if (!date) return Condition::None;
  // The nanoseconds are left out because an HTTP date has none; a file changed at 100.7 s still
  // counts as not later than 100.
  return modified.seconds <= static_cast<int64_t>(*date) ? ifNotLater : otherwise;
}

}  // namespace

std::string_view ScanEntityTag(std::string_view text, std::string_view& rest) {
  text = Trim(text, kWhiteSpace);
  const size_t start = text.substr(0, 2) == "W/" ? 2 : 0;
  // Two characters are the least a tag needs, its opening and closing quotes. The subtraction
  // cannot wrap, as start is 2 only when "W/" was found.
  if (text.size() - start < 2 || text[start] != '"') return {};
  for (size_t i = start + 1; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"') {
      // For "W/\"a\", x" the closing quote is at 4, so the tag is "W/\"a\"" and rest is ", x". On
      // failure rest is left as it was.
      rest = text.substr(i + 1);
      return text.substr(0, i + 1);
    }
    if (!(c == 0x21 || (c >= 0x23 && c <= 0x7E) || c >= 0x80)) return {};
  }
  return {};
}

Condition CheckIfMatch(const Headers& headers) {
  const std::string_view value = Value(headers, "If-Match");
  if (value.empty()) return Condition::None;
  // A list of tags without "*" is False, which becomes a 412.
  return ListHasWildcard(value) ? Condition::True : Condition::False;
}

Condition CheckIfUnmodifiedSince(const Headers& headers, ModTime modified) {
  return NotLaterThan(Value(headers, "If-Unmodified-Since"), modified, Condition::True, Condition::False);
}

Condition CheckIfNoneMatch(const Headers& headers) {
  const std::string_view value = Value(headers, "If-None-Match");
  if (value.empty()) return Condition::None;
  return ListHasWildcard(value) ? Condition::False : Condition::True;
}

Condition CheckIfModifiedSince(std::string_view method, const Headers& headers, ModTime modified) {
  if (!IsGetOrHead(method)) return Condition::None;
  return NotLaterThan(Value(headers, "If-Modified-Since"), modified, Condition::False, Condition::True);
}

Condition CheckIfRange(std::string_view method, const Headers& headers, ModTime modified) {
  if (!IsGetOrHead(method)) return Condition::None;
  const std::string_view value = Value(headers, "If-Range");
  if (value.empty()) return Condition::None;
  std::string_view rest;
  if (!ScanEntityTag(value, rest).empty()) return Condition::False;  // no tag can match
  if (modified.IsZero()) return Condition::False;
  const auto date = platform::http::ParseHttpDate(value);
  if (!date) return Condition::False;
  // This needs equality, unlike the other date checks: a file older than the date is also a
  // different version, and its bytes must not be joined to the client's partial copy.
  return static_cast<int64_t>(*date) == modified.seconds ? Condition::True : Condition::False;
}

PreconditionResult EvaluatePreconditions(std::string_view method, const Headers& headers, ModTime modified) {
  Condition match = CheckIfMatch(headers);
  if (match == Condition::None) match = CheckIfUnmodifiedSince(headers, modified);
  if (match == Condition::False) return {Verdict::PreconditionFailed, {}};

  switch (CheckIfNoneMatch(headers)) {
    case Condition::False: return {IsGetOrHead(method) ? Verdict::NotModified : Verdict::PreconditionFailed, {}};
    case Condition::None:
      if (CheckIfModifiedSince(method, headers, modified) == Condition::False) return {Verdict::NotModified, {}};
      break;
    case Condition::True: break;
  }

  std::string_view range = Value(headers, "Range");
  if (!range.empty() && CheckIfRange(method, headers, modified) == Condition::False) range = {};
  return {Verdict::Proceed, range};
}

}  // namespace platform::fileserver
