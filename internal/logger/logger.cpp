/*
 * Builds each log line whole in memory, then writes it under the logger's mutex, so lines from
 * threads sharing a logger do not mix. Both formatters pass the message through AppendEscaped,
 * which keeps it on one line. Callers are not told of a failed write: the levelled logger puts a
 * notice on standard error, the plain one drops the failure.
 */
#include "internal/logger/logger.h"

#include <cstdlib>

#include "internal/logger/control_escape.h"
#include "platform/base/fd_io.h"

namespace inkrove::logger {

namespace {

constexpr size_t kMessageField = 44;

struct LevelStyle {
  int colour;
  const char* tag;
};

LevelStyle StyleOf(Level level) {
  switch (level) {
    case Level::Panic: return {31, "PANI"};
    case Level::Fatal: return {31, "FATA"};
    case Level::Error: return {31, "ERRO"};
    case Level::Warning: return {33, "WARN"};
    case Level::Info: return {36, "INFO"};
    case Level::Debug: return {37, "DEBU"};
    case Level::Trace: return {37, "TRAC"};
  }
  // Reached only by a value cast to Level from outside its enumerators.
  return {37, "UNKN"};
}

}  // namespace

LocalTime ToLocalTime(std::time_t t) {
  LocalTime local;
  // localtime_r fills this caller's own tm, where localtime would share one buffer between
  // threads.
  localtime_r(&t, &local.tm);
  local.utcOffsetSeconds = local.tm.tm_gmtoff;
  return local;
}

std::string FormatRfc3339(const LocalTime& time) {
  const std::tm& tm = time.tm;
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                 tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (time.utcOffsetSeconds == 0) return text + "Z";
  // The sign is taken off before dividing, so both parts come out non-negative: -12600 seconds are
  // 210 minutes, written "-03:30".
  const long offsetMinutes = (time.utcOffsetSeconds < 0 ? -time.utcOffsetSeconds : time.utcOffsetSeconds) / 60;
  fmt::format_to(std::back_inserter(text), "{}{:02}:{:02}", time.utcOffsetSeconds < 0 ? '-' : '+', offsetMinutes / 60,
                 offsetMinutes % 60);
  return text;
}

std::string FormatLine(Level level, std::string_view message, const LocalTime& time) {
  // This must come before escaping, which would turn the line end into a visible "\n". Only one
  // goes: "a\n\n" still shows one escape.
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  const LevelStyle style = StyleOf(level);
  std::string line = fmt::format("\x1b[{}m{}\x1b[0m[{}] ", style.colour, style.tag, FormatRfc3339(time));
  const size_t width = AppendEscaped(line, message);
  // The width counts characters after escaping, not bytes: a message of 5 gets 39 spaces. The test
  // also keeps the unsigned subtraction from wrapping for longer messages.
  if (width < kMessageField) line.append(kMessageField - width, ' ');
  line.append(" \n");
  return line;
}

std::string FormatPlainLine(std::string_view message, const LocalTime& time) {
  const std::tm& tm = time.tm;
  std::string line = fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                 tm.tm_hour, tm.tm_min, tm.tm_sec);
  // The message's own line end, if it has one, is the line's.
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  AppendEscaped(line, message);
  line.push_back('\n');
  return line;
}

void Logger::WriteLine(Level level, std::string_view message) {
  const LocalTime now = ToLocalTime(std::time(nullptr));
  std::lock_guard lock(mutex_);
  const std::string line = FormatLine(level, message, now);
  // The log normally goes to standard output, and the notice names it so.
  if (const platform::Status written = platform::WriteAll(fd_, line, "/dev/stdout"); !written.ok()) {
    // The notice bypasses Log: the mutex is held here, and logging again would lock it twice.
    const std::string notice = "Failed to write to log, " + written.error().message() + "\n";
    (void)platform::WriteAll(STDERR_FILENO, notice, "/dev/stderr");
  }
}

std::unique_ptr<Logger> NewLogger() { return std::make_unique<Logger>(STDOUT_FILENO, Level::Info); }

void PlainLogger::Print(std::string_view message) {
  const std::string line = FormatPlainLine(message, ToLocalTime(std::time(nullptr)));
  std::lock_guard lock(mutex_);
  (void)platform::WriteAll(fd_, line, "/dev/stderr");
}

// _Exit runs no static destructors or atexit handlers, so threads still running do not lose
// objects under them.
void PlainLogger::Exit() { std::_Exit(1); }

PlainLogger& Plain() {
  static PlainLogger plain(STDERR_FILENO);
  return plain;
}

}  // namespace inkrove::logger
