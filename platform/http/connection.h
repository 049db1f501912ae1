// Serving one accepted connection: requests are read one after another and
// answered in order, each by the handler on the calling thread (or fiber),
// until either side closes the connection.
//
// What the connection does by itself:
//  - a head that cannot be read gets its 400, 431, 501 or 505 reply (see
//    UnreadableRequestReply), and the connection is closed;
//  - "OPTIONS *" is answered 200 with "Content-Length: 0";
//  - an Expect other than 100-continue is answered 417, no handler runs;
//  - the body is read through a RequestBody (request_body.h), the reply
//    framed and sent by a ReplyWriter (response_writer.h);
//  - the request head's texts are views into the connection's input, kept in
//    place until the reply is done: a handler must copy what it keeps longer.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/unique_fd.h"
#include "platform/http/handler.h"
#include "platform/http/response_writer.h"

namespace platform::http {

// One accepted connection, served in steps: Serve answers requests until the
// next head needs bytes that have not arrived (the socket is non-blocking),
// or the connection has ended. Between steps it holds the socket and the
// bytes of a partial head, nothing more.
class ServedConnection {
 public:
  enum class Progress { kIdle, kEnded };

  ServedConnection(UniqueFd socket, std::string remoteAddress, const Handler& handler, const ErrorLog& errorLog);
  ~ServedConnection();
  ServedConnection(const ServedConnection&) = delete;
  ServedConnection& operator=(const ServedConnection&) = delete;

  // kIdle: call again once the socket is readable. kEnded: the socket may be
  // closed (by destroying this object).
  Progress Serve();
  // Bytes may have arrived since the last read: the next head is read from
  // the socket even if that read took all it had. `peerClosing`: the peer
  // has shut down its side (EPOLLRDHUP, EPOLLHUP), after which every head is
  // read from the socket.
  void NoteReadable(bool peerClosing);
  int socket() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Serves the connection until it ends, then closes it.
void ServeConnection(UniqueFd socket, std::string remoteAddress, const Handler& handler, const ErrorLog& errorLog);

}  // namespace platform::http
