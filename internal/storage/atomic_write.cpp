#include "internal/storage/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <optional>
#include <string>

#include "internal/storage/file_names.h"
#include "internal/storage/temp_files.h"
#include "platform/base/fd_io.h"
#include "platform/base/unique_fd.h"

namespace inkrove::storage {

namespace {

using platform::Error;
using platform::Ok;
using platform::Result;
using platform::Status;
using platform::SystemError;
using platform::UniqueFd;
using platform::WriteAll;

// Linux follows at most this many symbolic links while resolving a path.
constexpr int kMaxLinkHops = 40;
constexpr int kNameAttempts = 100;

// Only regular files are documents. Opening a FIFO for writing would wait
// for a reader, and a device or socket would take the bytes somewhere else.
Error NotRegularFile(const std::string& path) { return Error("open " + path + ": not a regular file"); }

// The plain open-truncate-write-close, used where a replacement file cannot
// stand in for the old one; the content is flushed to disk. O_NONBLOCK and
// the type check before truncating keep a FIFO or device that took the
// file's place meanwhile from holding the call or receiving the bytes.
Status WriteInPlace(const std::string& path, std::string_view content) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644));
  if (!fd) return SystemError("open", path, errno);
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return SystemError("open", path, errno);
  if (!S_ISREG(status.st_mode)) return NotRegularFile(path);
  if (::ftruncate(fd.get(), 0) != 0) return SystemError("open", path, errno);
  if (Status written = WriteAll(fd.get(), content, path); !written.ok()) return written;
  if (::fsync(fd.get()) != 0) return SystemError("write", path, errno);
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

