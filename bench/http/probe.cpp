// Measurements that a load generator does not make:
//
//   http_bench_probe startup <runs> <port> <server> [args...]
//     Runs the server <runs> times and prints the median time from exec to
//     the first reply on a new connection, and from exec to the first
//     successful connect (the listener is open).
//
//   http_bench_probe idle <port> <pid> <connections>
//     Prints the resident memory of <pid>, opens <connections> keep-alive
//     connections that each make one request and then stay idle, and prints
//     the resident memory and thread count again, and how long new clients
//     wait for a reply meanwhile.
//
//   http_bench_probe longheads <port> <pid> <requests>
//     Prints the resident memory of <pid>, sends <requests> heads longer than
//     the server's limit from 8 clients at once, each on a new connection
//     until the 431 reply, and prints the resident memory of the then idle
//     server again.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/connect.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kRequest[] = "GET /missing HTTP/1.1\r\nHost: bench\r\n\r\n";

// A raw descriptor, as the probe keeps many in plain vectors.
int Connect(int port) { return test_support::Connect(port).release(); }

// Sends one request and reads until the end of a reply head plus a little body.
bool RoundTrip(int fd) {
  if (::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) < 0) return false;
  std::string got;
  char buffer[4096];
  while (got.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    got.append(buffer, static_cast<size_t>(n));
  }
  // The bodies involved are small and arrive with the head.
  return true;
}

long ResidentKiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

int Startup(int runs, int port, char** command) {
  std::vector<double> toReply;
  std::vector<double> toConnect;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, STDOUT_FILENO);
      ::execv(command[0], command);
      _exit(127);
    }
    int fd = -1;
    while ((fd = Connect(port)) < 0) {
    }
    const auto connected = Clock::now();
    const bool ok = RoundTrip(fd);
    const auto replied = Clock::now();
    ::close(fd);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    if (!ok) return 1;
    toConnect.push_back(std::chrono::duration<double, std::milli>(connected - start).count());
    toReply.push_back(std::chrono::duration<double, std::milli>(replied - start).count());
  }
  std::sort(toConnect.begin(), toConnect.end());
  std::sort(toReply.begin(), toReply.end());
  std::printf("exec to listening: median %.2f ms; exec to first reply: median %.2f ms (min %.2f, max %.2f)\n",
              toConnect[toConnect.size() / 2], toReply[toReply.size() / 2], toReply.front(), toReply.back());
  return 0;
}

int Threads(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  }
  return -1;
}

int Idle(int port, int pid, int connections) {
  const long before = ResidentKiB(pid);
  const int threadsBefore = Threads(pid);
  std::vector<int> open;
  for (int i = 0; i < connections; ++i) {
    const int fd = Connect(port);
    if (fd < 0 || !RoundTrip(fd)) {
      std::fprintf(stderr, "connection %d failed\n", i);
      return 1;
    }
    open.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long after = ResidentKiB(pid);
  std::printf(
      "resident: %ld KiB before, %ld KiB with %d idle keep-alive connections (+%.1f MiB, %.2f KiB each); "
      "threads %d before, %d with them\n",
      before, after, connections, static_cast<double>(after - before) / 1024.0,
      static_cast<double>(after - before) / connections, threadsBefore, Threads(pid));
  // A new client meanwhile: connect, one request, the reply.
  std::vector<double> latency;
  for (int i = 0; i < 50; ++i) {
    const auto start = Clock::now();
    const int fd = Connect(port);
    const bool ok = fd >= 0 && RoundTrip(fd);
    latency.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (fd >= 0) ::close(fd);
    if (!ok) {
      std::fprintf(stderr, "a new client failed\n");
      return 1;
    }
  }
  std::sort(latency.begin(), latency.end());
  std::printf("a new client while they idle: median %.3f ms, max %.3f ms (50 clients)\n", latency[latency.size() / 2],
              latency.back());
  for (int fd : open) ::close(fd);
  return 0;
}

int LongHeads(int port, int pid, int requests) {
  const long before = ResidentKiB(pid);
  std::string head = "GET /missing HTTP/1.1\r\nHost: bench\r\nX: ";
  head.append(1100000, 'x');
  std::vector<std::thread> clients;
  std::atomic<int> failed{0};
  for (int t = 0; t < 8; ++t) {
    clients.emplace_back([&, t] {
      for (int i = t; i < requests; i += 8) {
        const int fd = Connect(port);
        char reply[64];
        if (fd < 0 || ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) < 0 ||
            ::recv(fd, reply, sizeof reply, 0) <= 0) {
          ++failed;
        }
        if (fd >= 0) ::close(fd);
      }
    });
  }
  for (std::thread& client : clients) client.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const long after = ResidentKiB(pid);
  std::printf("resident: %ld KiB before, %ld KiB idle after %d over-long heads (+%.1f MiB)%s\n", before, after,
              requests, static_cast<double>(after - before) / 1024.0, failed > 0 ? ", some failed" : "");
  return failed > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::strcmp(argv[1], "startup") == 0)
    return Startup(std::atoi(argv[2]), std::atoi(argv[3]), argv + 4);
  if (argc == 5 && std::strcmp(argv[1], "idle") == 0)
    return Idle(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
  if (argc == 5 && std::strcmp(argv[1], "longheads") == 0) {
    return LongHeads(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
  }
  std::fprintf(stderr,
               "usage: http_bench_probe startup <runs> <port> <server> [args...]\n"
               "       http_bench_probe idle <port> <pid> <connections>\n"
               "       http_bench_probe longheads <port> <pid> <requests>\n");
  return 2;
}
