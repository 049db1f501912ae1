#include "internal/logger/logger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace inkrove::logger {
namespace {

// Takes calendar values as people write them and an offset in seconds east of UTC. The weekday and
// the day of the year are not set, so a formatter under test cannot be checked on them here.
LocalTime At(int year, int month, int day, int hour, int minute, int second, long offset) {
  LocalTime time;
  // struct tm counts years from 1900 and months from 0, so March 2025 is stored as 125 and 2.
  time.tm.tm_year = year - 1900;
  time.tm.tm_mon = month - 1;
  time.tm.tm_mday = day;
  time.tm.tm_hour = hour;
  time.tm.tm_min = minute;
  time.tm.tm_sec = second;
  time.utcOffsetSeconds = offset;
  return time;
}

TEST(LoggerTest, FormatsLinesByteForByte) {
  const LocalTime plusOne = At(2025, 3, 14, 9, 26, 53, 3600);
  const LocalTime utc = At(2025, 3, 14, 8, 27, 10, 0);
  const std::string prefix = "\x1b[36mINFO\x1b[0m[2025-03-14T09:26:53+01:00] ";
  struct Case {
    const char* what;
    Level level;
    std::string message;
    LocalTime time;
    std::string expected;
  };
  const Case cases[] = {
      {"worked example with an offset", Level::Info, "Server starting on 127.0.0.1:8080", plusOne,
       prefix + "Server starting on 127.0.0.1:8080            \n"},
      {"worked example in UTC", Level::Error, "Failed to read file: file not found", utc,
       "\x1b[31mERRO\x1b[0m[2025-03-14T08:27:10Z] Failed to read file: file not found          \n"},
      {"empty message fills the whole field", Level::Info, "", plusOne, prefix + std::string(45, ' ') + "\n"},
      {"exactly 44 characters gets no fill", Level::Info, std::string(44, 'x'), plusOne,
       prefix + std::string(44, 'x') + " \n"},
      {"a longer message is never cut", Level::Info, std::string(50, 'y'), plusOne,
       prefix + std::string(50, 'y') + " \n"},
      {"multi-byte characters count once", Level::Info, "\xc3\xa9", plusOne,
       prefix + "\xc3\xa9" + std::string(43, ' ') + " \n"},
      {"each invalid byte counts once", Level::Info, "\xff\xfe", plusOne,
       prefix + "\xff\xfe" + std::string(42, ' ') + " \n"},
      {"one trailing LF is dropped", Level::Info, "a\n", plusOne, prefix + "a" + std::string(43, ' ') + " \n"},
      {"of two trailing LFs the other is escaped", Level::Info, "a\n\n", plusOne,
       prefix + "a\\n" + std::string(41, ' ') + " \n"},
      // The line a client could forge through a file name quoted in an error.
      {"a forged line stays inside the message", Level::Error,
       "Failed to update file: open data/x\n\x1b[36mINFO\x1b[0m[2026-12-21T00:00:00Z] Forged.md: denied", utc,
       "\x1b[31mERRO\x1b[0m[2025-03-14T08:27:10Z] Failed to update file: open data/x\\n\\x1b[36mINFO"
       "\\x1b[0m[2026-12-21T00:00:00Z] Forged.md: denied \n"},
      {"the field counts the escapes as written", Level::Info, "\t\xc2\x85", plusOne,
       prefix + "\\t\\u0085" + std::string(36, ' ') + " \n"},
      {"negative offset", Level::Warning, "w", At(2025, 1, 2, 3, 4, 5, -5 * 3600),
       "\x1b[33mWARN\x1b[0m[2025-01-02T03:04:05-05:00] w" + std::string(43, ' ') + " \n"},
      {"half-hour offset", Level::Info, "i", At(2025, 1, 2, 3, 4, 5, 5 * 3600 + 1800),
       "\x1b[36mINFO\x1b[0m[2025-01-02T03:04:05+05:30] i" + std::string(43, ' ') + " \n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatLine(c.level, c.message, c.time), c.expected) << c.what;
  }
}

// Plain lines have no tag, colour or fill. One LF at the end serves as the line's own end and is
// not doubled; an LF before it is escaped like other control characters.
TEST(LoggerTest, PlainLines) {
  const LocalTime time = At(2025, 3, 14, 9, 26, 53, 3600);
  EXPECT_EQ(FormatPlainLine("Failed to start server: x", time), "2025/03/14 09:26:53 Failed to start server: x\n");
  EXPECT_EQ(FormatPlainLine("ends\n", time), "2025/03/14 09:26:53 ends\n");
  EXPECT_EQ(FormatPlainLine("", time), "2025/03/14 09:26:53 \n");
  EXPECT_EQ(FormatPlainLine("a\rb\n\n", time), "2025/03/14 09:26:53 a\\rb\\n\n");
}

// The clock is read in the process's local zone, as TZ sets it (POSIX zone
// strings, so that no zone database is needed).
TEST(LoggerTest, LocalTimeFollowsTheZone) {
  const char* saved = getenv("TZ");
  // Copied because setenv may invalidate the string that getenv returned. The pointer itself is
  // kept only to tell an unset TZ from an empty one.
  const std::string oldZone = saved == nullptr ? "" : saved;
  const std::time_t instant = 1741940813;  // 2025-03-14T08:26:53Z
  struct Case {
    const char* zone;
    std::string rfc3339;
    std::string plain;
  };
  // POSIX zone strings give the hours to add to local time to reach UTC, so "CET-1" lies east of
  // it. "XYZ11" goes back 11 hours from 08:26:53 and lands on the day before. The EST5EDT rule
  // starts summer time on the second Sunday of March, the 9th in 2025, hence -04:00 and not -05:00
  // on the 14th.
  const Case cases[] = {
      {"UTC0", "2025-03-14T08:26:53Z", "2025/03/14 08:26:53 x\n"},
      {"CET-1", "2025-03-14T09:26:53+01:00", "2025/03/14 09:26:53 x\n"},
      {"IST-5:30", "2025-03-14T13:56:53+05:30", "2025/03/14 13:56:53 x\n"},
      {"EST5EDT,M3.2.0,M11.1.0", "2025-03-14T04:26:53-04:00", "2025/03/14 04:26:53 x\n"},
      {"XYZ11", "2025-03-13T21:26:53-11:00", "2025/03/13 21:26:53 x\n"},
  };
  for (const auto& c : cases) {
    setenv("TZ", c.zone, 1);
    // Makes the C library take up the new TZ; the reentrant conversion functions need not read it
    // again by themselves.
    tzset();
    const LocalTime local = ToLocalTime(instant);
    EXPECT_EQ(FormatRfc3339(local), c.rfc3339) << c.zone;
    EXPECT_EQ(FormatPlainLine("x", local), c.plain) << c.zone;
  }
  if (saved == nullptr) {
    unsetenv("TZ");
  } else {
    setenv("TZ", oldZone.c_str(), 1);
  }
  // Without this the C library could keep the last zone of the table for the tests that follow.
  tzset();
}

// Reads what the logger wrote into a pipe.
std::string Drain(int fd) {
  std::string text;
  char buffer[4096];
  // read returns 0 only once no write end is open any more; before that it would block on an empty
  // pipe. A read error ends the loop as well and leaves the text short.
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

TEST(LoggerTest, ThresholdAndOneLinePerCall) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    Logger logger(fds[1]);
    logger.Logf(Level::Debug, "never {}", "shown");
    logger.Log(Level::Trace, "never");
    logger.Logf(Level::Info, "Saved file: {}", "a.md");
    logger.Errorf("Failed: {}", 7);
  }
  // The few lines written fit into the pipe's buffer, so one thread can write first and read
  // afterwards.
  close(fds[1]);
  const std::string text = Drain(fds[0]);
  close(fds[0]);
  EXPECT_EQ(text.find("never"), std::string::npos);
  // The Debug and Trace calls leave nothing behind, not even an empty line; the two LFs belong to
  // the Info and Errorf calls.
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_NE(text.find("INFO\x1b[0m["), std::string::npos);
  EXPECT_NE(text.find("] Saved file: a.md "), std::string::npos);
  EXPECT_NE(text.find("\x1b[31mERRO\x1b[0m["), std::string::npos);
  EXPECT_NE(text.find("] Failed: 7 "), std::string::npos);
}

TEST(LoggerTest, WriteFailureIsReportedOnStandardError) {
  int errPipe[2];
  ASSERT_EQ(pipe(errPipe), 0);
  const int savedErr = dup(STDERR_FILENO);
  dup2(errPipe[1], STDERR_FILENO);
  // Leaves descriptor 2 as this process's last write end of the pipe.
  close(errPipe[1]);
  {
    Logger logger(-1);  // every write fails with EBADF
    logger.Log(Level::Info, "lost");
  }
  // Gives standard error back and by that closes the pipe's last write end, so that Drain comes to
  // an end.
  dup2(savedErr, STDERR_FILENO);
  close(savedErr);
  EXPECT_EQ(Drain(errPipe[0]), "Failed to write to log, write /dev/stdout: bad file descriptor\n");
  close(errPipe[0]);
}

}  // namespace
}  // namespace inkrove::logger
