#include "platform/http/request_head.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/base/trim.h"
#include "platform/http/content_length.h"
#include "platform/http/request_target.h"
#include "platform/http/token.h"

namespace platform::http {

namespace {

// Fields indexed one by one; an ordinary request has fewer, and those past
// them are found by scanning their lines.
constexpr size_t kIndexedFields = 32;

constexpr std::string_view kInvalidHeaderName = "invalid header name";
constexpr std::string_view kInvalidHeaderValue = "invalid header value";

// field-value: VCHAR, obs-text, SP and HTAB (RFC 9110 section 5.5).
bool IsFieldValue(std::string_view text) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// Optional white space around a field value (RFC 9110 section 5.6.3).
constexpr std::string_view kOptionalWhiteSpace = " \t";

// A line of `data` from `pos`: its text without the line end, and the offset
// after the line end; nothing when the line end has not arrived.
struct Line {
  std::string_view text;
  size_t next = 0;
};

std::optional<Line> NextLine(std::string_view data, size_t pos) {
  const void* found = std::memchr(data.data() + pos, '\n', data.size() - pos);
  if (found == nullptr) return std::nullopt;
  const size_t lf = static_cast<size_t>(static_cast<const char*>(found) - data.data());
  size_t end = lf;
  if (end > pos && data[end - 1] == '\r') --end;
  return Line{data.substr(pos, end - pos), lf + 1};
}

// request-line = method SP request-target SP HTTP-version (RFC 9112 section 3).
bool ParseRequestLine(std::string_view line, RequestHead& head) {
  const size_t firstSpace = line.find(' ');
  if (firstSpace == std::string_view::npos) return false;
  const std::string_view method = line.substr(0, firstSpace);
  const size_t secondSpace = line.find(' ', firstSpace + 1);
  if (secondSpace == std::string_view::npos) return false;
  const std::string_view target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  const std::string_view version = line.substr(secondSpace + 1);
  if (!IsToken(method) || target.empty()) return false;
  for (char ch : target) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7f) return false;
  }
  // HTTP-version = "HTTP/" DIGIT "." DIGIT
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.') return false;
  const char major = version[5];
  const char minor = version[7];
  if (major < '0' || major > '9' || minor < '0' || minor > '9') return false;
  head.method = method;
  head.target = target;
  head.versionMajor = major - '0';
  head.versionMinor = minor - '0';
  return true;
}

HeadParse Bad(std::string_view reason = {}) {
  HeadParse parse;
  parse.state = ParseState::kBad;
  parse.failure = RequestFailure{400, reason};
  return parse;
}

// Characters of a Host value: those of a reg-name, an IP literal and a port
// (RFC 3986 section 3.2.2), which are an authority's without its userinfo's '@'.
bool IsHostChar(char c) { return c != '@' && IsAuthorityChar(c); }

bool ValidHost(std::string_view host) {
  for (char c : host) {
    if (!IsHostChar(c)) return false;
  }
  return true;
}

bool ConnectionHas(const Headers& headers, std::string_view token) {
  for (std::string_view value : headers.Values("Connection")) {
    if (HasToken(value, token)) return true;
  }
  return false;
}

HeadCheck Failed(int status, std::string_view reason = {}) {
  HeadCheck check;
  check.failure = RequestFailure{status, reason};
  return check;
}

// Decides how the body is framed (RFC 9112 section 6.3). False, with
// `check` holding the failure, when the framing fields cannot be used.
bool DecideFraming(Headers& headers, bool http11, HeadCheck& check) {
  const std::vector<std::string_view> codings = headers.Values("Transfer-Encoding");
  if (!codings.empty()) {
    if (http11) {
      if (codings.size() != 1 || !EqualFold(codings[0], "chunked")) {
        check = Failed(501, "Unsupported transfer encoding");
        return false;
      }
      check.framing = BodyFraming::kChunked;
      // Transfer-Encoding overrides Content-Length, and a message with both
      // may be an attempt at request smuggling (RFC 9112 section 6.3).
      if (headers.Has("Content-Length")) {
        headers.Del("Content-Length");
        check.wantsClose = true;
      }
    } else {
      // An HTTP/1.0 recipient treats a Transfer-Encoding as faulty framing
      // (RFC 9112 section 6.1): serve by Content-Length, then close.
      check.wantsClose = true;
    }
  }
  if (check.framing == BodyFraming::kChunked) return true;
  const std::vector<std::string_view> lengths = headers.Values("Content-Length");
  if (lengths.empty()) return true;
  // Repeated Content-Length fields must agree.
  const bool agree =
      std::all_of(lengths.begin(), lengths.end(), [&](std::string_view other) { return other == lengths[0]; });
  const std::optional<int64_t> length = ParseContentLength(lengths[0]);
  if (!length || !agree) {
    check = Failed(400);
    return false;
  }
  check.contentLength = *length;
  check.framing = *length > 0 ? BodyFraming::kLength : BodyFraming::kNone;
  return true;
}

// Reads Expect and Connection, which come after the framing: 100-continue
// only makes sense for a request with a body.
void ReadExpectAndConnection(const Headers& headers, bool http11, HeadCheck& check) {
  const std::optional<std::string_view> expect = headers.Get("Expect");
  if (expect && HasToken(*expect, "100-continue")) {
    check.expectContinue = http11 && check.framing != BodyFraming::kNone;
  } else if (expect && !expect->empty()) {
    check.expectationFailed = true;
  }

  if (http11) {
    if (ConnectionHas(headers, "close")) check.wantsClose = true;
  } else {
    check.http10KeepAlive = ConnectionHas(headers, "keep-alive");
  }
}

}  // namespace

