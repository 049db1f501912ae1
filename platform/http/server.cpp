/*
 * Binds the listening socket and the event loops into one object that serves at most once. Listen
 * opens the socket, builds the loops on its descriptor and prepares them; Serve then runs them on
 * the calling thread until they return.
 */
#include "platform/http/server.h"

#include <optional>

#include "platform/http/listener.h"
#include "platform/http/loop_server.h"

namespace platform::http {

struct Server::Impl {
  explicit Impl(ServerOptions o) : options(std::move(o)) {}

  ServerOptions options;
  Listener listener;
  bool listening = false;
  bool serving = false;
  // Declared last and so destroyed first, while the listener whose raw descriptor it was given
  // still exists. Empty until Listen succeeds in opening a socket.
  std::optional<LoopServer> loops;
};

Server::Server(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Server::~Server() = default;

Status Server::Listen() {
  Result<Listener> listener = platform::http::Listen(impl_->options.address);
  if (!listener.ok()) return listener.error();
  Impl& impl = *impl_;
  impl.listener = std::move(*listener);
  impl.loops.emplace(impl.listener.fd.get(), impl.listener.address, impl.options.handler, impl.options.errorLog);
  Status prepared = impl.loops->Prepare();
  if (!prepared.ok()) return prepared;
  impl.listening = true;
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
  // serving is never reset, so a second Serve fails even after the first has returned.
  if (!impl_->listening || impl_->serving) return Error("http: Server closed");
  impl_->serving = true;
  return impl_->loops->Run();
}

}  // namespace platform::http
