#include "platform/http/request_head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/http/guarded_bytes.h"

namespace platform::http {
namespace {

using testing::GuardedBytes;

std::string Fields(const Headers& headers) {
  std::string text;
  for (const HeaderField& field : headers.fields()) {
    text.append(field.name).append("=").append(field.value).append(";");
  }
  return text;
}

// The guarded mapping is gone when this returns, so a result that still pointed into the input
// would fault when the caller compares it, just as a read past the end faults during parsing.
HeadParse ParseGuarded(std::string_view bytes) {
  GuardedBytes guarded(bytes);
  return ParseRequestHead(guarded.view());
}

// A parse whose texts are read after it: they are views into the parsed
// bytes, which must outlive them.
struct KeptParse {
  explicit KeptParse(std::string_view bytes) : guarded(bytes), parse(ParseRequestHead(guarded.view())) {}
  GuardedBytes guarded;
  HeadParse parse;
};

struct ParseCase {
  const char* description;
  std::string head;
  ParseState state;              // kComplete or kBad
  std::string requestLine = "";  // "METHOD TARGET major.minor" when complete
  std::string fields = "";       // "name=value;" per field when complete
  std::string_view reason = "";  // kBad: always status 400
};

// `count` fields "F<i>: <i>" ending in `end`, as a head's text and as
// "name=value;" per field.
std::pair<std::string, std::string> ManyFields(int count, std::string_view end) {
  std::pair<std::string, std::string> made;
  for (int i = 0; i < count; ++i) {
    made.first.append("F" + std::to_string(i) + ": " + std::to_string(i)).append(end);
    made.second.append("F" + std::to_string(i) + "=" + std::to_string(i) + ";");
  }
  return made;
}

const std::vector<ParseCase>& ParseCases() {
  const auto [many, manyFields] = ManyFields(100, "\r\n");
  const auto [manyLf, manyLfFields] = ManyFields(40, "\n");
  static const std::vector<ParseCase> cases = {
      // Past the fields indexed one by one, the rest are read from their
      // lines: the same fields in the same order, folds joined.
      {"a hundred fields", "GET / HTTP/1.1\r\n" + many + "\r\n", ParseState::kComplete, "GET / 1.1", manyFields},
      {"forty fields, lone LF line ends", "GET / HTTP/1.1\n" + manyLf + "\n", ParseState::kComplete, "GET / 1.1",
       manyLfFields},
      {"a folded field past the indexed ones",
       "GET / HTTP/1.1\r\n" + many + "X:  a\t\r\n  b \r\nY:\r\n\tc\r\nZ: \r\n \r\nW: w\n\r\n", ParseState::kComplete,
       "GET / 1.1", manyFields + "X=a b;Y=c;Z=;W=w;"},
      {"a bad field past the indexed ones", "GET / HTTP/1.1\r\n" + many + "A@b: a\r\n\r\n", ParseState::kBad, "", "",
       "invalid header name"},
      {"simple", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", ParseState::kComplete, "GET / 1.1", "Host=a;"},
      {"no fields", "GET /x HTTP/1.0\r\n\r\n", ParseState::kComplete, "GET /x 1.0", ""},
      {"lone LF line ends", "GET / HTTP/1.1\nHost: a\n\n", ParseState::kComplete, "GET / 1.1", "Host=a;"},
      {"leading empty lines skipped", "\r\n\nGET / HTTP/1.1\r\n\r\n", ParseState::kComplete, "GET / 1.1", ""},
      {"value spaces trimmed, inner kept", "GET / HTTP/1.1\r\nX:  \t a  b \t\r\nY:\r\n\r\n", ParseState::kComplete,
       "GET / 1.1", "X=a  b;Y=;"},
      {"order and repeats kept", "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\na: 3\r\n\r\n", ParseState::kComplete, "GET / 1.1",
       "A=1;B=2;a=3;"},
      {"folded value joined with one space", "GET / HTTP/1.1\r\nX: a\r\n  b\r\n\tc\r\nY: d\r\n\r\n",
       ParseState::kComplete, "GET / 1.1", "X=a b c;Y=d;"},
      {"long folded value", "GET / HTTP/1.1\r\nX: a\r\n " + std::string(5000, 'f') + "\r\n\r\n", ParseState::kComplete,
       "GET / 1.1", "X=a " + std::string(5000, 'f') + ";"},
      {"one 70000-byte field", "GET / HTTP/1.1\r\nX: " + std::string(70000, 'v') + "\r\n\r\n", ParseState::kComplete,
       "GET / 1.1", "X=" + std::string(70000, 'v') + ";"},
      {"obs-text in a value", "GET / HTTP/1.1\r\nX: caf\xc3\xa9\xff\r\n\r\n", ParseState::kComplete, "GET / 1.1",
       "X=caf\xc3\xa9\xff;"},
      {"lower-case method kept", "get /a?b HTTP/1.1\r\n\r\n", ParseState::kComplete, "get /a?b 1.1", ""},
      {"other versions parse", "GET / HTTP/2.0\r\n\r\n", ParseState::kComplete, "GET / 2.0", ""},
      {"raw high bytes in target", "GET /\xe2\x82\xac HTTP/1.1\r\n\r\n", ParseState::kComplete, "GET /\xe2\x82\xac 1.1",
       ""},
      {"no version", "GET /\r\n\r\n", ParseState::kBad},
      {"double space", "GET  / HTTP/1.1\r\n\r\n", ParseState::kBad},
      {"trailing space", "GET / HTTP/1.1 \r\n\r\n", ParseState::kBad},
      {"lower-case protocol", "GET / http/1.1\r\n\r\n", ParseState::kBad},
      {"two-digit minor", "GET / HTTP/1.10\r\n\r\n", ParseState::kBad},
      {"no minor", "GET / HTTP/1\r\n\r\n", ParseState::kBad},
      {"method not a token", "G(T / HTTP/1.1\r\n\r\n", ParseState::kBad},
      {"control byte in target", std::string("GET /a\x01 HTTP/1.1\r\n\r\n"), ParseState::kBad},
      {"bare CR in request line", "GET /\r HTTP/1.1\r\n\r\n", ParseState::kBad},
      {"field without colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", ParseState::kBad},
      {"fold before any field", "GET / HTTP/1.1\r\n x: y\r\n\r\n", ParseState::kBad},
      {"space before colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", ParseState::kBad, "", "", "invalid header name"},
      {"empty name", "GET / HTTP/1.1\r\n: a\r\n\r\n", ParseState::kBad, "", "", "invalid header name"},
      {"separator in name", "GET / HTTP/1.1\r\nA@b: a\r\n\r\n", ParseState::kBad, "", "", "invalid header name"},
      {"NUL in value", std::string("GET / HTTP/1.1\r\nX: a\0b\r\n\r\n", 26), ParseState::kBad, "", "",
       "invalid header value"},
      {"bare CR in value", "GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", ParseState::kBad, "", "", "invalid header value"},
      {"DEL in folded value", "GET / HTTP/1.1\r\nX: a\r\n b\x7f\r\n\r\n", ParseState::kBad, "", "",
       "invalid header value"},
  };
  return cases;
}

TEST(RequestHeadTest, ParsesHeadsWholeAndAtEverySplit) {
  for (const ParseCase& c : ParseCases()) {
    SCOPED_TRACE(c.description);
    const KeptParse kept(c.head);
    const HeadParse& whole = kept.parse;
    ASSERT_EQ(whole.state, c.state);
    if (c.state == ParseState::kComplete) {
      const RequestHead& head = whole.head;
      EXPECT_EQ(std::string(head.method) + " " + std::string(head.target) + " " + std::to_string(head.versionMajor) +
                    "." + std::to_string(head.versionMinor),
                c.requestLine);
      EXPECT_EQ(Fields(head.headers), c.fields);
      EXPECT_EQ(whole.consumed, c.head.size());
      // Bytes after the head (a body, the next request) are left alone.
      EXPECT_EQ(ParseGuarded(c.head + "POST / HTTP/1.1\r\n\r\n").consumed, c.head.size());
    } else {
      EXPECT_EQ(whole.failure.status, 400);
      EXPECT_EQ(whole.failure.reason, c.reason);
    }
    // Every prefix is incomplete, or already shows the same fault. Long heads
    // are split at every byte near their ends and sparsely in between.
    for (size_t split = 0; split < c.head.size(); split += (split < 512 || c.head.size() - split < 512) ? 1 : 97) {
      const HeadParse prefix = ParseGuarded(std::string_view(c.head).substr(0, split));
      if (prefix.state == ParseState::kBad && c.state == ParseState::kBad) {
        EXPECT_EQ(prefix.failure.reason, c.reason) << "split at " << split;
      } else {
        EXPECT_EQ(prefix.state, ParseState::kIncomplete) << "split at " << split;
      }
    }
  }
}

TEST(RequestHeadTest, FindsTheEndOfAHeadArrivingInPieces) {
  for (const ParseCase& c : ParseCases()) {
    SCOPED_TRACE(c.description);
    // FindHeadEnd looks for the empty line that closes a head, so those in front are taken off
    // first; one head in the table starts with two of them.
    std::string_view head = c.head;
    while (!head.empty() && (head[0] == '\r' || head[0] == '\n')) head.remove_prefix(1);
    // Searched from 0, the end is the offset just past the closing empty line, here the size of
    // the whole text. Bad heads are included: finding the end does not depend on the head being
    // valid.
    const size_t expected = FindHeadEnd(head, 0);
    ASSERT_EQ(expected, head.size());
    // Fed one byte more at a time, the end is found exactly when it arrives.
    size_t scanned = 0;
    // Steps of 97 are taken only with 512 or more bytes left, and single steps after that, so the
    // loop lands exactly on head.size() and the final check does run.
    for (size_t size = 1; size <= head.size(); size += (size < 512 || head.size() - size < 512) ? 1 : 97) {
      GuardedBytes guarded(head.substr(0, size));
      // `scanned` is the size already searched in the last round. The closing line end may
      // straddle it: with "\r\n\r" seen before and only "\n" new, the search must still take the
      // earlier bytes into account.
      const size_t end = FindHeadEnd(guarded.view(), scanned);
      if (size < head.size()) {
        ASSERT_EQ(end, std::string_view::npos) << "size " << size;
      } else {
        EXPECT_EQ(end, head.size());
      }
      scanned = size;
    }
  }
}

TEST(RequestHeadTest, CountsTheEmptyLinesBeforeARequestLine) {
  struct Case {
    std::string_view data;
    size_t skipped;
  };
  const Case cases[] = {
      {"", 0},       {"GET / HTTP/1.1\r\n", 0}, {"\r\n\n\r\nGET", 5},  // CRLF and lone LF mixed
      {"\r\n\r", 2},                                                   // a CR whose LF has not arrived
      {"\rGET", 0},                                                    // a lone CR is no line end
  };
  for (const Case& c : cases) EXPECT_EQ(LeadingEmptyLines(c.data), c.skipped) << '"' << c.data << '"';
}

// The defaults describe an accepted request without a body and without a wish about the
// connection, so a case spells out only what differs. For a refused case nothing after the reason
// is compared.
struct CheckCase {
  const char* description;
  std::string head;
  int status = 0;  // 0: no failure
  std::string_view reason = "";
  BodyFraming framing = BodyFraming::kNone;
  int64_t length = 0;
  bool expectContinue = false;
  bool expectationFailed = false;
  bool wantsClose = false;
  bool keepAlive10 = false;
};

TEST(RequestHeadTest, ChecksHostFramingExpectAndVersion) {
  const BodyFraming none = BodyFraming::kNone;
  const BodyFraming length = BodyFraming::kLength;
  const BodyFraming chunked = BodyFraming::kChunked;
  const std::string filler = ManyFields(40, "\r\n").first;  // past the fields indexed one by one
  const CheckCase cases[] = {
      {"Host past the indexed fields", "GET / HTTP/1.1\r\n" + filler + "Host: a\r\n\r\n"},
      {"a second Host past them", "GET / HTTP/1.1\r\nHost: a\r\n" + filler + "host: a\r\n\r\n", 400},
      {"chunked beats Content-Length past them, then close",
       "POST / HTTP/1.1\r\nHost: a\r\n" + filler + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 0, "",
       chunked, 0, false, false, true},
      {"Content-Length on both sides of them",
       "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n" + filler + "Content-Length: 4\r\n\r\n", 400},
      {"Connection: close past them", "GET / HTTP/1.1\r\nHost: a\r\n" + filler + "Connection: close\r\n\r\n", 0, "",
       none, 0, false, false, true},
      {"plain GET", "GET / HTTP/1.1\r\nHost: a\r\n\r\n"},
      {"HTTP/1.0 needs no Host", "GET / HTTP/1.0\r\n\r\n"},
      {"CONNECT needs no Host", "CONNECT h:443 HTTP/1.1\r\n\r\n"},
      {"empty Host is allowed", "GET / HTTP/1.1\r\nHost:\r\n\r\n"},
      {"Host with port and IPv6", "GET / HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n"},
      {"missing Host", "GET / HTTP/1.1\r\n\r\n", 400, "missing required Host header"},
      {"missing Host, absolute-form", "GET http://a/ HTTP/1.1\r\n\r\n", 400, "missing required Host header"},
      {"two Host fields", "GET / HTTP/1.1\r\nHost: a\r\nHost: a\r\n\r\n", 400},
      {"Host with a slash", "GET / HTTP/1.1\r\nHost: a/b\r\n\r\n", 400, "malformed Host header"},
      {"Host with a space, HTTP/1.0", "GET / HTTP/1.0\r\nHost: a b\r\n\r\n", 400, "malformed Host header"},
      {"HTTP/2.0", "GET / HTTP/2.0\r\nHost: a\r\n\r\n", 505, "unsupported protocol version"},
      {"HTTP/0.9", "GET / HTTP/0.9\r\n\r\n", 505, "unsupported protocol version"},
      {"HTTP/1.2 is HTTP/1.x", "GET / HTTP/1.2\r\nHost: a\r\n\r\n"},
      {"bad escape in target", "GET /%4 HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"relative target", "GET a/b HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"Content-Length", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 12\r\n\r\n", 0, "", length, 12},
      {"Content-Length 0", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n", 0, "", none},
      {"same Content-Length twice", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\n", 0,
       "", length, 3},
      {"differing Content-Lengths", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n",
       400},
      {"Content-Length list", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 3, 3\r\n\r\n", 400},
      {"signed Content-Length", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: +3\r\n\r\n", 400},
      {"empty Content-Length", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length:\r\n\r\n", 400},
      {"huge Content-Length", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 99999999999999999999\r\n\r\n", 400},
      {"chunked", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n", 0, "", chunked},
      {"CHUNKED in any case", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: ChUnKeD\r\n\r\n", 0, "", chunked},
      {"chunked beats Content-Length, then close",
       "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 0, "", chunked, 0,
       false, false, true},
      {"gzip", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\n", 501, "Unsupported transfer encoding"},
      {"gzip, chunked", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 501,
       "Unsupported transfer encoding"},
      {"two codings fields",
       "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", 501,
       "Unsupported transfer encoding"},
      {"HTTP/1.0 coding: framed by length, then close",
       "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n", 0, "", length, 2, false, false,
       true},
      {"100-continue with a body", "PUT / HTTP/1.1\r\nHost: a\r\nExpect: 100-Continue\r\nContent-Length: 1\r\n\r\n", 0,
       "", length, 1, true},
      {"100-continue without a body", "PUT / HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\n\r\n"},
      {"100-continue from HTTP/1.0", "PUT / HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 1\r\n\r\n", 0, "",
       length, 1},
      {"other expectation", "PUT / HTTP/1.1\r\nHost: a\r\nExpect: 200-ok\r\n\r\n", 0, "", none, 0, false, true},
      {"Connection: close", "GET / HTTP/1.1\r\nHost: a\r\nConnection: foo, Close\r\n\r\n", 0, "", none, 0, false, false,
       true},
      {"HTTP/1.0 keep-alive", "GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", 0, "", none, 0, false, false, false,
       true},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.description);
    HeadParse parse = ParseRequestHead(c.head);
    ASSERT_EQ(parse.state, ParseState::kComplete);
    const HeadCheck check = CheckRequestHead(parse.head);
    if (c.status != 0) {
      ASSERT_TRUE(check.failure);
      EXPECT_EQ(check.failure->status, c.status);
      EXPECT_EQ(check.failure->reason, c.reason);
      continue;
    }
    ASSERT_FALSE(check.failure);
    EXPECT_EQ(check.framing, c.framing);
    EXPECT_EQ(check.contentLength, c.length);
    EXPECT_EQ(check.expectContinue, c.expectContinue);
    EXPECT_EQ(check.expectationFailed, c.expectationFailed);
    EXPECT_EQ(check.wantsClose, c.wantsClose);
    EXPECT_EQ(check.http10KeepAlive, c.keepAlive10);
    if (c.framing == chunked) {
      EXPECT_FALSE(parse.head.headers.Has("Content-Length"));
    }
  }
}

}  // namespace
}  // namespace platform::http
