/*
 * Makes names for temporary files, recognises them, and sweeps old ones out of a directory. Maker
 * and recogniser share the prefix, the suffix and the digit count, so a change to one of these
 * also changes which leftovers the sweep can find. The sweep tests the name first, then type and
 * age, and only then unlinks.
 */
#include "internal/storage/temp_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "internal/storage/file_names.h"
#include "platform/base/unique_dir.h"

namespace inkrove::storage {
namespace {

constexpr std::string_view kPrefix = ".inkrove-";
constexpr std::string_view kSuffix = ".tmp";
constexpr size_t kHexDigits = 16;

std::string RandomHex() {
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
    // Creating the file exclusively still rules out a collision; this only
    // has to vary.
    static std::atomic<uint64_t> counter{0};
    // Two calls that see the same clock value still differ, because the counter moves on with each
    // call.
    bits = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (static_cast<uint64_t>(::getpid()) << 32) ^ counter.fetch_add(0x9e3779b97f4a7c15);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(kHexDigits, '0');
  // The lowest four bits come first, and 16 digits use up all 64 bits.
  for (char& digit : hex) {
    digit = kDigits[bits & 0xf];
    bits >>= 4;
  }
  return hex;
}

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string NewTempFileName() {
  std::string name(kPrefix);
  name += RandomHex();
  name += kSuffix;
  return name;
}

bool IsTempFileName(std::string_view name) {
  // The exact length, 9 + 16 + 4 = 29, is settled first, so the prefix and suffix cannot overlap
  // and the digits between them are all there.
  if (name.size() != kPrefix.size() + kHexDigits + kSuffix.size()) return false;
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  const std::string_view hex = name.substr(kPrefix.size(), kHexDigits);
  for (const char c : hex) {
    if (!IsLowerHex(c)) return false;
  }
  return true;
}

std::vector<std::string> RemoveStaleTempFiles(const std::string& dir, std::time_t now) {
  std::vector<std::string> removed;
  if (!IsSystemPath(dir)) return removed;
  platform::UniqueDir stream(::opendir(dir.c_str()));
  if (!stream) return removed;
  const int dirFd = ::dirfd(stream.get());
  while (const dirent* entry = ::readdir(stream.get())) {
    const std::string_view name = entry->d_name;
    if (!IsTempFileName(name)) continue;
    struct stat status {};
    // Going through the open directory's descriptor keeps this check and the unlink in the
    // directory being listed, even if its path is renamed meanwhile. A symbolic link is examined
    // itself, not its target, so it fails the regular-file test.
    if (::fstatat(dirFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Only what a save can have left: a regular file, changed long ago.
    if (!S_ISREG(status.st_mode) || now - status.st_mtim.tv_sec <= kStaleTempFileSeconds) continue;
    if (::unlinkat(dirFd, entry->d_name, 0) == 0) removed.emplace_back(name);
  }
  return removed;
}

}  // namespace inkrove::storage
