// Log lines of the real binary when a client puts control characters into
// a file name: each call stays one line, and no escape sequence gets through.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/http_client.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(LogLinesTest, ANameWithControlCharactersCannotForgeALine) {
  test_support::TempDir dir;
  test_support::ServerProcess server({"--data-dir", "./data"}, test_support::InDir(dir.path()));
  ASSERT_TRUE(server.ready()) << server.Stderr();
  const size_t startup = server.Stdout(true).size();
  const std::string forged = "x%0A%1B%5B36mINFO%1B%5B0m%5B2026-12-21T00%3A00%3A00Z%5D%20Forged%07%C2%9B2J";
  const std::string escaped = "x\\n\\x1b[36mINFO\\x1b[0m[2026-12-21T00:00:00Z] Forged\\x07\\u009b2J";
  const auto put = [&](const std::string& name) {
    return test_support::Exchange(server.port(), "PUT /api/files/" + name +
                                                     " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                     "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
  };
  // Saved, and refused for its length: an info line and an error line.
  const auto saved = put(forged);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->status, 200);
  const auto failed = put(forged + std::string(300, 'a'));
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->status, 500);

  const std::string log = server.Stdout(true).substr(startup);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_NE(log.find("] Saved file: " + escaped + ".md "), std::string::npos) << log;
  EXPECT_NE(
      log.find("] Failed to update file: open data/" + escaped + std::string(300, 'a') + ".md: file name too long \n"),
      std::string::npos)
      << log;
  // ESC only in the level's own colour and reset sequences, at each line's start.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\x1b'), 4) << log;
  EXPECT_EQ(log.find('\x07'), std::string::npos);
  EXPECT_EQ(log.find('\r'), std::string::npos);
}

}  // namespace
