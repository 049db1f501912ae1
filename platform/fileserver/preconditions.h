// Conditional requests (RFC 9110 section 13) for a representation that has
// a modification time but never an entity tag.
//
// The conditions are evaluated in the order of RFC 9110 13.2.2:
//   If-Match, else If-Unmodified-Since  -> false: 412
//   If-None-Match, else If-Modified-Since (GET/HEAD only) -> false: 304 for
//     GET and HEAD, 412 for other methods (If-None-Match)
//   If-Range (GET/HEAD only) decides whether Range still applies.
// Since no entity tag is ever sent, no tag in a request matches: only "*"
// elements count in the lists, and an If-Range tag always fails. Dates are
// compared in whole seconds; an unreadable date counts as no header.
#pragma once

#include <cstdint>
#include <ctime>
#include <string_view>

#include "platform/http/headers.h"

namespace platform::fileserver {

// A file's modification time as the file system reports it.
struct ModTime {
  int64_t seconds = 0;  // since the Unix epoch, rounded down
  long nanoseconds = 0;

  // The zero time (0001-01-01 00:00:00 UTC).
  bool IsZero() const { return seconds == -62135596800 && nanoseconds == 0; }
  // The zero time or exactly the Unix epoch: no Last-Modified, no date
  // conditions.
  bool Absent() const { return IsZero() || (seconds == 0 && nanoseconds == 0); }
};

enum class Condition { None, True, False };

// Each header's verdict; an empty header value counts as no header.
Condition CheckIfMatch(const platform::http::Headers& headers);
Condition CheckIfUnmodifiedSince(const platform::http::Headers& headers, ModTime modified);
Condition CheckIfNoneMatch(const platform::http::Headers& headers);
Condition CheckIfModifiedSince(std::string_view method, const platform::http::Headers& headers, ModTime modified);
Condition CheckIfRange(std::string_view method, const platform::http::Headers& headers, ModTime modified);

enum class Verdict {
  Proceed,             // serve, applying `range` when it is not empty
  NotModified,         // 304
  PreconditionFailed,  // 412
};

struct PreconditionResult {
  Verdict verdict = Verdict::Proceed;
  std::string_view range;  // the Range value still to apply, empty for none
};

PreconditionResult EvaluatePreconditions(std::string_view method, const platform::http::Headers& headers,
                                         ModTime modified);

// The first entity tag at the start of `text` (after SP/TAB/CR/LF):
// optionally "W/", then a double-quoted run of tag characters. Empty when
// there is none; `rest` receives what follows it.
std::string_view ScanEntityTag(std::string_view text, std::string_view& rest);

}  // namespace platform::fileserver
