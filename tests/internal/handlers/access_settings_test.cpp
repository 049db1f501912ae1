#include "internal/handlers/access_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "tests/support/temp_dir.h"

namespace inkrove::handlers {
namespace {

TEST(AccessSettingsTest, ReadsTheEnvironment) {
  test_support::TempDir dir;
  dir.WriteFile("lf", "from file\n");
  dir.WriteFile("crlf", "from file\r\n");
  dir.WriteFile("two", "from file\n\n");
  dir.WriteFile("bare", "from file");
  dir.WriteFile("empty", "\n");
  dir.WriteFile("locked", "secret\n");
  chmod(dir.Join("locked").c_str(), 0);
  dir.MakeDir("adir");
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* what;
    Env env;
    std::optional<std::string> password;  // when it succeeds
    std::optional<std::string> user;
    std::string error;  // when it fails
  };
  const Case cases[] = {
      {"nothing set", {}, std::nullopt, std::nullopt, ""},
      {"a password", {{"INKROVE_PASSWORD", "pw"}}, "pw", std::nullopt, ""},
      {"a password kept whole", {{"INKROVE_PASSWORD", " pw\n"}}, " pw\n", std::nullopt, ""},
      {"with a user", {{"INKROVE_PASSWORD", "pw"}, {"INKROVE_USER", "me"}}, "pw", "me", ""},
      {"file: one LF stripped", {{"INKROVE_PASSWORD_FILE", dir.Join("lf")}}, "from file", std::nullopt, ""},
      {"file: CR LF stripped", {{"INKROVE_PASSWORD_FILE", dir.Join("crlf")}}, "from file", std::nullopt, ""},
      {"file: only one line end stripped",
       {{"INKROVE_PASSWORD_FILE", dir.Join("two")}},
       "from file\n",
       std::nullopt,
       ""},
      {"file without line end", {{"INKROVE_PASSWORD_FILE", dir.Join("bare")}}, "from file", std::nullopt, ""},
      {"both",
       {{"INKROVE_PASSWORD", "a"}, {"INKROVE_PASSWORD_FILE", dir.Join("lf")}},
       std::nullopt,
       std::nullopt,
       "set only one of INKROVE_PASSWORD and INKROVE_PASSWORD_FILE"},
      {"empty password", {{"INKROVE_PASSWORD", ""}}, std::nullopt, std::nullopt, "INKROVE_PASSWORD is empty"},
      {"empty file",
       {{"INKROVE_PASSWORD_FILE", dir.Join("empty")}},
       std::nullopt,
       std::nullopt,
       "INKROVE_PASSWORD_FILE: " + dir.Join("empty") + " holds no password"},
      {"missing file",
       {{"INKROVE_PASSWORD_FILE", dir.Join("none")}},
       std::nullopt,
       std::nullopt,
       "INKROVE_PASSWORD_FILE: open " + dir.Join("none") + ": no such file or directory"},
      {"a directory",
       {{"INKROVE_PASSWORD_FILE", dir.Join("adir")}},
       std::nullopt,
       std::nullopt,
       "INKROVE_PASSWORD_FILE: open " + dir.Join("adir") + ": not a regular file"},
      {"a user without a password",
       {{"INKROVE_USER", "me"}},
       std::nullopt,
       std::nullopt,
       "INKROVE_USER is set without INKROVE_PASSWORD or INKROVE_PASSWORD_FILE"},
      {"a user with a colon",
       {{"INKROVE_PASSWORD", "pw"}, {"INKROVE_USER", "a:b"}},
       std::nullopt,
       std::nullopt,
       "INKROVE_USER must not contain \":\""},
  };
  for (const auto& c : cases) {
    const auto settings = ReadAccessSettings([&](const char* name) -> std::optional<std::string> {
      const auto found = c.env.find(name);
      if (found == c.env.end()) return std::nullopt;
      return found->second;
    });
    if (!c.error.empty()) {
      ASSERT_FALSE(settings.ok()) << c.what;
      EXPECT_EQ(settings.error().message(), c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(settings.ok()) << c.what << ": " << settings.error().message();
    EXPECT_EQ(settings->password, c.password) << c.what;
    EXPECT_EQ(settings->user, c.user) << c.what;
  }
  if (geteuid() != 0) {
    const auto locked = ReadAccessSettings([&](const char* name) -> std::optional<std::string> {
      if (std::string(name) == "INKROVE_PASSWORD_FILE") return dir.Join("locked");
      return std::nullopt;
    });
    ASSERT_FALSE(locked.ok());
    EXPECT_EQ(locked.error().message(), "INKROVE_PASSWORD_FILE: open " + dir.Join("locked") + ": permission denied");
  }
}

}  // namespace
}  // namespace inkrove::handlers
