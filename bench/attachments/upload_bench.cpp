// Attachment uploads against their yardstick: the same PUT over loopback to
// a receiver that does nothing but read the body, write it to a file and
// fsync it.
//
//   upload_bench receive <port> <dir>   the yardstick: a plain receiver
//   upload_bench receive-renamed <port> <dir>
//                                       the same, writing a new file that it
//                                       then renames into place and flushing
//                                       the directory, as a durable
//                                       replacement must
//   upload_bench send <port> <path> <bytes> <rounds>
//                                       PUTs <bytes> (a PNG's signature, then
//                                       filler) <rounds> times, one at a time on
//                                       fresh connections; prints the median
//                                       and best MB/s from the first byte sent
//                                       to the reply
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("connect");
    std::exit(1);
  }
  return fd;
}

bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The status of the reply on `fd`, read to its end (the request asked to close).
int ReadStatus(int fd) {
  std::string reply;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) reply.append(buffer, static_cast<size_t>(n));
  if (reply.size() < 12) return 0;
  return std::atoi(reply.c_str() + 9);
}

int Send(int port, const std::string& path, size_t bytes, int rounds) {
  std::string body(bytes, 'x');
  std::memcpy(body.data(), "\x89PNG\r\n\x1a\n", 8);
  std::vector<double> rates;
  for (int round = 0; round < rounds; ++round) {
    const std::string head = "PUT " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                             "\r\nConnection: close\r\nContent-Length: " + std::to_string(bytes) + "\r\n\r\n";
    const auto start = std::chrono::steady_clock::now();
    const int fd = Connect(port);
    if (!SendAll(fd, head.data(), head.size()) || !SendAll(fd, body.data(), body.size())) {
      std::fprintf(stderr, "send failed\n");
      return 1;
    }
    const int status = ReadStatus(fd);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    if (status != 200) {
      std::fprintf(stderr, "status %d\n", status);
      return 1;
    }
    rates.push_back(static_cast<double>(bytes) / 1e6 / seconds);
  }
  std::sort(rates.begin(), rates.end());
  std::printf("%.0f %.0f\n", rates[rates.size() / 2], rates.back());
  return 0;
}

// Reads a request head, then Content-Length bytes into a new file, fsyncs it
// and answers 200; one connection at a time.
int Receive(int port, const std::string& dir, bool renamed) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0) {
    std::perror("listen");
    return 1;
  }
  std::vector<char> buffer(256 * 1024);
  for (int count = 0;; ++count) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    std::string head;
    size_t end = std::string::npos;
    ssize_t n = 0;
    while (end == std::string::npos && (n = ::read(fd, buffer.data(), buffer.size())) > 0) {
      head.append(buffer.data(), static_cast<size_t>(n));
      end = head.find("\r\n\r\n");
    }
    if (end == std::string::npos) {
      ::close(fd);
      continue;
    }
    const size_t length_at = head.find("Content-Length: ");
    size_t remaining = std::strtoull(head.c_str() + length_at + 16, nullptr, 10);
    const std::string path = dir + "/upload" + std::to_string(count % 4);
    const std::string written = renamed ? dir + "/.new" + std::to_string(count % 4) : path;
    const int out = ::open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const std::string first = head.substr(end + 4);
    (void)!::write(out, first.data(), first.size());
    remaining -= std::min(remaining, first.size());
    while (remaining > 0 && (n = ::read(fd, buffer.data(), std::min(remaining, buffer.size()))) > 0) {
      (void)!::write(out, buffer.data(), static_cast<size_t>(n));
      remaining -= static_cast<size_t>(n);
    }
    ::fsync(out);
    ::close(out);
    if (renamed) {
      ::rename(written.c_str(), path.c_str());
      const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::fsync(folder);
      ::close(folder);
    }
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)SendAll(fd, reply.data(), reply.size());
    ::close(fd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "receive") return Receive(std::atoi(argv[2]), argv[3], false);
  if (argc == 4 && std::string(argv[1]) == "receive-renamed") return Receive(std::atoi(argv[2]), argv[3], true);
  if (argc == 6 && std::string(argv[1]) == "send") {
    return Send(std::atoi(argv[2]), argv[3], std::strtoull(argv[4], nullptr, 10), std::atoi(argv[5]));
  }
  std::fprintf(stderr, "usage: upload_bench receive[-renamed] <port> <dir> | send <port> <path> <bytes> <rounds>\n");
  return 2;
}
