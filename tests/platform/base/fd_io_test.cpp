#include "platform/base/fd_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/base/unique_fd.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

TEST(FdIoTest, WritesEverything) {
  const test_support::TempDir dir;
  const std::string path = dir.Join("out.txt");
  const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_TRUE(fd);
  std::string content(3 << 20, 'x');
  content.back() = '!';
  ASSERT_TRUE(WriteAll(fd.get(), content, path).ok());
  ASSERT_TRUE(WriteAll(fd.get(), "", path).ok());
  EXPECT_EQ(dir.ReadFile("out.txt"), content);
}

TEST(FdIoTest, NamesThePathInErrors) {
  const UniqueFd readOnly(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(readOnly);
  const Status written = WriteAll(readOnly.get(), "text", "notes.md");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message(), "write notes.md: bad file descriptor");
}

}  // namespace
}  // namespace platform
