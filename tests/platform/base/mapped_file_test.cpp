#include "platform/base/mapped_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/base/unique_fd.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

size_t CountOf(std::string_view text, char c) {
  size_t count = 0;
  for (const char byte : text) count += byte == c ? 1 : 0;
  return count;
}

TEST(MappedFileTest, ReadsInPlaceAndSurvivesTheFileCutShort) {
  const test_support::TempDir dir;
  const std::string content(5 * 4096 + 17, 'x');
  dir.WriteFile("a.md", content);
  const UniqueFd fd(::open(dir.Join("a.md").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  EXPECT_FALSE(MappedFile::Map(fd.get(), 0));

  std::optional<MappedFile> mapped = MappedFile::Map(fd.get(), content.size());
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->view(), content);
  size_t count = 0;
  EXPECT_TRUE(ReadMapped(mapped->view(), [&] { count = CountOf(mapped->view(), 'x'); }));
  EXPECT_EQ(count, content.size());

  // The pages past the new end are gone: reading them faults, and the read
  // is abandoned; it can be done again, and a read of what is left works.
  ASSERT_EQ(::truncate(dir.Join("a.md").c_str(), 4096), 0);
  for (int attempt = 0; attempt < 2; ++attempt) {
    count = 0;
    EXPECT_FALSE(ReadMapped(mapped->view(), [&] { count = CountOf(mapped->view(), 'x'); })) << attempt;
  }
  const std::string_view left = mapped->view().substr(0, 4096);
  EXPECT_TRUE(ReadMapped(left, [&] { count = CountOf(left, 'x'); }));
  EXPECT_EQ(count, 4096u);
}

}  // namespace
}  // namespace platform