// Whether an error of an O_TMPFILE open says that the file system (or the
// kernel) has no unnamed files, rather than that this directory refuses one.
bool NoUnnamedFiles(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

// Whether an error of linking an unnamed file in says that this process
// cannot link descriptors (no /proc, and no right to AT_EMPTY_PATH) or the
// file system cannot link: the directory itself would take a named file.
bool CannotLinkIn(int err) {
  return err == ENOENT || err == EPERM || err == EOPNOTSUPP || err == EXDEV || err == EINVAL;
}

// Set once a save has found that unnamed files cannot be used here, so that
// later saves write their content only once.
std::atomic<bool> unnamedUnusable{false};

// Gives the open file `fd` the name `path`; 0 or errno.
int LinkDescriptor(int fd, const std::string& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  const int err = errno;
  if (!CannotLinkIn(err)) return err;
  // Without /proc; needs CAP_DAC_READ_SEARCH, and fails with ENOENT without it.
  if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return errno;
}

// The new content's file, removed again (or, unnamed, never seen) unless
// Commit() is called.
//
// An unnamed file (O_TMPFILE) is invisible until it is complete and linked
// in under a hidden name just before the rename, so that a process killed
// while writing leaves nothing behind. A named file (where the file system
// has no unnamed ones) carries the hidden name from the start.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile() {
    fd_.reset();
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  // An unnamed file in `dir`; 0 or errno. `access` is O_WRONLY or O_RDWR.
  int CreateUnnamed(const std::string& dir, mode_t mode, int access = O_WRONLY) {
    fd_.reset(::open(dir.c_str(), O_TMPFILE | access | O_CLOEXEC, mode));
    return fd_ ? 0 : errno;
  }

  // A new file with a hidden name in `dir`; 0 or errno.
  int CreateNamed(const std::string& dir, mode_t mode) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      std::string path = dir + "/" + NewTempFileName();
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

  // Gives a complete unnamed file its hidden name in `dir`, which the rename
  // takes; a named file has one already. 0 or errno.
  int LinkIn(const std::string& dir) {
    if (!path_.empty()) return 0;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      std::string path = dir + "/" + NewTempFileName();
      const int err = LinkDescriptor(fd_.get(), path);
      if (err == 0) {
        path_ = std::move(path);
        return 0;
      }
      if (err != EEXIST) return err;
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

// What became of creating the replacement file.
enum class Created {
  kReady,         // created, with the mode and owner it must have
  kInPlace,       // it cannot stand in for the old file: write that in place
  kNamedInstead,  // unnamed files cannot be used here: create a named one
};

// Creates the replacement in `dir` with the mode and owner an existing file
// must keep (`keep`; none for a new file). An unnamed one is opened for
// reading too, so that its content can be copied to a named one should
// linking it in fail. Errors name `path`.
Result<Created> Create(ReplacementFile& file, bool unnamed, const std::string& dir, const std::string& path,
                       const std::optional<Ownership>& keep) {
  const mode_t mode = keep ? 0600 : 0644;
  if (const int err = unnamed ? file.CreateUnnamed(dir, mode, O_RDWR) : file.CreateNamed(dir, mode); err != 0) {
    if (unnamed && NoUnnamedFiles(err)) return Created::kNamedInstead;
    // The file may be writable where its directory is not.
    if (keep && (err == EACCES || err == EPERM)) return Created::kInPlace;
    return SystemError("open", path, err);
  }
  if (keep) {
    struct stat created {};
    if (::fstat(file.fd(), &created) != 0) return SystemError("open", path, errno);
    // Owner first: changing it clears set-user-ID and set-group-ID bits.
    if ((created.st_uid != keep->uid || created.st_gid != keep->gid) &&
        ::fchown(file.fd(), keep->uid, keep->gid) != 0) {
      return Created::kInPlace;
    }
    if (::fchmod(file.fd(), keep->mode) != 0) return SystemError("open", path, errno);
  }
  return Created::kReady;
}

// Copies the whole content of the unnamed `from` into `to`, for a file
// system that turned out to refuse linking unnamed files in.
Status CopyContent(int from, ReplacementFile& to, const std::string& path) {
  std::string buffer(256 * 1024, '\0');
  for (off_t offset = 0;;) {
    const ssize_t n = ::pread(from, buffer.data(), buffer.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemError("write", path, errno);
    if (n == 0) break;
    if (Status written = WriteAll(to.fd(), std::string_view(buffer.data(), static_cast<size_t>(n)), path);
        !written.ok()) {
      return written;
    }
    offset += n;
  }
  if (::fsync(to.fd()) != 0) return SystemError("write", path, errno);
  return Ok();
}

}  // namespace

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

struct ContentReplacement::State {
  std::string path;    // as requested: what errors name
  std::string target;  // the entry replaced: `path`, with its links followed for Replaces::kContent
  std::string dir;
  std::optional<Ownership> kept;
  bool unnamed = false;
  bool inPlace = false;
  std::string held;  // the content, when it is written in place at Commit
  bool committed = false;
  std::optional<ReplacementFile> file;
};

ContentReplacement::ContentReplacement(std::unique_ptr<State> state) : state_(std::move(state)) {}
ContentReplacement::~ContentReplacement() = default;

namespace {

// The checks of Begin for Replaces::kEntry: the entry at `path`, not what
// a link there leads to, is what must be a regular file or a link.
Status CheckEntry(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return errno == ENOENT ? Ok() : SystemError("open", path, errno);
  if (S_ISDIR(status.st_mode)) return SystemError("open", path, EISDIR);
  if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) return NotRegularFile(path);
  return Ok();
}

}  // namespace

Result<std::unique_ptr<ContentReplacement>> ContentReplacement::Begin(const std::string& path, TempFiles kind,
                                                                      Replaces replaces) {
  if (!IsSystemPath(path)) return SystemError("open", path, EINVAL);
  if (replaces == Replaces::kEntry) {
    if (Status checked = CheckEntry(path); !checked.ok()) return checked.error();
    auto state = std::make_unique<State>();
    state->path = path;
    state->target = path;
    return Start(std::move(state), kind);
  }
  // Probe the requested path first, so that errors name it just as a plain
  // open for writing would.
  struct stat status {};
  bool exists = ::stat(path.c_str(), &status) == 0;
  if (!exists && errno != ENOENT) return SystemError("open", path, errno);
  if (exists && S_ISDIR(status.st_mode)) return SystemError("open", path, EISDIR);
  if (exists && !S_ISREG(status.st_mode)) return NotRegularFile(path);

  Result<std::string> target = ResolveLinks(path);
  if (!target.ok()) return target.error();
  auto state = std::make_unique<State>();
  state->path = path;
  state->target = std::move(*target);

  UniqueFd probe;
  if (exists) {
    // Opening for writing applies the file's own permissions, which a rename
    // would bypass.
    UniqueFd opened(::open(state->target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    // A file deleted since it was looked up is simply created anew, as a
    // save of a name that does not exist is.
    if (!opened && errno != ENOENT) return SystemError("open", path, errno);
    probe = std::move(opened);
    exists = static_cast<bool>(probe);
  }
  if (exists) {
    struct stat current {};
    if (::fstat(probe.get(), &current) != 0) return SystemError("open", path, errno);
    if (!S_ISREG(current.st_mode)) return NotRegularFile(path);
    state->kept = Ownership{static_cast<mode_t>(current.st_mode & 07777), current.st_uid, current.st_gid};
    // A replacement would part a hard-linked file from its other names,
    // which must keep showing the same content.
    if (current.st_nlink > 1) {
      state->inPlace = true;
      return std::unique_ptr<ContentReplacement>(new ContentReplacement(std::move(state)));
    }
  }

  return Start(std::move(state), kind);
}

Result<std::unique_ptr<ContentReplacement>> ContentReplacement::Start(std::unique_ptr<State> state, TempFiles kind) {
  const std::string& path = state->path;
  state->dir = DirName(state->target);
  state->unnamed = kind == TempFiles::kUnnamedWhereSupported && !unnamedUnusable.load(std::memory_order_relaxed);
  state->file.emplace();
  Result<Created> created = Create(*state->file, state->unnamed, state->dir, path, state->kept);
  if (created.ok() && *created == Created::kNamedInstead) {
    state->unnamed = false;
    state->file.emplace();
    created = Create(*state->file, false, state->dir, path, state->kept);
    if (created.ok() && *created == Created::kReady) unnamedUnusable.store(true, std::memory_order_relaxed);
  }
  if (!created.ok()) return created.error();
  if (*created == Created::kInPlace) {
    state->file.reset();
    state->inPlace = true;
  }
  return std::unique_ptr<ContentReplacement>(new ContentReplacement(std::move(state)));
}

Status ContentReplacement::Append(std::string_view piece) {
  State& s = *state_;
  if (s.inPlace) {
    s.held.append(piece);
    return Ok();
  }
  return WriteAll(s.file->fd(), piece, s.path);
}

Status ContentReplacement::Reset() {
  State& s = *state_;
  if (s.inPlace) {
    s.held.clear();
    return Ok();
  }
  if (::ftruncate(s.file->fd(), 0) != 0 || ::lseek(s.file->fd(), 0, SEEK_SET) != 0) {
    return SystemError("write", s.path, errno);
  }
  return Ok();
}

Status ContentReplacement::Commit() {
  State& s = *state_;
  if (s.committed) return Error("write " + s.path + ": already committed");
  s.committed = true;
  if (s.inPlace) return WriteInPlace(s.path, s.held);
  if (::fsync(s.file->fd()) != 0) return SystemError("write", s.path, errno);
  ReplacementFile* placed = &*s.file;
  std::optional<ReplacementFile> named;
  if (const int err = s.file->LinkIn(s.dir); err != 0) {
    if (!s.unnamed || !CannotLinkIn(err)) return SystemError("write", s.path, err);
    // Linking in is refused here: the content goes to a named file instead.
    named.emplace();
    Result<Created> created = Create(*named, false, s.dir, s.path, s.kept);
    if (!created.ok()) return created.error();
    if (*created == Created::kInPlace) {
      if (::lseek(s.file->fd(), 0, SEEK_SET) != 0) return SystemError("write", s.path, errno);
      Result<std::string> content = platform::ReadAll(s.file->fd(), s.path);
      if (!content.ok()) return content.error();
      return WriteInPlace(s.path, *content);
    }
    if (Status copied = CopyContent(s.file->fd(), *named, s.path); !copied.ok()) return copied;
    unnamedUnusable.store(true, std::memory_order_relaxed);
    (void)s.file->Close();
    placed = &*named;
  }
  if (const int err = placed->Close(); err != 0) return SystemError("close", s.path, err);
  if (::rename(placed->path().c_str(), s.target.c_str()) != 0) return SystemError("write", s.path, errno);
  placed->Commit();
  return SyncDirectory(s.dir, s.path);
}

Status ReplaceFileContent(const std::string& path, std::string_view content, TempFiles kind) {
  Result<std::unique_ptr<ContentReplacement>> replacement = ContentReplacement::Begin(path, kind);
  if (!replacement.ok()) return replacement.error();
  if (Status written = (*replacement)->Append(content); !written.ok()) return written;
  return (*replacement)->Commit();
}

}  // namespace inkrove::storage
