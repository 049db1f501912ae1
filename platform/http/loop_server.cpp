#include "platform/http/loop_server.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/http/blocking.h"
#include "platform/http/connection.h"
#include "platform/http/event_loop.h"
#include "platform/http/fiber.h"
#include "platform/http/listener.h"
#include "platform/http/loop_context.h"
#include "platform/http/socket_io.h"

namespace platform::http {

namespace {

using Clock = std::chrono::steady_clock;

// Free fiber stacks a loop keeps for the next requests.
constexpr size_t kKeptStacks = 4;
// Connections a loop takes from the listener per wake-up before it serves:
// one, so that a burst of new connections spreads over the loops (each
// arrival wakes one waiting loop) instead of piling onto the first.
constexpr int kAcceptBatch = 1;

enum class AcceptFailure { kRetryNow, kPause, kFatal };

AcceptFailure Classify(int errnum) {
  switch (errnum) {
    // The connection failed before it was taken (accept(2), "Error handling").
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH: return AcceptFailure::kRetryNow;
    // Out of a resource that may come back.
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case EPERM:
    case ETIMEDOUT: return AcceptFailure::kPause;
    default: return AcceptFailure::kFatal;
  }
}

// The back-off shared by all loops: one pause at a time, logged once.
class AcceptBackoff {
 public:
  explicit AcceptBackoff(LoopServer::Log log) : log_(std::move(log)) {}

  // After a temporary failure: the time until which no loop accepts.
  Clock::time_point Failed(const Error& error) {
    std::chrono::milliseconds delay;
    Clock::time_point resumeAt;
    {
      std::lock_guard lock(mutex_);
      const Clock::time_point now = Clock::now();
      if (now < resumeAt_) return resumeAt_;  // a pause is already in force
      delay = AcceptRetryDelay(++failures_);
      resumeAt_ = now + delay;
      resumeAt = resumeAt_;  // other loops may move resumeAt_ once the lock is released
      failedBefore_ = true;
    }
    if (log_) log_("http: Accept error: " + error.message() + "; retrying in " + FormatDelay(delay));
    return resumeAt;
  }

  // The time until which accepting pauses (in the past when it does not).
  Clock::time_point resumeAt() {
    std::lock_guard lock(mutex_);
    return resumeAt_;
  }

  void Succeeded() {
    if (!failedBefore_.load(std::memory_order_relaxed)) return;
    std::lock_guard lock(mutex_);
    failures_ = 0;
    failedBefore_ = false;
  }

 private:
  const LoopServer::Log log_;
  std::mutex mutex_;
  int failures_ = 0;
  Clock::time_point resumeAt_{};
  std::atomic<bool> failedBefore_{false};
};

struct Shared;

// One loop with its thread's fiber stacks.
struct Loop {
  std::unique_ptr<EventLoop> events;
  StackPool stacks{kKeptStacks};
  std::atomic<int> connections{0};  // open connections it owns, or that are on their way to it
};

// A connection owned by a loop. Between requests it has no fiber; when its
// socket becomes readable a fiber serves requests until the next head needs
// more bytes, waiting for readiness through the loop where the socket is not
// ready.
class LoopConnection final : public EventLoop::Watcher, public LoopContext {
 public:
  LoopConnection(Loop& loop, UniqueFd socket, std::string remote, const Handler& handler, const ErrorLog& log)
      : loop_(loop), connection_(std::move(socket), std::move(remote), handler, log) {}

  int socket() const { return connection_.socket(); }

