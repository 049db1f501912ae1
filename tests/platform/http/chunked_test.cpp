/*
 * Feeds chunked bodies to ChunkedDecoder in pieces and checks the decoded data, the way it ended
 * and how many bytes it took. One decoder lives across all pieces of a body, so a size line or a
 * CRLF may be cut at any point. The table test runs each body four times, whole and byte by byte,
 * with a roomy output and with one of a single byte, and expects the same outcome each time.
 */
#include "platform/http/chunked.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/platform/http/guarded_bytes.h"

namespace platform::http {
namespace {

enum class End { kDone, kBad, kMore };

// The consumed count runs over all pieces and so is also the offset of the next piece within the
// body.
struct Outcome {
  std::string data;
  End end = End::kMore;
  size_t consumed = 0;
};

// Feeds `body` in pieces of `piece` bytes (each before a guard page) into an
// output of `room` bytes at a time.
Outcome Decode(std::string_view body, size_t piece, size_t room) {
  ChunkedDecoder decoder;
  Outcome out;
  std::string buffer(room, '\0');
  while (out.consumed < body.size() && !decoder.done() && !decoder.bad()) {
    // The view below points into this object, which therefore has to live until the inner loop is
    // through with the piece.
    testing::GuardedBytes input(body.substr(out.consumed, piece));
    std::string_view rest = input.view();
    // One piece can need several steps when the output is smaller than its data: with room for one
    // byte, "abc" comes out in three parts.
    do {
      const ChunkedDecoder::Step step = decoder.Decode(rest, buffer);
      out.data.append(buffer.data(), step.produced);
      out.consumed += step.consumed;
      // A step may take less than it was offered; what is left goes into the next step.
      rest.remove_prefix(step.consumed);
      if (step.consumed == 0 && step.produced == 0) break;
    } while (!rest.empty() && !decoder.done() && !decoder.bad());
  }
  // kMore is what remains when the input ran out before the decoder reached the end or found an
  // error.
  out.end = decoder.done() ? End::kDone : decoder.bad() ? End::kBad : End::kMore;
  return out;
}

TEST(ChunkedDecoderTest, DecodesWholeAndByteByByte) {
  struct Case {
    const char* description;
    std::string body;
    End end;
    // Data decoded before an error still counts: a chunk of size 3 holding "abcd" yields "abc" and
    // then kBad.
    std::string data = "";
  };
  // The size limit is on the value and not on the digits: 8000000000000000 is 2^63, one too many,
  // while twenty digits that amount to 1 pass. The 5000-byte extension shows that the length of a
  // size line is limited as well.
  const Case cases[] = {
      {"empty body", "0\r\n\r\n", End::kDone},
      {"two chunks", "3\r\nabc\r\nA\r\n0123456789\r\n0\r\n\r\n", End::kDone, "abc0123456789"},
      {"upper and lower hex, leading zeros", "00a\r\n0123456789\r\n0000\r\n\r\n", End::kDone, "0123456789"},
      {"extensions skipped", "3;name=value;x\r\nabc\r\n0;last\r\n\r\n", End::kDone, "abc"},
      {"space before extension", "3 ;a\r\nabc\r\n0\r\n\r\n", End::kDone, "abc"},
      {"trailers dropped", "1\r\nx\r\n0\r\nA: b\r\nC: d\r\n\r\n", End::kDone, "x"},
      {"data may hold CRLF", "4\r\n\r\n\r\n\r\n0\r\n\r\n", End::kDone, "\r\n\r\n"},
      {"not yet ended", "3\r\nabc\r\n", End::kMore, "abc"},
      {"no size", "\r\nabc\r\n0\r\n\r\n", End::kBad},
      {"not hexadecimal", "g\r\n", End::kBad},
      {"negative", "-1\r\n", End::kBad},
      {"lone LF after size", "3\nabc\r\n0\r\n\r\n", End::kBad},
      {"lone LF after data", "3\r\nabc\n0\r\n\r\n", End::kBad, "abc"},
      {"data longer than its size", "3\r\nabcd\r\n0\r\n\r\n", End::kBad, "abc"},
      {"size beyond 2^63-1", "8000000000000000\r\n", End::kBad},
      {"many leading zeros", "00000000000000000001\r\nx\r\n0\r\n\r\n", End::kDone, "x"},
      {"control byte in extension", std::string("1;\x01\r\nx\r\n0\r\n\r\n"), End::kBad},
      {"control byte in trailer", std::string("0\r\nA: \x01\r\n\r\n"), End::kBad},
      {"overlong size line", "1;" + std::string(5000, 'e') + "\r\nx\r\n0\r\n\r\n", End::kBad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    for (size_t piece : {c.body.size(), size_t{1}}) {
      for (size_t room : {size_t{64}, size_t{1}}) {
        SCOPED_TRACE("piece " + std::to_string(piece) + ", room " + std::to_string(room));
        const Outcome out = Decode(c.body, piece, room);
        EXPECT_EQ(out.end, c.end);
        EXPECT_EQ(out.data, c.data);
        // The count is compared only for complete bodies; for the others the table does not fix
        // where decoding stops.
        if (c.end == End::kDone) {
          EXPECT_EQ(out.consumed, c.body.size());
        }
      }
    }
  }
}

TEST(ChunkedDecoderTest, StopsAtTheEndOfTheBody) {
  const std::string body = "2\r\nab\r\n0\r\n\r\n";
  // The body is 12 bytes and the request line after it 16, so all 28 arrive in one piece. Only 12
  // may be consumed, because the rest belongs to the next request on the connection.
  const Outcome out = Decode(body + "GET / HTTP/1.1\r\n", body.size() + 16, 64);
  EXPECT_EQ(out.end, End::kDone);
  EXPECT_EQ(out.consumed, body.size());
}

}  // namespace
}  // namespace platform::http
