/*
 * Checks the parsing of an Authorization header value into a user and a password, and the
 * challenge text that asks a client for them. Each table row pairs a header value with the
 * credentials expected from it, and the loop compares the two.
 */
#include "platform/http/basic_credentials.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/base/base64.h"

namespace platform::http {
namespace {

TEST(BasicCredentialsTest, ParsesAuthorizationValues) {
  struct Case {
    std::string value;
    // Without a value the header must be refused. An empty user or password is still a result, as
    // ":pw" shows.
    std::optional<std::pair<std::string, std::string>> credentials;
  };
  const std::string aladdin = "YWxhZGRpbjpvcGVuc2VzYW1l";  // aladdin:opensesame
  // The scheme must be followed by a space, not a tab, and the encoded text must be the last thing
  // in the value, so " extra" or a comma after it is refused. "YTo" decodes to "a:" without its
  // padding, but "Y" alone holds six bits, too few for a byte.
  const Case cases[] = {
      {"Basic " + aladdin, std::pair{"aladdin", "opensesame"}},
      {"basic " + aladdin, std::pair{"aladdin", "opensesame"}},  // the scheme in any case
      {"BASIC    " + aladdin, std::pair{"aladdin", "opensesame"}},
      {" \tBasic " + aladdin + " \t", std::pair{"aladdin", "opensesame"}},
      {"Basic " + EncodeBase64(":pw"), std::pair{"", "pw"}},
      {"Basic " + EncodeBase64("u:"), std::pair{"u", ""}},
      {"Basic " + EncodeBase64("u:a:b:c"), std::pair{"u", "a:b:c"}},  // the first colon splits
      {"Basic " + EncodeBase64("j\xc3\xb6rg:p\xc3\xa4ss"), std::pair{"j\xc3\xb6rg", "p\xc3\xa4ss"}},
      {"Basic YTpi", std::pair{"a", "b"}},
      {"Basic YTo", std::pair{"a", ""}},  // padding left out
      {"Basic " + EncodeBase64("nocolon"), std::nullopt},
      {"Basic", std::nullopt},
      {"Basic ", std::nullopt},
      {"Basic\t" + aladdin, std::nullopt},
      {"Basicx " + aladdin, std::nullopt},
      {"Basic" + aladdin, std::nullopt},
      {"Bearer " + aladdin, std::nullopt},
      {"Digest username=\"a\"", std::nullopt},
      {"Basic " + aladdin + " extra", std::nullopt},
      {"Basic " + aladdin + ",", std::nullopt},
      {"Basic Y", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseBasicCredentials(c.value);
    // This has to be an ASSERT, because the lines below dereference the expected credentials once
    // parsing succeeded.
    ASSERT_EQ(parsed.has_value(), c.credentials.has_value()) << c.value;
    if (!parsed) continue;
    EXPECT_EQ(parsed->user, c.credentials->first) << c.value;
    EXPECT_EQ(parsed->password, c.credentials->second) << c.value;
  }
}

TEST(BasicCredentialsTest, Challenge) {
  EXPECT_EQ(BasicChallenge("inkrove"), "Basic realm=\"inkrove\", charset=\"UTF-8\"");
}

}  // namespace
}  // namespace platform::http