size_t LeadingEmptyLines(std::string_view data) {
  size_t pos = 0;
  while (true) {
    if (data.substr(pos, 1) == "\n") {
      pos += 1;
    } else if (data.substr(pos, 2) == "\r\n") {
      pos += 2;
    } else {
      return pos;
    }
  }
}

HeadParse ParseRequestHead(std::string_view data) {
  // A server ignores empty lines before the request line (RFC 9112 section 2.2).
  size_t pos = LeadingEmptyLines(data);
  HeadParse parse;
  const std::optional<Line> requestLine = NextLine(data, pos);
  if (!requestLine) return parse;
  if (!ParseRequestLine(requestLine->text, parse.head)) return Bad();
  pos = requestLine->next;
  Headers& headers = parse.head.headers;
  // The field being read is kept aside until the next line shows that it is
  // not continued by a folded line. A folded value is joined in `folded`.
  std::optional<HeaderField> field;
  size_t fieldStart = 0;  // where its line starts
  std::string folded;
  bool isFolded = false;
  // Past the first kIndexedFields fields, the field lines are handed over
  // whole (from `linesStart`), unindexed. Should one of them be folded, they
  // are rewritten without folds into `unfolded` from there on.
  size_t started = 0;
  size_t linesStart = std::string_view::npos;
  std::string unfolded;
  bool linesFolded = false;
  while (true) {
    const size_t lineStart = pos;
    const std::optional<Line> line = NextLine(data, pos);
    if (!line) return HeadParse{};
    pos = line->next;
    const std::string_view text = line->text;
    if (!text.empty() && IsSpaceOrTab(text[0])) {
      if (!field) return Bad();
      const std::string_view more = Trim(text, kOptionalWhiteSpace);
      if (!IsFieldValue(more)) return Bad(kInvalidHeaderValue);
      if (!more.empty()) {
        if (!isFolded) folded.assign(field->value);
        isFolded = true;
        if (!folded.empty()) folded.push_back(' ');
        folded.append(more);
      }
      if (fieldStart >= linesStart && !linesFolded) {
        unfolded.assign(data.substr(linesStart, fieldStart - linesStart));
        linesFolded = true;
      }
      continue;
    }
    if (field && fieldStart < linesStart) {
      if (isFolded) {
        headers.Add(field->name, folded);
      } else {
        headers.AddBorrowed(field->name, field->value);
      }
    } else if (field && linesFolded) {
      unfolded.append(field->name).append(":").append(isFolded ? std::string_view(folded) : field->value);
      unfolded.push_back('\n');
    }
    field.reset();
    isFolded = false;
    if (text.empty()) {
      if (linesFolded) {
        headers.AddLines(unfolded, true);
      } else if (linesStart != std::string_view::npos) {
        headers.AddLines(data.substr(linesStart, lineStart - linesStart));
      }
      break;
    }
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return Bad();
    const std::string_view name = text.substr(0, colon);
    const std::string_view value = Trim(text.substr(colon + 1), kOptionalWhiteSpace);
    if (!IsToken(name)) return Bad(kInvalidHeaderName);
    if (!IsFieldValue(value)) return Bad(kInvalidHeaderValue);
    field = HeaderField{name, value};
    fieldStart = lineStart;
    if (started++ == kIndexedFields) linesStart = lineStart;
  }
  parse.state = ParseState::kComplete;
  parse.consumed = pos;
  return parse;
}

size_t FindHeadEnd(std::string_view data, size_t scanned) {
  // The head ends with "\n\n" or "\n\r\n"; one that ends beyond `scanned`
  // starts at most two bytes before it.
  size_t pos = scanned >= 2 ? scanned - 2 : 0;
  while (pos < data.size()) {
    const void* found = std::memchr(data.data() + pos, '\n', data.size() - pos);
    if (found == nullptr) return std::string_view::npos;
    const size_t lf = static_cast<size_t>(static_cast<const char*>(found) - data.data());
    if (lf + 1 < data.size() && data[lf + 1] == '\n') return lf + 2;
    if (lf + 2 < data.size() && data[lf + 1] == '\r' && data[lf + 2] == '\n') return lf + 3;
    pos = lf + 1;
  }
  return std::string_view::npos;
}

HeadCheck CheckRequestHead(RequestHead& head) {
  if (head.versionMajor != 1) return Failed(505, "unsupported protocol version");
  std::optional<RequestTarget> target = ParseRequestTarget(head.method, head.target);
  if (!target) return Failed(400);

  Headers& headers = head.headers;
  const bool http11 = head.versionMinor >= 1;
  const std::vector<std::string_view> hosts = headers.Values("Host");
  if (hosts.empty() && http11 && head.method != "CONNECT") return Failed(400, "missing required Host header");
  if (hosts.size() > 1) return Failed(400);
  if (hosts.size() == 1 && !ValidHost(hosts[0])) return Failed(400, "malformed Host header");

  HeadCheck check;
  check.target = std::move(*target);
  if (!DecideFraming(headers, http11, check)) return check;
  ReadExpectAndConnection(headers, http11, check);
  return check;
}

}  // namespace platform::http
