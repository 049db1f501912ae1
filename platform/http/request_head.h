// Reading an HTTP/1.x request head (RFC 9112 sections 2 to 5) and deciding
// how the request's body is framed (RFC 9112 section 6).
//
// Both steps are pure functions over bytes already received; the connection
// does the reading:
//
//   HeadParse parse = ParseRequestHead(received);
//   if (parse.state == ParseState::kIncomplete) { read more; try again }
//   if (parse.state == ParseState::kBad) { answer parse.failure; close }
//   HeadCheck check = CheckRequestHead(parse.head);
//   if (check.failure) { answer *check.failure; close }
//
// Lines may end in CRLF or a lone LF (RFC 9112 section 2.2); empty lines
// before the request line are skipped. A field line that starts with a space
// or tab continues the previous field's value (obsolete line folding, RFC 9112
// section 5.2) and is joined to it with one space.
//
// Lifetime: a parsed head copies nothing. Its method, target and field texts
// are views into the bytes given to ParseRequestHead (a folded value, the one
// text that is not in the input as it will be read, is the head's own copy),
// so those bytes must stay in place, unchanged, for as long as the head or a
// Request made from it is used. The connection keeps them in its input buffer
// until the request has been answered (InputBuffer::Pin).
//
// Memory: past its first fields, a head's field lines are kept as one view
// and scanned on lookup (Headers::AddLines), so a parsed head costs a
// bounded index however many fields it has; should one of those lines be
// folded, the head keeps one copy of them, joined, which is never longer
// than the lines were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/headers.h"
#include "platform/http/request_target.h"

namespace platform::http {

// The longest request head the server reads: request line and fields, with
// their line ends and the empty line that ends them.
inline constexpr size_t kMaxRequestHeadBytes = 1048576 + 4096;

// Why a request cannot be served: its reply status and, maybe, a reason.
struct RequestFailure {
  int status = 400;
  std::string_view reason;  // "" for none; otherwise a static text
};

struct RequestHead {
  std::string_view method;  // a view into the parsed bytes
  std::string_view target;  // a view into the parsed bytes
  int versionMajor = 1;
  int versionMinor = 1;
  Headers headers;  // borrowed views; values trimmed of surrounding spaces and tabs
};

enum class ParseState { kComplete, kIncomplete, kBad };

struct HeadParse {
  ParseState state = ParseState::kIncomplete;
  size_t consumed = 0;     // kComplete: bytes up to and including the empty line
  RequestHead head;        // kComplete only
  RequestFailure failure;  // kBad only
};

// Parses the head at the start of `data`. kBad comes as soon as a complete
// line is wrong, so a prefix of a bad head gives kIncomplete or that same
// failure. The caller bounds `data` by kMaxRequestHeadBytes.
HeadParse ParseRequestHead(std::string_view data);

// The bytes of the empty lines ("\r\n" or "\n") at the start of `data`,
// which a server ignores before a request line (RFC 9112 section 2.2).
size_t LeadingEmptyLines(std::string_view data);

// The offset just past the empty line that ends the head at the start of
// `data`, or npos while it has not arrived. `scanned` is the size of `data`
// at a previous call that found nothing, so a head arriving in many pieces is
// scanned once. Leading empty lines must have been removed.
size_t FindHeadEnd(std::string_view data, size_t scanned);

enum class BodyFraming { kNone, kLength, kChunked };

struct HeadCheck {
  std::optional<RequestFailure> failure;  // answer it and close the connection
  RequestTarget target;
  BodyFraming framing = BodyFraming::kNone;
  int64_t contentLength = 0;       // kLength only
  bool expectContinue = false;     // send "100 Continue" before reading the body
  bool expectationFailed = false;  // an Expect other than 100-continue: answer 417
  bool wantsClose = false;         // the client asked to close, or the framing is doubtful
  bool http10KeepAlive = false;    // HTTP/1.0 with "Connection: keep-alive"
};

// Applies the version, target, Host, Transfer-Encoding, Content-Length,
// Expect and Connection rules to a parsed head. May remove a Content-Length
// that Transfer-Encoding overrides.
HeadCheck CheckRequestHead(RequestHead& head);

}  // namespace platform::http