  void OnEvents(uint32_t events) override {
    if (fiber_) {
      // The fiber may be waiting for something else; what arrived is read
      // when it next reads.
      NoteEvents(events);
      uint32_t wanted = EPOLLERR | EPOLLHUP;
      if (waiting_ & POLLIN) wanted |= EPOLLIN | EPOLLRDHUP;
      if (waiting_ & POLLOUT) wanted |= EPOLLOUT;
      if (waiting_ != 0 && (events & wanted) != 0) ResumeFiber();
      return;
    }
    if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP)) != 0) {
      NoteEvents(events);
      StartFiber();
    }
  }

  bool WaitReady(int socket, short events, const Clock::time_point* deadline) override {
    // Not this connection's socket: wait the plain way.
    if (Fiber::Current() != fiber_.get() || socket != connection_.socket()) return PollReady(socket, events, deadline);
    waiting_ = events;
    timedOut_ = false;
    std::optional<EventLoop::TimerId> timer;
    if (deadline != nullptr) {
      timer = loop_.events->AddTimer(*deadline, [this] {
        timerFired_ = true;
        timedOut_ = true;
        ResumeFiber();
      });
    }
    timerFired_ = false;
    Fiber::Suspend();
    if (timer && !timerFired_) loop_.events->CancelTimer(*timer);
    waiting_ = 0;
    return !timedOut_;
  }

  void PauseUntil(Clock::time_point until) override {
    if (Fiber::Current() != fiber_.get()) {
      std::this_thread::sleep_until(until);
      return;
    }
    // waiting_ stays 0: no socket event resumes the fiber, only the timer.
    loop_.events->AddTimer(until, [this] { ResumeFiber(); });
    Fiber::Suspend();
  }

  void RunBlocking(const std::function<void()>& work) override {
    if (Fiber::Current() != fiber_.get()) {
      work();
      return;
    }
    EventLoop& events = *loop_.events;
    // What `work` throws goes on with the request, as it would had the work
    // run in place: on a pool thread it would end the process.
    std::exception_ptr thrown;
    SubmitBlocking([this, &work, &events, &thrown] {
      try {
        work();
      } catch (...) {
        thrown = std::current_exception();
      }
      events.Post([this] { ResumeFiber(); });
    });
    Fiber::Suspend();
    if (thrown) std::rethrow_exception(thrown);
  }

 private:
  void NoteEvents(uint32_t events) {
    if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP)) == 0) return;
    connection_.NoteReadable((events & (EPOLLRDHUP | EPOLLERR | EPOLLHUP)) != 0);
  }

  void StartFiber() {
    fiber_ = std::make_unique<Fiber>(loop_.stacks, [this] { progress_ = connection_.Serve(); });
    if (!fiber_->valid()) {
      // No memory for a stack: the connection cannot be served.
      fiber_.reset();
      End();
      return;
    }
    ResumeFiber();
  }

  void ResumeFiber() {
    {
      // What the fiber waits through, for exactly as long as it runs.
      LoopContext::Scope scope(*this);
      fiber_->Resume();
    }
    if (!fiber_->finished()) return;
    fiber_.reset();
    if (progress_ == ServedConnection::Progress::kEnded) End();
  }

  void End() {
    loop_.connections.fetch_sub(1, std::memory_order_relaxed);
    loop_.events->Retire(std::unique_ptr<Watcher>(this));
  }

  Loop& loop_;
  ServedConnection connection_;
  std::unique_ptr<Fiber> fiber_;
  ServedConnection::Progress progress_ = ServedConnection::Progress::kIdle;
  short waiting_ = 0;  // poll events the fiber waits for; 0 when it does not wait on the socket
  bool timedOut_ = false;
  bool timerFired_ = false;
};

// Takes connections from the listening socket for one loop.
class Acceptor final : public EventLoop::Watcher {
 public:
  Acceptor(Shared& shared, Loop& loop) : shared_(shared), loop_(loop) {}

  Status Start();
  void OnEvents(uint32_t events) override;

 private:
  // Stops taking connections until `resumeAt`.
  void PauseUntil(Clock::time_point resumeAt);
  // The loop that should own the next connection.
  Loop& LeastLoaded();
  // Makes `loop` the owner of a connection; on `loop`'s thread.
  void Adopt(Loop& loop, UniqueFd socket, std::string remote);

  Shared& shared_;
  Loop& loop_;
  bool watching_ = false;
};

struct Shared {
  Shared(int fd, std::string address, const Handler& h, LoopServer::Log l)
      : listenFd(fd), listenAddress(std::move(address)), handler(h), log(std::move(l)), backoff(log) {}

  void Fail(Error error) {
    std::lock_guard lock(endMutex);
    if (!fatal) fatal = std::move(error);
    ended.notify_all();
  }

  const int listenFd;
  const std::string listenAddress;
  const Handler& handler;
  const LoopServer::Log log;
  AcceptBackoff backoff;
  std::mutex endMutex;
  std::condition_variable ended;
  std::optional<Error> fatal;
  std::vector<Loop*> loops;  // every loop, set before any accepts
};

Status Acceptor::Start() {
  Status added = loop_.events->Add(shared_.listenFd, EPOLLIN | EPOLLEXCLUSIVE, this);
  if (added.ok()) watching_ = true;
  return added;
}

void Acceptor::PauseUntil(Clock::time_point resumeAt) {
  if (watching_) {
    loop_.events->Remove(shared_.listenFd);
    watching_ = false;
  }
  loop_.events->AddTimer(resumeAt, [this] { (void)Start(); });
}

void Acceptor::OnEvents(uint32_t) {
  const Clock::time_point resumeAt = shared_.backoff.resumeAt();
  if (Clock::now() < resumeAt) {
    PauseUntil(resumeAt);
    return;
  }
  for (int i = 0; i < kAcceptBatch; ++i) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd =
        ::accept4(shared_.listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      const int errnum = errno;
      if (errnum == EAGAIN || errnum == EWOULDBLOCK) return;  // none left, or another loop took it
      const AcceptFailure kind = Classify(errnum);
      if (kind == AcceptFailure::kRetryNow) continue;
      Error error = SystemError("accept tcp", shared_.listenAddress + ": accept4", errnum);
      if (kind == AcceptFailure::kFatal) {
        loop_.events->Remove(shared_.listenFd);
        watching_ = false;
        shared_.Fail(std::move(error));
        return;
      }
      PauseUntil(shared_.backoff.Failed(error));
      return;
    }
    shared_.backoff.Succeeded();
    Loop& owner = LeastLoaded();
    owner.connections.fetch_add(1, std::memory_order_relaxed);
    if (&owner == &loop_) {
      Adopt(loop_, UniqueFd(fd), FormatSocketAddress(peer));
      continue;
    }
    // Whichever loop wakes first takes a connection, so a burst of them can
    // land on one loop while others idle: such a connection goes to the
    // loop with the fewest instead.
    owner.events->Post([this, &owner, fd, remote = FormatSocketAddress(peer)] { Adopt(owner, UniqueFd(fd), remote); });
  }
}

