#include "platform/http/server.h"

#include <optional>

#include "platform/http/acceptor_threads.h"
#include "platform/http/connection.h"
#include "platform/http/listener.h"

namespace platform::http {

struct Server::Impl {
  explicit Impl(ServerOptions o) : options(std::move(o)) {}

  void ServeOne(UniqueFd socket, const sockaddr_storage& peer) {
    ServeConnection(std::move(socket), FormatSocketAddress(peer), options.handler, options.errorLog);
  }

  ServerOptions options;
  Listener listener;
  bool listening = false;
  std::optional<AcceptorThreads> threads;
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
  if (!impl_->listening || impl_->threads) return Error("http: Server closed");
  Impl& impl = *impl_;
  auto serveOne = [&impl](UniqueFd socket, const sockaddr_storage& peer) { impl.ServeOne(std::move(socket), peer); };
  impl.threads.emplace(impl.listener.fd.get(), impl.listener.address, serveOne, impl.options.errorLog,
                       kMaxIdleConnectionThreads);
  return impl.threads->Run();
}

}  // namespace platform::http
