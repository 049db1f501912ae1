#include "internal/storage/atomic_write.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>

#include "internal/storage/file_names.h"
#include "platform/base/fd_io.h"
#include "platform/base/unique_fd.h"

namespace inkrove::storage {

namespace {

using platform::Ok;
using platform::Result;
using platform::Status;
using platform::SystemError;
using platform::UniqueFd;
using platform::WriteAll;

// Linux follows at most this many symbolic links while resolving a path.
constexpr int kMaxLinkHops = 40;
constexpr int kNameAttempts = 100;

// The plain open-truncate-write-close, used where a replacement file cannot
// stand in for the old one. A regular file is still flushed to disk.
Status WriteInPlace(const std::string& path, std::string_view content, bool regularFile) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644));
  if (!fd) return SystemError("open", path, errno);
  if (Status written = WriteAll(fd.get(), content, path); !written.ok()) return written;
  if (regularFile && ::fsync(fd.get()) != 0) return SystemError("write", path, errno);
  if (::close(fd.release()) != 0) return SystemError("close", path, errno);
  return Ok();
}

// "data" for "data/a.md", "/" for "/a.md", "." for "a.md".
std::string DirName(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The target of the link `link`; errors name `requested`.
Result<std::string> ReadLink(const std::string& link, const std::string& requested) {
  std::string target(PATH_MAX, '\0');
  while (true) {
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n < 0) return SystemError("open", requested, errno);
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// The entry that `path` finally names once symbolic links in its last
// element are followed; a chain may end at a missing entry (a new file is
// then created there, as opening the link for writing would). The result is
// not cleaned: ".." after a linked directory must be resolved by the kernel.
Result<std::string> ResolveLinks(const std::string& requested) {
  std::string path = requested;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    Result<std::string> target = ReadLink(path, requested);
    if (!target.ok()) return target.error();
    path = !target->empty() && target->front() == '/' ? *target : DirName(path) + "/" + *target;
  }
  return SystemError("open", requested, ELOOP);
}

std::string RandomHex() {
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
    // O_EXCL still rules out a collision; this only has to vary.
    static std::atomic<uint64_t> counter{0};
    bits = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (static_cast<uint64_t>(::getpid()) << 32) ^ counter.fetch_add(0x9e3779b97f4a7c15);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(16, '0');
  for (char& digit : hex) {
    digit = kDigits[bits & 0xf];
    bits >>= 4;
  }
  return hex;
}

// A new hidden file that is removed again unless Commit() is called.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile() {
    fd_.reset();
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  // Creates ".inkrove-<16 hex digits>.tmp" in `dir`; 0 or errno.
  int Create(const std::string& dir, mode_t mode) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      std::string path = dir + "/.inkrove-" + RandomHex() + ".tmp";
      UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode));
      if (fd) {
        fd_ = std::move(fd);
        path_ = std::move(path);
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  // Closes the descriptor; 0 or errno.
  int Close() { return ::close(fd_.release()) == 0 ? 0 : errno; }
  // The file has been renamed into place: nothing to remove any more.
  void Commit() { path_.clear(); }

 private:
  UniqueFd fd_;
  std::string path_;
};

// What an existing target must keep.
struct Ownership {
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Flushes the directory so the rename itself survives a crash. A directory
// that cannot be opened for reading can still take new entries; the content
// is in place then, only its durability is up to the file system.
Status SyncDirectory(const std::string& dir, const std::string& path) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return Ok();
  // Some file systems do not support flushing a directory (EINVAL).
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return SystemError("write", path, errno);
  return Ok();
}

}  // namespace

Status ReplaceFileContent(const std::string& path, std::string_view content) {
  if (!IsSystemPath(path)) return SystemError("open", path, EINVAL);
  // Probe the requested path first, so that errors name it just as a plain
  // open for writing would.
  struct stat status {};
  const bool exists = ::stat(path.c_str(), &status) == 0;
  if (!exists && errno != ENOENT) return SystemError("open", path, errno);
  if (exists && S_ISDIR(status.st_mode)) return SystemError("open", path, EISDIR);
  // A device or pipe must receive the bytes, not be replaced by a file.
  if (exists && !S_ISREG(status.st_mode)) return WriteInPlace(path, content, false);

  Result<std::string> target = ResolveLinks(path);
  if (!target.ok()) return target.error();

  Ownership keep;
  if (exists) {
    // Opening for writing applies the file's own permissions, which a rename
    // would bypass.
    UniqueFd probe(::open(target->c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!probe) return SystemError("open", path, errno);
    struct stat current {};
    if (::fstat(probe.get(), &current) != 0) return SystemError("open", path, errno);
    keep = {static_cast<mode_t>(current.st_mode & 07777), current.st_uid, current.st_gid};
    // A replacement would part a hard-linked file from its other names,
    // which must keep showing the same content.
    if (current.st_nlink > 1) return WriteInPlace(path, content, true);
  }

  const std::string dir = DirName(*target);
  ReplacementFile replacement;
  if (const int err = replacement.Create(dir, exists ? 0600 : 0644); err != 0) {
    // The file may be writable where its directory is not.
    if (exists && (err == EACCES || err == EPERM)) return WriteInPlace(path, content, true);
    return SystemError("open", path, err);
  }
  if (exists) {
    struct stat created {};
    if (::fstat(replacement.fd(), &created) != 0) return SystemError("open", path, errno);
    // Owner first: changing it clears set-user-ID and set-group-ID bits.
    if ((created.st_uid != keep.uid || created.st_gid != keep.gid) &&
        ::fchown(replacement.fd(), keep.uid, keep.gid) != 0) {
      return WriteInPlace(path, content, true);
    }
    if (::fchmod(replacement.fd(), keep.mode) != 0) return SystemError("open", path, errno);
  }

  if (Status written = WriteAll(replacement.fd(), content, path); !written.ok()) return written;
  if (::fsync(replacement.fd()) != 0) return SystemError("write", path, errno);
  if (const int err = replacement.Close(); err != 0) return SystemError("close", path, err);
  if (::rename(replacement.path().c_str(), target->c_str()) != 0) return SystemError("write", path, errno);
  replacement.Commit();
  return SyncDirectory(dir, path);
}

}  // namespace inkrove::storage
