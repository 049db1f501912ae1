/*
 * Checks writing a whole text to a descriptor and reading one back to its end, with real files in
 * a temporary directory. The failure tests use descriptors that open well but refuse the
 * operation. The path passed along serves the error message there, so it need not name the open
 * file.
 */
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
  // 3 MiB with a distinct last byte, so a lost tail shows up in the comparison.
  std::string content(3 << 20, 'x');
  content.back() = '!';
  ASSERT_TRUE(WriteAll(fd.get(), content, path).ok());
  // Writing nothing succeeds and leaves the earlier content as it is.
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

TEST(FdIoTest, ReadsToTheEndWhateverSizeWasExpected) {
  const test_support::TempDir dir;
  std::string content(100000, 'y');
  content.front() = '<';
  content.back() = '>';
  dir.WriteFile("in.txt", content);
  // The expected size is a hint: too small must not cut the text, and too large must not pad it or
  // fail.
  for (const size_t expected : {size_t{0}, size_t{10}, content.size() - 1, content.size(), content.size() * 3}) {
    const UniqueFd fd(::open(dir.Join("in.txt").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    const Result<std::string> read = ReadAll(fd.get(), "in.txt", expected);
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(*read, content) << "expected " << expected;
  }
}

TEST(FdIoTest, NamesThePathInReadErrors) {
  const test_support::TempDir dir;
  // A directory can be opened for reading, but read() on it fails with EISDIR.
  const UniqueFd directory(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(directory);
  const Result<std::string> read = ReadAll(directory.get(), "notes");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message(), "read notes: is a directory");
}

}  // namespace
}  // namespace platform
