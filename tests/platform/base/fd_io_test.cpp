#include "platform/base/fd_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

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

// ReadFully over pread of a real file: it fills the buffer across short
// reads and interruptions, stops at the end, and names the path on failure.
TEST(FdIoTest, ReadsFullyUntilTheBufferOrTheFileEnds) {
  const test_support::TempDir dir;
  dir.WriteFile("ten.txt", "0123456789");
  const UniqueFd fd(::open(dir.Join("ten.txt").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  struct Case {
    size_t bufferSize;
    size_t pieceLimit;  // the most one call reads: short reads
    bool interrupted;   // the first call fails with EINTR
    std::string read;
  };
  const Case cases[] = {
      {4, 100, false, "0123"},
      {10, 3, false, "0123456789"},
      {16, 100, false, "0123456789"},  // the end comes first
      {16, 1, true, "0123456789"},
  };
  for (const Case& c : cases) {
    std::string buffer(c.bufferSize, '\0');
    bool interrupt = c.interrupted;
    const Result<size_t> got = ReadFully(buffer, "ten.txt", [&](char* into, size_t size, size_t filled) -> ssize_t {
      if (std::exchange(interrupt, false)) {
        errno = EINTR;
        return -1;
      }
      return ::pread(fd.get(), into, std::min(size, c.pieceLimit), static_cast<off_t>(filled));
    });
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(buffer.substr(0, *got), c.read) << c.bufferSize << " " << c.pieceLimit;
  }
  const UniqueFd directory(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  char byte;
  const Result<size_t> failed = ReadFully(std::span(&byte, 1), "notes", [&](char* into, size_t size, size_t) {
    return ::read(directory.get(), into, size);
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "read notes: is a directory");
}

}  // namespace
}  // namespace platform
