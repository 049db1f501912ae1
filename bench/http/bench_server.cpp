// Serves the 404 reply of the frontend file handler for every request:
//   http_bench_server 127.0.0.1:8080
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/base/fd_io.h"
#include "platform/http/server.h"

int main(int argc, char** argv) {
  using namespace platform::http;
  // The address comes from the first argument as given, or is loopback port 8080 without one. The
  // handler ignores the request, so every request it gets has the same short reply, with no
  // routing or file access in the measured cost.
  Server server({.address = argc > 1 ? argv[1] : "127.0.0.1:8080",
                 .handler =
                     [](ResponseWriter& w, Request&) {
                       w.header().Set("Content-Type", "text/plain; charset=utf-8");
                       w.header().Set("X-Content-Type-Options", "nosniff");
                       w.WriteHeader(404);
                       (void)w.Write("404 page not found\n");
                     },
                 .errorLog =
                     [](std::string_view line) {
                       (void)platform::WriteAll(STDERR_FILENO, std::string(line) + "\n", "/dev/stderr");
                     }});
  // Any return counts as a failure: the error is printed and the exit status is 1.
  const platform::Status status = server.ListenAndServe();
  std::fprintf(stderr, "%s\n", status.error().message().c_str());
  return 1;
}
