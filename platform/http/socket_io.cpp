#include "platform/http/socket_io.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <vector>

namespace platform::http {

namespace {

// Blocks SIGPIPE on this thread for the scope of a sendfile(2) call, which
// has no MSG_NOSIGNAL. A sendfile that fails with EPIPE raises SIGPIPE on
// the calling thread; `Swallow` takes that signal while it is still
// blocked, so only a failed call pays for it. The process-wide disposition
// stays as it is: a SIGPIPE from anything else still ends the process.
class SigpipeSuppressed {
 public:
  SigpipeSuppressed() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    // A thread that already blocked SIGPIPE may hold one that is not ours.
    if (sigismember(&previous_, SIGPIPE) == 1) {
      sigset_t pending;
      sigpending(&pending);
      heldBefore_ = sigismember(&pending, SIGPIPE) == 1;
    }
  }
  ~SigpipeSuppressed() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SigpipeSuppressed(const SigpipeSuppressed&) = delete;
  SigpipeSuppressed& operator=(const SigpipeSuppressed&) = delete;

  // After a sendfile failed with EPIPE: takes the SIGPIPE it raised.
  void Swallow() {
    if (heldBefore_) return;
    const timespec now{0, 0};
    sigtimedwait(&pipe_, nullptr, &now);
  }

 private:
  sigset_t pipe_{};
  sigset_t previous_{};
  bool heldBefore_ = false;
};

Error SocketError(std::string_view op, int errnum) { return Error(std::string(op) + ": " + ErrnoReason(errnum)); }

}  // namespace

Result<size_t> ReceiveSome(int socket, std::span<char> buffer) {
  while (true) {
    const ssize_t n = ::recv(socket, buffer.data(), buffer.size(), 0);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return SocketError("read", errno);
  }
}

namespace {

// Writes all of `count` vectors, advancing them past what was sent.
Status SendVectors(int socket, iovec* next, size_t count) {
  while (count > 0) {
    msghdr message{};
    message.msg_iov = next;
    message.msg_iovlen = count;
    const ssize_t n = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SocketError("write", errno);
    }
    auto sent = static_cast<size_t>(n);
    while (count > 0 && sent >= next->iov_len) {
      sent -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + sent;
      next->iov_len -= sent;
    }
  }
  return Ok();
}

}  // namespace

Status SendAll(int socket, std::initializer_list<std::string_view> pieces) {
  // Pieces go out up to kBatch at a time; a reply rarely has more.
  constexpr size_t kBatch = 8;
  iovec vectors[kBatch];
  const std::string_view* next = pieces.begin();
  while (true) {
    size_t count = 0;
    for (; next != pieces.end() && count < kBatch; ++next) {
      if (next->empty()) continue;
      vectors[count].iov_base = const_cast<char*>(next->data());
      vectors[count].iov_len = next->size();
      ++count;
    }
    if (count == 0) return Ok();
    Status sent = SendVectors(socket, vectors, count);
    if (!sent.ok()) return sent;
  }
}

Status ReadFilePiece(int fd, int64_t offset, std::span<char> piece, size_t& got) {
  while (true) {
    const ssize_t n = ::pread(fd, piece.data(), piece.size(), offset);
    if (n > 0) {
      got = static_cast<size_t>(n);
      return Ok();
    }
    if (n == 0) return Error("unexpected end of file");
    if (errno != EINTR) return SocketError("read", errno);
  }
}

Status SendFileRange(int socket, int fd, int64_t offset, int64_t count) {
  bool sentAny = false;
  {
    SigpipeSuppressed suppressed;
    off_t position = offset;
    while (count > 0) {
      const size_t want = static_cast<size_t>(std::min<int64_t>(count, int64_t{1} << 30));
      const ssize_t n = ::sendfile(socket, fd, &position, want);
      if (n > 0) {
        count -= n;
        sentAny = true;
        continue;
      }
      if (n == 0) return Error("unexpected end of file");
      const int failure = errno;
      if (failure == EINTR) continue;
      if (failure == EPIPE) suppressed.Swallow();
      if ((failure == EINVAL || failure == ENOSYS) && !sentAny) break;  // copy below
      return SocketError("sendfile", failure);
    }
    if (count == 0) return Ok();
    offset = position;
  }
  std::vector<char> piece(64 * 1024);
  return ForEachFilePiece(fd, offset, count, piece,
                          [&](std::string_view data) { return SendAll(socket, {data}); });
}

void SetConnectionOptions(int socket) {
  const int on = 1;
  const int idle = 15;
  const int interval = 15;
  const int probes = 9;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

void LingeringClose(int socket) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kLinger = std::chrono::milliseconds(500);
  ::shutdown(socket, SHUT_WR);
  const auto deadline = Clock::now() + kLinger;
  char sink[4096];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return;
    pollfd watch{socket, POLLIN, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    const ssize_t n = ::recv(socket, sink, sizeof sink, 0);
    if (n == 0 || (n < 0 && errno != EINTR)) return;
  }
}

}  // namespace platform::http
