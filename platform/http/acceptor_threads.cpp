#include "platform/http/acceptor_threads.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/http/listener.h"

namespace platform::http {

namespace {

enum class AcceptFailure { kRetryNow, kPause, kFatal };

AcceptFailure Classify(int errnum) {
  switch (errnum) {
    // The connection failed before it was taken (accept(2), "Error handling").
    case EINTR: case ECONNABORTED: case EPROTO: case ENETDOWN: case ENOPROTOOPT: case EHOSTDOWN:
    case ENONET: case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH:
      return AcceptFailure::kRetryNow;
    // Out of a resource that may come back.
    case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM: case EAGAIN: case EPERM: case ETIMEDOUT:
      return AcceptFailure::kPause;
    default:
      return AcceptFailure::kFatal;
  }
}

}  // namespace

AcceptorThreads::AcceptorThreads(int listenFd, std::string listenAddress, Job job, Log log, size_t maxIdle)
    : listenFd_(listenFd),
      listenAddress_(std::move(listenAddress)),
      job_(std::move(job)),
      log_(std::move(log)),
      maxIdle_(maxIdle) {
  // Threads that lose the race for a connection get EAGAIN and wait again.
  ::fcntl(listenFd_, F_SETFL, ::fcntl(listenFd_, F_GETFL) | O_NONBLOCK);
}

Status AcceptorThreads::Run() {
  if (!Spawn()) return Error("http: cannot start a thread to accept connections");
  std::unique_lock lock(endMutex_);
  ended_.wait(lock, [this] { return fatal_.has_value(); });
  return *fatal_;
}

bool AcceptorThreads::Spawn() {
  accepting_.fetch_add(1);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kConnectionStackBytes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int status = pthread_create(&thread, &attributes, &AcceptorThreads::ThreadMain, this);
  pthread_attr_destroy(&attributes);
  if (status == 0) return true;
  accepting_.fetch_sub(1);
  if (log_) log_("http: " + SystemError("serve", "connection: pthread_create", status).message());
  return false;
}

void* AcceptorThreads::ThreadMain(void* self) {
  static_cast<AcceptorThreads*>(self)->AcceptLoop();
  return nullptr;
}

void AcceptorThreads::AcceptLoop() {
  while (true) {
    sockaddr_storage peer{};
    std::optional<UniqueFd> connection = AcceptOne(peer);
    if (!connection) {
      accepting_.fetch_sub(1);
      return;
    }
    // The last accepting thread starts another before it gets busy.
    if (accepting_.fetch_sub(1) == 1) Spawn();
    job_(std::move(*connection), peer);
    size_t waiting = accepting_.load();
    do {
      if (waiting >= maxIdle_) return;
    } while (!accepting_.compare_exchange_weak(waiting, waiting + 1));
  }
}

std::optional<UniqueFd> AcceptorThreads::AcceptOne(sockaddr_storage& peer) {
  while (true) {
    // Waiting in poll(2) rather than in accept(2): a thread blocked in
    // accept has already reserved the descriptor of the connection it waits
    // for, so idle threads would use up a low descriptor limit by themselves.
    pollfd watch{listenFd_, POLLIN, 0};
    if (::poll(&watch, 1, -1) < 0) {
      if (errno == EINTR) continue;
      Fail(SystemError("accept tcp", listenAddress_ + ": poll", errno));
      return std::nullopt;
    }
    socklen_t length = sizeof peer;
    const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd >= 0) {
      if (failedBefore_.load(std::memory_order_relaxed)) {
        std::lock_guard lock(retryMutex_);
        failures_ = 0;
        failedBefore_ = false;
      }
      return UniqueFd(fd);
    }
    const int errnum = errno;
    if (errnum == EAGAIN || errnum == EWOULDBLOCK) continue;  // another thread took it
    const AcceptFailure kind = Classify(errnum);
    if (kind == AcceptFailure::kRetryNow) continue;
    Error error = SystemError("accept tcp", listenAddress_ + ": accept4", errnum);
    if (kind == AcceptFailure::kFatal) {
      Fail(std::move(error));
      return std::nullopt;
    }
    Pause(error);
  }
}

void AcceptorThreads::Pause(const Error& error) {
  std::chrono::milliseconds delay;
  {
    std::unique_lock lock(retryMutex_);
    if (paused_) {
      // Another thread is already pausing for this episode: wait for it,
      // without holding a descriptor or the lock.
      resumed_.wait(lock, [this] { return !paused_; });
      return;
    }
    paused_ = true;
    failedBefore_ = true;
    delay = AcceptRetryDelay(++failures_);
  }
  if (log_) log_("http: Accept error: " + error.message() + "; retrying in " + FormatDelay(delay));
  std::this_thread::sleep_for(delay);
  {
    std::lock_guard lock(retryMutex_);
    paused_ = false;
  }
  resumed_.notify_all();
}

void AcceptorThreads::Fail(Error error) {
  std::lock_guard lock(endMutex_);
  if (!fatal_) fatal_ = std::move(error);
  ended_.notify_all();
}

}  // namespace platform::http
