#include "platform/http/server.h"

#include <sys/socket.h>

#include <cerrno>
#include <thread>

#include "platform/http/connection.h"
#include "platform/http/listener.h"
#include "platform/http/worker_pool.h"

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

struct Server::Impl {
  explicit Impl(ServerOptions o)
      : options(std::move(o)),
        pool([this](UniqueFd socket) { ServeOne(std::move(socket)); }, kMaxIdleConnectionThreads) {}

  void ServeOne(UniqueFd socket) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    ::getpeername(socket.get(), reinterpret_cast<sockaddr*>(&peer), &length);
    ServeConnection(std::move(socket), FormatSocketAddress(peer), options.handler, options.errorLog);
  }

  void Log(const std::string& message) const {
    if (options.errorLog) options.errorLog(message);
  }

  ServerOptions options;
  Listener listener;
  bool listening = false;
  WorkerPool pool;
};

Server::Server(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Server::~Server() = default;

Status Server::Listen() {
  Result<Listener> listener = platform::http::Listen(impl_->options.address);
  if (!listener.ok()) return listener.error();
  impl_->listener = std::move(*listener);
  impl_->listening = true;
  return Ok();
}

int Server::port() const { return impl_->listener.port; }

const std::string& Server::boundAddress() const { return impl_->listener.address; }

Status Server::ListenAndServe() {
  Status listened = Listen();
  if (!listened.ok()) return listened;
  return Serve();
}

Status Server::Serve() {
  if (!impl_->listening) return Error("http: Server closed");
  const int listenFd = impl_->listener.fd.get();
  int failures = 0;
  while (true) {
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      const int errnum = errno;
      const AcceptFailure kind = Classify(errnum);
      const Error error = SystemError("accept tcp", impl_->listener.address + ": accept4", errnum);
      if (kind == AcceptFailure::kFatal) return error;
      if (kind == AcceptFailure::kRetryNow) continue;
      ++failures;
      const auto delay = AcceptRetryDelay(failures);
      impl_->Log("http: Accept error: " + error.message() + "; retrying in " + FormatDelay(delay));
      std::this_thread::sleep_for(delay);
      continue;
    }
    failures = 0;
    Status started = impl_->pool.Run(UniqueFd(fd));
    if (!started.ok()) impl_->Log("http: " + started.error().message());
  }
}

}  // namespace platform::http