Loop& Acceptor::LeastLoaded() {
  Loop* least = &loop_;
  int fewest = loop_.connections.load(std::memory_order_relaxed);
  for (Loop* loop : shared_.loops) {
    const int count = loop->connections.load(std::memory_order_relaxed);
    // Only a clear difference moves a connection, so that an even spread
    // keeps each connection on the loop that accepted it.
    if (count + 1 < fewest) {
      least = loop;
      fewest = count + 1;
    }
  }
  return *least;
}

void Acceptor::Adopt(Loop& loop, UniqueFd socket, std::string remote) {
  const int fd = socket.get();
  auto connection =
      std::make_unique<LoopConnection>(loop, std::move(socket), std::move(remote), shared_.handler, shared_.log);
  if (!loop.events->Add(fd, EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET, connection.get()).ok()) {
    loop.connections.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  // Owned by the loop from now on; ends by retiring itself. The request
  // has mostly arrived by the time its connection is taken: it is read at
  // once instead of after a round through epoll_wait for the event that
  // says so (an event still due then finds nothing to read).
  connection.release()->OnEvents(EPOLLIN);
}

// SIGPIPE is left as the process has it: sockets never raise it (sends
// pass MSG_NOSIGNAL, sendfile blocks it around each call), while a write to
// a standard stream whose reader has gone ends the process, as on any other
// thread, unless the process ignores the signal.
void* LoopThread(void* arg) {
  static_cast<Loop*>(arg)->events->Run();
  return nullptr;
}

}  // namespace

size_t EventLoopCount() {
  size_t processors = 1;
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) processors = static_cast<size_t>(CPU_COUNT(&set));
  rlimit limit{};
  size_t byDescriptors = 64;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    // At most a thirty-second of the descriptors go to loops.
    byDescriptors = static_cast<size_t>(limit.rlim_cur / 64);
  }
  return std::clamp<size_t>(std::min(processors, byDescriptors), 1, 64);
}

struct LoopServer::Impl {
  Impl(int listenFd, std::string listenAddress, const Handler& handler, Log log)
      : shared(listenFd, std::move(listenAddress), handler, std::move(log)) {}

  Shared shared;
  std::vector<std::unique_ptr<Loop>> loops;
  std::vector<std::unique_ptr<Acceptor>> acceptors;
};

LoopServer::LoopServer(int listenFd, std::string listenAddress, const Handler& handler, Log log)
    : impl_(std::make_unique<Impl>(listenFd, std::move(listenAddress), handler, std::move(log))) {}

LoopServer::~LoopServer() = default;

Status LoopServer::Prepare() {
  Impl& impl = *impl_;
  ::fcntl(impl.shared.listenFd, F_SETFL, ::fcntl(impl.shared.listenFd, F_GETFL) | O_NONBLOCK);
  const size_t count = EventLoopCount();
  for (size_t i = 0; i < count; ++i) {
    Result<std::unique_ptr<EventLoop>> events = EventLoop::New();
    if (!events.ok()) return events.error();
    auto loop = std::make_unique<Loop>();
    loop->events = std::move(*events);
    impl.acceptors.push_back(std::make_unique<Acceptor>(impl.shared, *loop));
    impl.loops.push_back(std::move(loop));
  }
  return Ok();
}

Status LoopServer::Run() {
  Impl& impl = *impl_;
  if (impl.loops.empty()) return Error("http: Server closed");
  for (const std::unique_ptr<Loop>& loop : impl.loops) {
    pthread_t thread;
    const int status = pthread_create(&thread, nullptr, &LoopThread, loop.get());
    if (status != 0) return SystemError("serve", "pthread_create", status);
    pthread_detach(thread);
  }
  for (const std::unique_ptr<Loop>& loop : impl.loops) impl.shared.loops.push_back(loop.get());
  // Accepting starts once every loop runs, so the set of threads is complete
  // before the first connection is served.
  // Each acceptor starts on its loop's thread, which reads its state from
  // the first event on.
  for (size_t i = 0; i < impl.acceptors.size(); ++i) {
    std::promise<Status> started;
    Acceptor& acceptor = *impl.acceptors[i];
    impl.loops[i]->events->Post([&started, &acceptor] { started.set_value(acceptor.Start()); });
    Status status = started.get_future().get();
    if (!status.ok()) return status;
  }
  std::unique_lock lock(impl.shared.endMutex);
  impl.shared.ended.wait(lock, [&impl] { return impl.shared.fatal.has_value(); });
  return *impl.shared.fatal;
}

}  // namespace platform::http
