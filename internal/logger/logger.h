// The system's two kinds of logger.
//
// A levelled Logger writes coloured, timestamped lines to standard output:
//
//   \x1b[36mINFO\x1b[0m[2025-03-14T09:26:53+01:00] Server starting on 127.0.0.1:8080            \n
//
// that is colour, four-letter tag, reset, RFC 3339 local time in brackets, a
// space, the message left-justified in 44 characters (code points; an invalid
// UTF-8 byte counts as one; a longer message is never cut), a space and LF.
// One trailing LF of the message is dropped; every other control character
// is written as a visible escape ("\n", "\x1b", "\u0085": control_escape.h),
// so that one call is always one line. Each line is one write call made
// under the logger's own lock; a call below the threshold formats nothing.
//
// The PlainLogger writes "2025/03/14 09:26:53 message\n" lines to standard
// error, with the same escapes (one trailing LF of the message ends the
// line); it is the HTTP server's diagnostic log and carries the fatal
// start-up line.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace inkrove::logger {

// A smaller number is more severe.
enum class Level : uint32_t { Panic = 0, Fatal = 1, Error = 2, Warning = 3, Info = 4, Debug = 5, Trace = 6 };

// Local time of an instant, with the zone's offset from UTC in seconds.
struct LocalTime {
  std::tm tm{};
  long utcOffsetSeconds = 0;
};
LocalTime ToLocalTime(std::time_t t);

// "2025-03-14T09:26:53+01:00", or with "Z" for a zero offset.
std::string FormatRfc3339(const LocalTime& time);

// The whole levelled line, LF included.
std::string FormatLine(Level level, std::string_view message, const LocalTime& time);

// The whole plain line: "YYYY/MM/DD hh:mm:ss ", the message escaped, and LF
// (the message's own trailing LF, if any, is that LF).
std::string FormatPlainLine(std::string_view message, const LocalTime& time);

class Logger {
 public:
  explicit Logger(int fd = STDOUT_FILENO, Level threshold = Level::Info)
      : fd_(fd), threshold_(static_cast<uint32_t>(threshold)) {}
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  bool Enabled(Level level) const { return static_cast<uint32_t>(level) <= threshold_.load(std::memory_order_relaxed); }

  // Logs `text` as it is.
  void Log(Level level, std::string_view text) {
    if (!Enabled(level)) return;
    WriteLine(level, text);
  }

  // Logs a formatted message: Logf(Level::Info, "Saved file: {}", name).
  template <typename... Args>
  void Logf(Level level, fmt::format_string<Args...> format, Args&&... args) {
    if (!Enabled(level)) return;
    WriteLine(level, fmt::format(format, std::forward<Args>(args)...));
  }

  template <typename... Args>
  void Errorf(fmt::format_string<Args...> format, Args&&... args) {
    Logf(Level::Error, format, std::forward<Args>(args)...);
  }

 private:
  void WriteLine(Level level, std::string_view message);

  int fd_;
  std::atomic<uint32_t> threshold_;
  std::mutex mutex_;
};

// A new levelled logger on standard output at threshold info.
std::unique_ptr<Logger> NewLogger();

class PlainLogger {
 public:
  explicit PlainLogger(int fd = STDERR_FILENO) : fd_(fd) {}
  PlainLogger(const PlainLogger&) = delete;
  PlainLogger& operator=(const PlainLogger&) = delete;

  void Print(std::string_view message);

  template <typename... Args>
  void Printf(fmt::format_string<Args...> format, Args&&... args) {
    Print(fmt::format(format, std::forward<Args>(args)...));
  }

  // Writes the line and ends the process at once with exit status 1.
  template <typename... Args>
  [[noreturn]] void Fatalf(fmt::format_string<Args...> format, Args&&... args) {
    Print(fmt::format(format, std::forward<Args>(args)...));
    Exit();
  }

 private:
  [[noreturn]] static void Exit();

  int fd_;
  std::mutex mutex_;
};

// The process's plain logger, on standard error.
PlainLogger& Plain();

}  // namespace inkrove::logger
