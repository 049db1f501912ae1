// A data directory "./data" inside a fresh temporary working directory, a
// FileStorage over it, and its log lines captured.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "internal/logger/logger.h"
#include "internal/storage/file_storage.h"
#include "tests/support/temp_dir.h"

namespace inkrove::storage {

// Entries of a directory (relative to the working directory), sorted.
inline std::vector<std::string> Entries(const std::string& dir) {
  // Sorting and swallowing the error make this fit for direct comparison: a missing or unreadable
  // directory yields an empty list instead of an exception.
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order, so the expected lists in tests must be written in
  // byte order.
  std::sort(names.begin(), names.end());
  return names;
}

// A file that cannot be opened reads as empty text, the same as an empty file.
inline std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void Write(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

inline mode_t ModeOf(const std::string& path) {
  struct stat status {};
  // lstat reports on a symbolic link itself, not on its target. The 0 for failure equals the mode
  // of a file with no permission bits.
  if (lstat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

// Changes the working directory and umask of the whole process, so tests built on it must not run
// in parallel threads.
class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    ASSERT_EQ(chdir(temp_.path().c_str()), 0);
    // A fixed umask keeps the modes of created files independent of the caller's environment.
    oldUmask_ = umask(022);
    logFd_ = open(temp_.Join("storage.log").c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(logFd_, 0);
    auto made = NewFileStorage("./data", std::make_unique<logger::Logger>(logFd_));
    ASSERT_TRUE(made.ok()) << made.error().message();
    storage_ = std::move(*made);
  }

  void TearDown() override {
    umask(oldUmask_);
    EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
    // The storage owns the logger that writes to logFd_, so it goes before the descriptor is
    // closed.
    storage_.reset();
    close(logFd_);
  }

  // The messages of the storage's log lines, fill removed, in order.
  std::vector<std::string> Messages() const {
    std::ifstream in(temp_.Join("storage.log"), std::ios::binary);
    std::vector<std::string> messages;
    std::string line;
    while (std::getline(in, line)) {
      const size_t start = line.find("] ");
      std::string message = start == std::string::npos ? line : line.substr(start + 2);
      // For a message of spaces alone the search gives npos, and npos + 1 wraps to 0, so the whole
      // text is erased.
      message.erase(message.find_last_not_of(' ') + 1);
      messages.push_back(message);
    }
    return messages;
  }

  test_support::TempDir temp_;
  std::unique_ptr<FileStorage> storage_;

 private:
  std::string oldCwd_;
  mode_t oldUmask_ = 022;
  int logFd_ = -1;
};

}  // namespace inkrove::storage
