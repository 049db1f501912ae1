// Socket reads and writes that wait until they are done. On a non-blocking
// socket the waiting goes through WaitReady: inside an event loop's fiber it
// suspends the fiber until the loop sees the socket ready, elsewhere it
// polls. Writes never raise SIGPIPE: a peer that has gone away is an error
// value, and the process-wide disposition of SIGPIPE stays as it is.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "platform/base/error.h"

namespace platform::http {

// Returns once `socket` may be ready for `events` (POLLIN, POLLOUT), or
// false once `deadline` (if any) has passed first: on an event loop's fiber
// through its LoopContext (loop_context.h), elsewhere with poll(2).
bool WaitReady(int socket, short events, const std::chrono::steady_clock::time_point* deadline = nullptr);
// The same with poll(2), wherever it is called.
bool PollReady(int socket, short events, const std::chrono::steady_clock::time_point* deadline = nullptr);

// Reads what is available, at least one byte; 0 at the end of the stream.
Result<size_t> ReceiveSome(int socket, std::span<char> buffer);

// Like ReceiveSome, but returns kWouldBlock instead of waiting when nothing
// has arrived on a non-blocking socket.
inline constexpr size_t kWouldBlock = static_cast<size_t>(-1);
Result<size_t> TryReceive(int socket, std::span<char> buffer);

// Writes all of the pieces, in order, as one stream.
Status SendAll(int socket, std::initializer_list<std::string_view> pieces);

// Holds back partial TCP segments on `socket` (TCP_CORK) for its life:
// only full segments leave until it ends, which pushes out the rest. A head
// and the file after it then go out in as few segments as their size
// allows, however the socket's buffer drains meanwhile.
class CorkedScope {
 public:
  explicit CorkedScope(int socket);
  ~CorkedScope();
  CorkedScope(const CorkedScope&) = delete;
  CorkedScope& operator=(const CorkedScope&) = delete;

 private:
  const int socket_;
};

// Writes `count` bytes of file `fd` from `offset` with sendfile(2), copying
// through a buffer where the file does not allow it.
Status SendFileRange(int socket, int fd, int64_t offset, int64_t count);

// Copies `count` bytes of file `fd` from `offset`, in pieces of at most
// `piece.size()` bytes, handing each to `write`.
template <typename Write>
Status ForEachFilePiece(int fd, int64_t offset, int64_t count, std::span<char> piece, Write write);

// Sets TCP_NODELAY and TCP keep-alive probes (first after 15 s idle, then
// every 15 s, dropping the connection after 9 unanswered). Set on a
// listening socket, the options pass to every connection it accepts (Linux
// copies them into each new socket), which saves five calls per connection.
void SetConnectionOptions(int socket);

// After the last reply: stops sending, then reads and drops whatever the
// peer still sends for a short while, so that closing does not reset the
// connection before the peer has read the reply.
void LingeringClose(int socket);

// Reads at most `piece.size()` bytes of file `fd` at `offset` into `piece`
// and sets `got` to their count, at least one. The end of the file before
// any byte is an error: the caller asked for bytes the file no longer has.
Status ReadFilePiece(int fd, int64_t offset, std::span<char> piece, size_t& got);

template <typename Write>
Status ForEachFilePiece(int fd, int64_t offset, int64_t count, std::span<char> piece, Write write) {
  while (count > 0) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(piece.size())));
    size_t got = 0;
    Status read = ReadFilePiece(fd, offset, piece.first(want), got);
    if (!read.ok()) return read;
    Status written = write(std::string_view(piece.data(), got));
    if (!written.ok()) return written;
    offset += static_cast<int64_t>(got);
    count -= static_cast<int64_t>(got);
  }
  return Ok();
}

}  // namespace platform::http
