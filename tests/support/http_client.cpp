#include "tests/support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <cstdlib>

namespace test_support {

// Names compare without regard to case and the first match wins; HeaderCount tells whether there
// are duplicates.
std::optional<std::string> HttpResponse::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return std::nullopt;
}

size_t HttpResponse::HeaderCount(const std::string& name) const {
  size_t count = 0;
  for (const auto& header : headers) count += strcasecmp(header.first.c_str(), name.c_str()) == 0 ? 1 : 0;
  return count;
}

HttpConnection::HttpConnection(int port, const std::string& host) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd_);
    fd_ = -1;
  }
  timeval timeout{10, 0};  // a hung server fails the test instead of hanging it
  if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

HttpConnection::~HttpConnection() {
  if (fd_ >= 0) close(fd_);
}

bool HttpConnection::Send(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return, where SIGPIPE would end
    // the test process.
    const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

// False stands for the peer's close, an error and the receive timeout alike.
bool HttpConnection::Fill() {
  char chunk[65536];
  for (;;) {
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n > 0) {
      buffer_.append(chunk, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// Gives nullopt when the head or a body of known size can't be completed. Positions are kept as
// offsets, since each Fill may move the buffer's storage.
std::optional<HttpResponse> HttpConnection::ReadResponse(bool headRequest) {
  size_t headEnd;
  while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (!Fill()) return std::nullopt;
  }
  HttpResponse response;
  const std::string head = buffer_.substr(0, headEnd);
  size_t lineEnd = head.find("\r\n");
  response.statusLine = head.substr(0, lineEnd);
  // In "HTTP/1.1 200" the code starts at index 9 and ends at 12.
  if (response.statusLine.size() >= 12) response.status = std::atoi(response.statusLine.c_str() + 9);
  while (lineEnd != std::string::npos) {
    const size_t start = lineEnd + 2;
    // The head was cut before its blank line, so the last header has no line end: npos here takes
    // the rest and also ends the loop.
    lineEnd = head.find("\r\n", start);
    const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t valueStart = colon + 1;
    while (valueStart < line.size() && line[valueStart] == ' ') ++valueStart;
    response.headers.emplace_back(line.substr(0, colon), line.substr(valueStart));
  }
  size_t consumed = headEnd + 4;

  const bool interim = response.status >= 100 && response.status < 200;
  const bool noBody = headRequest || interim || response.status == 204 || response.status == 304;
  const auto encoding = response.Header("Transfer-Encoding");
  const auto length = response.Header("Content-Length");
  // Such replies end at the head even when they carry a Content-Length, as one to HEAD may;
  // waiting for that body would stall.
  if (noBody) {
  } else if (encoding && strcasecmp(encoding->c_str(), "chunked") == 0) {
    response.chunked = true;
    for (;;) {
      size_t sizeEnd;
      while ((sizeEnd = buffer_.find("\r\n", consumed)) == std::string::npos) {
        if (!Fill()) return std::nullopt;
      }
      // Parsing stops at the first character that isn't a hex digit: "1a" gives 26, and the loop
      // below waits for 28 bytes, data plus line end.
      const size_t size = std::strtoul(buffer_.c_str() + consumed, nullptr, 16);
      consumed = sizeEnd + 2;
      if (size == 0) {
        size_t trailerEnd;
        while ((trailerEnd = buffer_.find("\r\n", consumed)) == std::string::npos) {
          if (!Fill()) return std::nullopt;
        }
        consumed = trailerEnd + 2;  // no trailers are expected
        break;
      }
      while (buffer_.size() < consumed + size + 2) {
        if (!Fill()) return std::nullopt;
      }
      response.body.append(buffer_, consumed, size);
      consumed += size + 2;
    }
  } else if (length) {
    const size_t size = std::strtoul(length->c_str(), nullptr, 10);
    while (buffer_.size() < consumed + size) {
      if (!Fill()) return std::nullopt;
    }
    response.body = buffer_.substr(consumed, size);
    consumed += size;
  } else {
    // With neither header the body runs until the connection ends.
    while (Fill()) {
    }
    response.body = buffer_.substr(consumed);
    consumed = buffer_.size();
  }
  response.raw = buffer_.substr(0, consumed);
  buffer_.erase(0, consumed);
  return response;
}

std::string HttpConnection::ReadUntilClose() {
  while (Fill()) {
  }
  return std::exchange(buffer_, std::string());
}

bool HttpConnection::PeerClosed(int waitMilliseconds) {
  pollfd fd{fd_, POLLIN, 0};
  if (poll(&fd, 1, waitMilliseconds) <= 0) return false;
  char byte;
  // Peeking leaves a pending byte in the socket for a later read; such a byte also means the
  // answer is false.
  const ssize_t n = recv(fd_, &byte, 1, MSG_PEEK);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

// Closes only the sending side, so the reply can still be read.
void HttpConnection::ShutdownWrite() { shutdown(fd_, SHUT_WR); }

std::optional<HttpResponse> Exchange(int port, const std::string& request, bool headRequest) {
  HttpConnection connection(port);
  if (!connection.connected() || !connection.Send(request)) return std::nullopt;
  return connection.ReadResponse(headRequest);
}

}  // namespace test_support
