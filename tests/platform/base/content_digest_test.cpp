#include "platform/base/content_digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::ContentDigest;

ContentDigest Of(const std::vector<std::string>& pieces) {
  ContentDigest digest;
  for (const std::string& piece : pieces) digest.Add(piece);
  return digest;
}

std::string Text(size_t size, char c) { return std::string(size, c); }

std::string With(std::string text, size_t at, char c) {
  text[at] = c;
  return text;
}

TEST(ContentDigestTest, SameBytesInSamePiecesAgree) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {""}, {"a"}, {Text(31, 'x'), Text(33, 'y'), "z"}, {Text(65536, 'a'), Text(4097, '<')},
  };
  for (const auto& pieces : cases) EXPECT_TRUE(Of(pieces) == Of(pieces));
}

// Each pair differs in one byte somewhere (in each lane and in the tail),
// or only in length.
TEST(ContentDigestTest, DifferentBytesDisagree) {
  const std::string base = Text(1000, 'a');
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{""}, {std::string(1, '\0')}},      {{"abc"}, {"abd"}},
      {{Text(8, '\0')}, {Text(16, '\0')}}, {{base}, {With(base, 0, 'b')}},
      {{base}, {With(base, 8, 'b')}},      {{base}, {With(base, 16, 'b')}},
      {{base}, {With(base, 24, 'b')}},     {{base}, {With(base, 992, 'b')}},
      {{base}, {With(base, 999, 'b')}},    {{base, base}, {base, With(base, 500, 'b')}},
  };
  for (const auto& [a, b] : cases) EXPECT_FALSE(Of(a) == Of(b)) << a.back().size() << " bytes";
}

}  // namespace
