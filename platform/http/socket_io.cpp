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

#include "platform/http/loop_context.h"
#include "platform/http/pause.h"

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

  // After a sendfile failed with EPIPE, or sent less than asked: takes the
  // SIGPIPE it raised, if it raised one.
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

// One sendfile(2) call with SIGPIPE suppressed; the scope never spans a
// wait, during which other code runs on this thread.
ssize_t SendFileOnce(int socket, int fd, off_t& position, size_t want) {
  SigpipeSuppressed suppressed;
  const ssize_t n = ::sendfile(socket, fd, &position, want);
  // A sendfile that sent part and then found the peer gone returns the part,
  // but raised SIGPIPE all the same: a short count may leave one too.
  if (n < 0 ? errno == EPIPE : static_cast<size_t>(n) < want) {
    const int saved = errno;
    suppressed.Swallow();
    errno = saved;
  }
  return n;
}

Error SocketError(std::string_view op, int errnum) { return Error(std::string(op) + ": " + ErrnoReason(errnum)); }

bool WouldBlock(int errnum) { return errnum == EAGAIN || errnum == EWOULDBLOCK; }

}  // namespace

bool WaitReady(int socket, short events, const std::chrono::steady_clock::time_point* deadline) {
  if (LoopContext* loop = LoopContext::Current()) return loop->WaitReady(socket, events, deadline);
  return PollReady(socket, events, deadline);
}

bool PollReady(int socket, short events, const std::chrono::steady_clock::time_point* deadline) {
  using Clock = std::chrono::steady_clock;
  while (true) {
    int timeout = -1;
    if (deadline != nullptr) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return false;
      timeout = static_cast<int>(left);
    }
    pollfd watch{socket, events, 0};
    const int ready = ::poll(&watch, 1, timeout);
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return ready != 0;
  }
}

Result<size_t> TryReceive(int socket, std::span<char> buffer) {
  while (true) {
    const ssize_t n = ::recv(socket, buffer.data(), buffer.size(), 0);
    if (n >= 0) return static_cast<size_t>(n);
    if (WouldBlock(errno)) return kWouldBlock;
    if (errno != EINTR) return SocketError("read", errno);
  }
}

Result<size_t> ReceiveSome(int socket, std::span<char> buffer) {
  while (true) {
    Result<size_t> got = TryReceive(socket, buffer);
    if (!got.ok() || *got != kWouldBlock) return got;
    WaitReady(socket, POLLIN);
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
      if (WouldBlock(errno)) {
        WaitReady(socket, POLLOUT);
        continue;
      }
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
  off_t position = offset;
  while (count > 0) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(count, int64_t{1} << 30));
    const ssize_t n = SendFileOnce(socket, fd, position, want);
    if (n > 0) {
      count -= n;
      sentAny = true;
      continue;
    }
    if (n == 0) return Error("unexpected end of file");
    const int failure = errno;
    if (failure == EINTR) continue;
    if (WouldBlock(failure)) {
      WaitReady(socket, POLLOUT);
      continue;
    }
    if ((failure == EINVAL || failure == ENOSYS) && !sentAny) break;  // copy below
    return SocketError("sendfile", failure);
  }
  if (count == 0) return Ok();
  std::vector<char> piece(64 * 1024);
  return ForEachFilePiece(fd, position, count, piece, [&](std::string_view data) { return SendAll(socket, {data}); });
}

CorkedScope::CorkedScope(int socket) : socket_(socket) {
  const int on = 1;
  ::setsockopt(socket_, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
}

CorkedScope::~CorkedScope() {
  const int off = 0;
  ::setsockopt(socket_, IPPROTO_TCP, TCP_CORK, &off, sizeof off);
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
  constexpr auto kLinger = std::chrono::milliseconds(500);
  ::shutdown(socket, SHUT_WR);
  const std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + kLinger;
  char sink[4096];
  // Each wait follows a read that found nothing: in an event loop the wait
  // ends only on bytes that arrive after it began, so bytes already queued
  // must be read first, or the close would find them unread and reset.
  for (unsigned reads = 1;; ++reads) {
    const ssize_t n = ::recv(socket, sink, sizeof sink, MSG_DONTWAIT);
    if (n > 0 || (n < 0 && errno == EINTR)) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return;
      // A client that keeps sending does not hold an event loop meanwhile.
      if (reads % 16 == 0) PauseUntil(now);
      continue;
    }
    if (n == 0 || !WouldBlock(errno)) return;
    if (!WaitReady(socket, POLLIN, &deadline)) return;
  }
}

}  // namespace platform::http
