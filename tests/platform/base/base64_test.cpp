#include "platform/base/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace platform {
namespace {

TEST(Base64Test, DecodesTheStandardAlphabetAndRefusesEverythingElse) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", ""},
      {"YQ==", "a"},
      {"YWI=", "ab"},
      {"YWJj", "abc"},
      {"YQ", "a"},  // padding left out
      {"YWI", "ab"},
      {"YWxhZGRpbjpvcGVuc2VzYW1l", "aladdin:opensesame"},
      {"+/+/", "\xfb\xff\xbf"},
      {"AAE=", std::string("\0\1", 2)},
      {"Y", std::nullopt},    // one character alone
      {"YQ=", std::nullopt},  // half the padding
      {"YQ===", std::nullopt},
      {"YWJj=", std::nullopt},
      {"=", std::nullopt},
      {"YQ==YQ==", std::nullopt},  // data after padding
      {"YR==", std::nullopt},      // bits no byte uses
      {"YWJ=", std::nullopt},
      {"YW Jj", std::nullopt},
      {"YW\nJj", std::nullopt},
      {"YW-j", std::nullopt},  // the URL alphabet is another
      {"YW_j", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeBase64(c.text), c.bytes) << c.text;
}

TEST(Base64Test, EncodingRoundTrips) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) {
    const std::string text = EncodeBase64(bytes);
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(DecodeBase64(text), bytes) << text;
    // Appending after the check covers lengths 0 to 299, and as 37 is odd, the first 256 appended
    // bytes are all different.
    bytes.push_back(static_cast<char>(i * 37));
  }
  EXPECT_EQ(EncodeBase64("aladdin:opensesame"), "YWxhZGRpbjpvcGVuc2VzYW1l");
}

}  // namespace
}  // namespace platform
