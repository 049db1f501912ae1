#include "internal/handlers/attachment_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace inkrove::handlers {
namespace {

TEST(AttachmentSettingsTest, ReadsTheEnvironment) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* what;
    Env env;
    bool enabled;
    uint64_t maxBytes;
    std::string error;  // when it fails
  };
  const Case cases[] = {
      {"nothing set", {}, false, kDefaultAttachmentMax, ""},
      {"on", {{"INKROVE_ATTACHMENTS", "on"}}, true, 25 << 20, ""},
      {"off", {{"INKROVE_ATTACHMENTS", "off"}}, false, kDefaultAttachmentMax, ""},
      {"a limit", {{"INKROVE_ATTACHMENTS", "on"}, {"INKROVE_ATTACHMENTS_MAX", "100M"}}, true, 100 << 20, ""},
      {"a typing mistake",
       {{"INKROVE_ATTACHMENTS", "On"}},
       false,
       0,
       "INKROVE_ATTACHMENTS must be \"on\" or \"off\", not \"On\""},
      {"empty", {{"INKROVE_ATTACHMENTS", ""}}, false, 0, "INKROVE_ATTACHMENTS must be \"on\" or \"off\", not \"\""},
      {"a limit alone",
       {{"INKROVE_ATTACHMENTS_MAX", "1M"}},
       false,
       0,
       "INKROVE_ATTACHMENTS_MAX is set without INKROVE_ATTACHMENTS=on"},
      {"a limit with off",
       {{"INKROVE_ATTACHMENTS", "off"}, {"INKROVE_ATTACHMENTS_MAX", "1M"}},
       false,
       0,
       "INKROVE_ATTACHMENTS_MAX is set without INKROVE_ATTACHMENTS=on"},
      {"no size",
       {{"INKROVE_ATTACHMENTS", "on"}, {"INKROVE_ATTACHMENTS_MAX", "lots"}},
       false,
       0,
       "INKROVE_ATTACHMENTS_MAX: \"lots\" is not a size (a whole number of bytes, or one with K, M or G)"},
  };
  for (const auto& c : cases) {
    const auto settings = ReadAttachmentSettings([&](const char* name) -> std::optional<std::string> {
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
    EXPECT_EQ(settings->enabled, c.enabled) << c.what;
    EXPECT_EQ(settings->maxBytes, c.maxBytes) << c.what;
  }
}

TEST(AttachmentSettingsTest, ParseByteSize) {
  struct Case {
    std::string_view text;
    std::optional<uint64_t> bytes;
  };
  const Case cases[] = {
      {"1024", 1024},
      {"2K", 2048},
      {"2KiB", 2048},
      {"25M", 25 << 20},
      {"3MiB", 3 << 20},
      {"1G", uint64_t{1} << 30},
      {"8589934592G", uint64_t{1} << 63},  // 2^33 GiB: the largest taken
      {"8589934593G", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"0", std::nullopt},
      {"0M", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"1.5M", std::nullopt},
      {"10MB", std::nullopt},
      {"10m", std::nullopt},
      {"M", std::nullopt},
      {" 10", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseByteSize(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace inkrove::handlers
