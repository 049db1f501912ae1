// The interface between the HTTP/1.x server and the code that answers
// requests.
//
// A Handler is called once per request, with a ResponseWriter for the reply
// and the Request. Handlers may run concurrently on different connections.
// The server runs each on a fiber of an event loop (loop_server.h): reading
// the body, writing and sending files wait for the socket without holding
// up the loop, and a write waits while the client does not read, so a reply
// is never piled up in memory. Work that can wait long on something else
// (a disk's fsync) goes through RunBlocking (blocking.h), a deliberate pause
// through PauseUntil (pause.h); a handler must not block otherwise.
//
//   void Hello(ResponseWriter& w, Request& r) {
//     w.header().Set("Content-Type", "text/plain; charset=utf-8");
//     w.Write("hello\n");  // status 200 is implied by the first write
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/error.h"
#include "platform/http/headers.h"

namespace platform::http {

// The request body as a stream. Reading the first byte of a request that
// carries "Expect: 100-continue" sends the interim "100 Continue" reply.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // Reads up to buffer.size() bytes; 0 means the body has ended. An error
  // means the body is malformed (a bad chunk) or the connection failed.
  virtual Result<size_t> Read(std::span<char> buffer) = 0;
};

struct Request {
  std::string method;     // as sent, case-sensitive: "GET", "get" differ
  std::string target;     // the request-target exactly as sent
  std::string scheme;     // absolute-form target only, e.g. "http"
  std::string authority;  // absolute-form target only, e.g. "example.com:80"
  std::string path;       // percent-decoded path ("/a b" for "/a%20b")
  std::string rawQuery;   // text after the first '?', as received
  bool hasQuery = false;  // the target held a '?', even with an empty query
  int versionMajor = 1;
  int versionMinor = 1;
  Headers headers;
  std::string remoteAddress;   // "ip:port" of the peer
  BodyReader* body = nullptr;  // never null while a handler runs
  // Path variables set by the router that chose the handler, as
  // (name, value) pairs in template order: {"filename", "notes"}.
  std::vector<std::pair<std::string, std::string>> vars;
};

// The value of the path variable `name`, or "" when the route set none.
inline std::string_view PathVariable(const Request& r, std::string_view name) {
  for (const auto& [key, value] : r.vars) {
    if (key == name) return value;
  }
  return {};
}

// Takes body bytes a piece at a time; an error means no more are wanted.
using PieceSink = std::function<Status(std::string_view piece)>;
// Hands body bytes to the sink it is given, piece by piece; returns the
// sink's first error, or one of its own.
using PieceProducer = std::function<Status(const PieceSink& sink)>;

// A reply under construction. The head is sent at the first body write, the
// first SendFile, or when the handler returns; header changes after that have
// no effect.
class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;

  virtual Headers& header() = 0;

  // Sets the status; only the first call counts. Without a call the status is
  // 200.
  virtual void WriteHeader(int status) = 0;

  // Appends body bytes. An error means the client has gone away; later writes
  // fail too, and the handler should stop producing output.
  virtual Status Write(std::string_view data) = 0;

  // Sends `count` bytes of the open file `fd`, starting at `offset`, as body
  // bytes, without copying them through user space where the framing allows
  // it. The caller keeps ownership of `fd`.
  virtual Status SendFile(int fd, int64_t offset, int64_t count) = 0;

  // Appends `size` body bytes that `produce` hands over in pieces, framed
  // exactly as one Write of all of them would be (one chunk, say), so that a
  // large body is sent as it is made instead of being built whole first. The
  // sink refuses bytes beyond `size`, and fails once the client has gone
  // away; a producer that stops short of `size` after sending some leaves a
  // broken reply, and the connection is closed. This default gathers the
  // pieces and writes them at once.
  virtual Status WriteInPieces(size_t size, const PieceProducer& produce) {
    std::string whole;
    whole.reserve(size);
    Status produced = produce([&whole, size](std::string_view piece) -> Status {
      if (piece.size() > size - whole.size()) return Error("http: wrote more than the announced size");
      whole.append(piece);
      return Ok();
    });
    if (!produced.ok()) return produced;
    if (whole.size() != size) return Error("http: wrote less than the announced size");
    return Write(whole);
  }
};

using Handler = std::function<void(ResponseWriter&, Request&)>;

}  // namespace platform::http
