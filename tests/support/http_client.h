// A raw-socket HTTP/1.x client for tests: sends exactly the bytes given and
// parses replies strictly enough to check framing.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct HttpResponse {
  std::string statusLine;  // "HTTP/1.1 200 OK"
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // as received
  std::string body;                                          // de-chunked when chunked
  bool chunked = false;
  std::string raw;  // every byte of this reply as received

  // The first value of a header (name compared case-insensitively).
  std::optional<std::string> Header(const std::string& name) const;
  size_t HeaderCount(const std::string& name) const;
};

class HttpConnection {
 public:
  explicit HttpConnection(int port, const std::string& host = "127.0.0.1");
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  bool Send(const std::string& bytes);

  // Reads one reply. `headRequest`: the reply has no body whatever its
  // headers say. A body with neither length nor chunking runs to the close.
  // Returns nothing when the connection closes before a whole reply.
  std::optional<HttpResponse> ReadResponse(bool headRequest = false);

  // Reads until the peer closes; returns everything not yet consumed.
  std::string ReadUntilClose();
  // True when the peer has closed (reads end of file within the wait).
  bool PeerClosed(int waitMilliseconds = 2000);
  void ShutdownWrite();

 private:
  bool Fill();  // reads more into buffer_; false at end of file or error

  int fd_ = -1;
  std::string buffer_;
};

// One request on a fresh connection: sends `request`, returns the reply.
std::optional<HttpResponse> Exchange(int port, const std::string& request, bool headRequest = false);

}  // namespace test_support
