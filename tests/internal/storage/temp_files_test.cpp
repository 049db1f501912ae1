/*
 * Checks how temporary files are named and how leftovers of interrupted saves are swept from a
 * data directory. The name test needs no files, while the sweep tests use the storage fixture,
 * whose working directory holds "./data". They plant files there, backdate them with Age, and then
 * compare the directory's entries with what should remain. The sweep is run once directly with a
 * given time and once through the creation of a storage, where the log line is checked too.
 */
#include "internal/storage/temp_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/internal/storage/storage_fixture.h"

namespace inkrove::storage {
namespace {

using Names = std::vector<std::string>;

TEST(TempFilesTest, NamesHaveOneExactForm) {
  const std::string name = NewTempFileName();
  EXPECT_TRUE(IsTempFileName(name)) << name;
  // Two calls in a row must differ, or two saves could write to the same temporary file.
  EXPECT_NE(NewTempFileName(), name);
  struct Case {
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {".inkrove-0123456789abcdef.tmp", true},
      {".inkrove-0123456789ABCDEF.tmp", false},   // upper case is never written
      {".inkrove-0123456789abcde.tmp", false},    // 15 digits
      {".inkrove-0123456789abcdef0.tmp", false},  // 17 digits
      {".inkrove-0123456789abcdeg.tmp", false},
      {"inkrove-0123456789abcdef.tmp", false},
      {".inkrove-0123456789abcdef.tmp.md", false},
      {".inkrove-0123456789abcdef.md", false},
      {"notes.md", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsTempFileName(c.name), c.matches) << c.name;
}

// Sets the last modification of `path` to `seconds` ago (of `now`).
void Age(const std::string& path, std::time_t now, std::time_t seconds) {
  // Access and modification time get the same value. A negative `seconds` puts both in the future:
  // -600 means ten minutes after `now`.
  const timespec times[2] = {{now - seconds, 0}, {now - seconds, 0}};
  // Without AT_SYMLINK_NOFOLLOW a link would keep its fresh time and its target would be aged
  // instead, so the link case would prove nothing.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

using TempSweepTest = StorageTest;

TEST_F(TempSweepTest, RemovesOnlyOldTemporaryFiles) {
  const std::time_t now = std::time(nullptr);
  struct Entry {
    const char* name;
    std::time_t age;
    bool removed;
  };
  // The ages 3599 and 3601 bracket a limit of one hour; exactly 3600 is left open. "old.md" and
  // ".inkrove-notours.tmp" are old enough but have the wrong form of name.
  const Entry entries[] = {
      {".inkrove-00000000000000a1.tmp", 2 * 3600, true},
      {".inkrove-00000000000000a2.tmp", 3601, true},
      {".inkrove-00000000000000b1.tmp", 3599, false},  // another instance may be saving
      {".inkrove-00000000000000b2.tmp", 0, false},
      {".inkrove-00000000000000b3.tmp", -600, false},  // from the future: a clock step
      {"old.md", 30 * 24 * 3600, false},
      {".inkrove-notours.tmp", 2 * 3600, false},
  };
  for (const auto& e : entries) {
    Write(std::string("data/") + e.name, "partial");
    Age(std::string("data/") + e.name, now, e.age);
  }
  // Only regular files: not a directory, not a link (nor what it leads to).
  std::filesystem::create_directory("data/.inkrove-00000000000000c1.tmp");
  Age("data/.inkrove-00000000000000c1.tmp", now, 2 * 3600);
  // The target is relative to the link's own directory, so it leads from "data" to "outside.md" in
  // the working directory.
  std::filesystem::create_symlink("../outside.md", "data/.inkrove-00000000000000c2.tmp");
  Write("outside.md", "kept");
  Age("data/.inkrove-00000000000000c2.tmp", now, 2 * 3600);

  Names removed = RemoveStaleTempFiles("./data", now);
  // The order of the returned names is not part of what is tested.
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (Names{".inkrove-00000000000000a1.tmp", ".inkrove-00000000000000a2.tmp"}));
  EXPECT_EQ(Entries("data"), (Names{".inkrove-00000000000000b1.tmp", ".inkrove-00000000000000b2.tmp",
                                    ".inkrove-00000000000000b3.tmp", ".inkrove-00000000000000c1.tmp",
                                    ".inkrove-00000000000000c2.tmp", ".inkrove-notours.tmp", "old.md"}));
  EXPECT_EQ(Read("outside.md"), "kept");
  EXPECT_TRUE(RemoveStaleTempFiles("./missing", now).empty());
}

TEST_F(TempSweepTest, RunsWhenTheStorageIsCreated) {
  const std::time_t now = std::time(nullptr);
  Write("data/.inkrove-00000000000000a1.tmp", "partial");
  Age("data/.inkrove-00000000000000a1.tmp", now, 2 * 3600);
  Write("data/.inkrove-00000000000000b1.tmp", "partial");
  const int logFd = open("sweep.log", O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(logFd, 0);
  // SetUp created its storage before these files existed, so this second one over the same
  // directory is what sweeps them.
  auto made = NewFileStorage("./data", std::make_unique<logger::Logger>(logFd));
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(Entries("data"), (Names{".inkrove-00000000000000b1.tmp"}));
  const std::string log = Read("sweep.log");
  close(logFd);
  // The space after the name is matched because log messages are padded with fill.
  EXPECT_NE(log.find("] Removed stale temporary file: .inkrove-00000000000000a1.tmp "), std::string::npos) << log;
  // One newline means one log line: the fresh file that stays is not reported.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

}  // namespace
}  // namespace inkrove::storage
