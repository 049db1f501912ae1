#include "internal/storage/file_storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

#include "internal/storage/atomic_write.h"
#include "internal/storage/file_names.h"
#include "internal/storage/temp_files.h"
#include "platform/base/mapped_file.h"
#include "platform/base/unique_dir.h"
#include "platform/base/unique_fd.h"

namespace inkrove::storage {

namespace {

using platform::Ok;
using platform::SystemError;
using platform::UniqueFd;

constexpr mode_t kDirectoryMode = 0755;

Error NotFound() { return Error("file not found"); }
Error InvalidName() { return Error("invalid file name"); }

// The length of the leading part of `path` before its last element ("a/b/"
// gives that of "a"), or 0 when there is no parent to create first.
size_t ParentLength(std::string_view path) {
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  while (end > 0 && path[end - 1] != '/') --end;
  return end > 1 ? end - 1 : 0;
}

// Runs `call` on the first `length` bytes of `buffer` as a C string, without
// copying them: a NUL stands in place for the call.
template <typename Call>
auto OnPrefix(std::string& buffer, size_t length, Call call) {
  const char saved = buffer[length];
  buffer[length] = '\0';
  const auto result = call(buffer.c_str());
  buffer[length] = saved;
  return result;
}

// Creates `path` and every missing parent. Errors name the configured path,
// or the leading part of it that was being created.
Status MakeDirectories(const std::string& path) {
  if (!IsSystemPath(path)) return SystemError("mkdir", path, EINVAL);
  std::string buffer = path;
  // The missing directories, as lengths of leading parts of `path`, from the
  // path itself up to the first that exists. A loop rather than recursion:
  // a path of tens of thousands of elements must not exhaust the stack.
  std::vector<size_t> missing;
  for (size_t length = path.size();;) {
    // "file/" must read as the existing file it names, not as a missing
    // directory, so trailing slashes are left out of the status check.
    size_t kept = length;
    while (kept > 1 && path[kept - 1] == '/') --kept;
    struct stat status {};
    if (OnPrefix(buffer, kept, [&](const char* name) { return ::stat(name, &status); }) == 0) {
      if (!S_ISDIR(status.st_mode)) return SystemError("mkdir", path.substr(0, length), ENOTDIR);
      break;
    }
    missing.push_back(length);
    length = ParentLength(std::string_view(path).substr(0, length));
    if (length == 0) break;
  }
  const auto makeDirectory = [](const char* name) { return ::mkdir(name, kDirectoryMode) == 0 ? 0 : errno; };
  for (auto length = missing.rbegin(); length != missing.rend(); ++length) {
    const int err = OnPrefix(buffer, *length, makeDirectory);
    if (err == 0) continue;
    // "a/." or "a/b/..": the directory may exist after all.
    struct stat status {};
    const auto linkStatus = [&](const char* name) { return ::lstat(name, &status); };
    if (OnPrefix(buffer, *length, linkStatus) == 0 && S_ISDIR(status.st_mode)) continue;
    return SystemError("mkdir", path.substr(0, *length), err);
  }
  return Ok();
}

// Whether a directory entry is itself a directory (links are not followed).
// Nullopt when the entry vanished meanwhile.
std::optional<bool> IsDirectoryEntry(int dirFd, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat status {};
  if (::fstatat(dirFd, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return S_ISDIR(status.st_mode);
}

// Whether the status of `path` can be had (following links) and is not a
// directory's.
bool IsFileAt(const std::string& path) {
  struct stat status {};
  return IsSystemPath(path) && ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

// The whole content of `fd`, read straight into the result. It is sized
// `expected` plus a byte, so that the end shows without growing; a file that
// grows meanwhile is read whole all the same. No buffer on the (small) stack
// of a request thread.
Result<std::string> ReadToEnd(int fd, const std::string& path, size_t expected) {
  std::string content(expected + 1, '\0');
  size_t used = 0;
  while (true) {
    if (used == content.size()) content.resize(content.size() * 2 + 4096);
    const ssize_t n = ::read(fd, content.data() + used, content.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SystemError("read", path, errno);
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  content.resize(used);
  return content;
}

// The names of the entries of `dir` that end in ".md" and are not
// directories, in the order the file system gives them.
Result<std::vector<std::string>> ReadMarkdownNames(DIR* dir, const std::string& dataDir) {
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return SystemError("readdirent", dataDir, errno);
      return names;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || Extension(name) != ".md") continue;
    const std::optional<bool> isDirectory = IsDirectoryEntry(::dirfd(dir), *entry);
    if (isDirectory.value_or(true)) continue;
    names.emplace_back(name);
  }
}

// A name's first eight bytes as one big-endian number, zero-padded. Entry
// names hold no NUL byte, so the padding sorts before any byte, as the end
// of a shorter name does: a smaller prefix means an earlier name.
uint64_t SortPrefix(std::string_view name) {
  uint64_t prefix = 0;
  for (size_t i = 0; i < sizeof prefix; ++i) {
    prefix <<= 8;
    if (i < name.size()) prefix |= static_cast<unsigned char>(name[i]);
  }
  return prefix;
}

// `names` in byte order (as memcmp compares). The sort runs over small keys
// rather than the strings: most comparisons are then one integer comparison
// instead of a call comparing bytes, and a move shifts 16 bytes, not a string.
std::vector<std::string> SortedByBytes(std::vector<std::string> names) {
  struct Key {
    uint64_t prefix;
    size_t index;
  };
  std::vector<Key> keys;
  keys.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) keys.push_back({SortPrefix(names[i]), i});
  // std::string compares bytes as unsigned values, as memcmp does.
  std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
    return a.prefix != b.prefix ? a.prefix < b.prefix : names[a.index] < names[b.index];
  });
  std::vector<std::string> sorted;
  sorted.reserve(names.size());
  for (const Key& key : keys) sorted.push_back(std::move(names[key.index]));
  return sorted;
}

}  // namespace

std::string FileStorage::PathOf(std::string_view filename) const { return JoinPath(dataDir_, filename); }

Result<std::optional<std::vector<std::string>>> FileStorage::ListFiles() {
  if (!IsSystemPath(dataDir_)) return SystemError("open", dataDir_, EINVAL);
  // Opening succeeds for whatever the path names; only reading the entries
  // of something that is not a directory fails ("readdirent ...: not a
  // directory"). O_NONBLOCK keeps a FIFO there from holding the call.
  UniqueFd fd(::open(dataDir_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return SystemError("open", dataDir_, errno);
  platform::UniqueDir dir(::fdopendir(fd.get()));
  if (!dir) return SystemError("readdirent", dataDir_, errno);
  fd.release();  // owned by `dir` now

  Result<std::vector<std::string>> names = ReadMarkdownNames(dir.get(), dataDir_);
  // The stream's buffer (32 KiB) goes before the sort allocates. A list that
  // stays below the allocator's trim threshold (128 KiB) leaves the thread's
  // heap as it is, rather than having it handed back with madvise after each
  // request (a TLB flush on every core the server runs on) and faulted in
  // again by the next.
  dir.reset();
  if (!names.ok()) return names.error();
  if (names->empty()) return std::optional<std::vector<std::string>>();
  return std::optional<std::vector<std::string>>(SortedByBytes(std::move(*names)));
}

bool FileStorage::FileExists(std::string_view filename) { return IsEntryName(filename) && IsFileAt(PathOf(filename)); }

Result<FileStorage::Readable> FileStorage::OpenReadable(std::string_view filename) const {
  if (!IsEntryName(filename)) return NotFound();
  std::string path = PathOf(filename);
  if (!IsSystemPath(path)) return NotFound();
  // Opened before any status check: the descriptor's status tells a
  // directory apart as well as the path's would, without a second lookup.
  // Only a failure needs the path's status, to tell a missing file from one
  // that cannot be opened. O_NONBLOCK keeps a FIFO from holding the open
  // until a writer comes; it changes nothing for a regular file.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) {
    const int err = errno;
    if (!IsFileAt(path)) return NotFound();
    return SystemError("open", path, err);
  }
  struct stat status {};
  const bool known = ::fstat(fd.get(), &status) == 0;
  if (known ? S_ISDIR(status.st_mode) : !IsFileAt(path)) return NotFound();
  // A FIFO, socket or device has no content to read, only a stream that
  // may never end or never start.
  if (known && !S_ISREG(status.st_mode)) return Error("open " + path + ": not a regular file");
  const size_t size = known && status.st_size > 0 ? static_cast<size_t>(status.st_size) : 0;
  return Readable{std::move(fd), std::move(path), size};
}

Result<std::string> FileStorage::ReadFile(std::string_view filename) {
  Result<Readable> readable = OpenReadable(filename);
  if (!readable.ok()) return readable.error();
  return ReadToEnd(readable->fd.get(), readable->path, readable->size);
}

namespace {

// Documents above kMappedAbove and up to kMappedUpTo bytes are mapped, to be
// read in place as often as their reply needs. A smaller one costs less read
// once with pread than mapped. A larger one is read in pieces too: the pages
// of a mapping stay in the process's resident memory until it is unmapped
// (and are mapped up to a large folio at a time, 2 MiB), so that a client
// that stopped reading would keep the whole document resident, and giving
// the pages back as they are sent costs more than reading them.
constexpr size_t kMappedAbove = 64 * 1024;
constexpr size_t kMappedUpTo = 2 << 20;

// A document read with pread from its open descriptor, or in place from its
// mapping.
class FileDocument final : public OpenedDocument {
 public:
  FileDocument(UniqueFd fd, std::string path, size_t size) : fd_(std::move(fd)), path_(std::move(path)), size_(size) {
    if (size > kMappedAbove && size <= kMappedUpTo) mapped_ = platform::MappedFile::Map(fd_.get(), size);
  }

  std::optional<std::string_view> Mapped() override {
    if (!mapped_) return std::nullopt;
    return mapped_->view();
  }

  // 0 is also what an unknown size reads as, so it tells nothing.
  std::optional<uint64_t> SizeAtOpen() const override {
    if (size_ == 0) return std::nullopt;
    return size_;
  }

  std::optional<DocumentVersion> Version() const override {
    struct stat status {};
    if (::fstat(fd_.get(), &status) != 0) return std::nullopt;
    return DocumentVersion{.size = static_cast<uint64_t>(std::max<off_t>(status.st_size, 0)),
                           .modifiedSeconds = status.st_mtim.tv_sec,
                           .modifiedNanoseconds = status.st_mtim.tv_nsec,
                           .changedSeconds = status.st_ctim.tv_sec,
                           .changedNanoseconds = status.st_ctim.tv_nsec};
  }

  // Where the data starts is looked up under the file's lock; the answer
  // (or ENXIO, for an empty file) does not matter.
  void AwaitWritesUnderWay() const override { (void)::lseek(fd_.get(), 0, SEEK_DATA); }

  Result<size_t> ReadAt(uint64_t offset, std::span<char> buffer) override {
    for (;;) {
      const ssize_t n = ::pread(fd_.get(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return SystemError("read", path_, errno);
    }
  }

 private:
  UniqueFd fd_;
  std::string path_;
  size_t size_;
  std::optional<platform::MappedFile> mapped_;
};

}  // namespace

Result<std::unique_ptr<OpenedDocument>> FileStorage::OpenFile(std::string_view filename) {
  Result<Readable> readable = OpenReadable(filename);
  if (!readable.ok()) return readable.error();
  return std::unique_ptr<OpenedDocument>(
      std::make_unique<FileDocument>(std::move(readable->fd), std::move(readable->path), readable->size));
}

Status FileStorage::WriteFile(std::string_view filename, std::string_view content) {
  if (!IsEntryName(filename)) return InvalidName();
  const std::string name = WithMarkdownExtension(filename);
  if (Status written = ReplaceFileContent(PathOf(name), content); !written.ok()) return written;
  logger_->Logf(logger::Level::Info, "Saved file: {}", name);
  return Ok();
}

namespace {

// A save whose content arrives in pieces, written to its replacement file as
// it comes; logged as WriteFile logs.
class StreamedWrite final : public DocumentWrite {
 public:
  StreamedWrite(std::unique_ptr<ContentReplacement> replacement, std::string name, logger::Logger& logger)
      : replacement_(std::move(replacement)), name_(std::move(name)), logger_(logger) {}

  Status Append(std::string_view piece) override { return replacement_->Append(piece); }
  Status Restart() override { return replacement_->Reset(); }
  Status Commit() override {
    if (Status committed = replacement_->Commit(); !committed.ok()) return committed;
    logger_.Logf(logger::Level::Info, "Saved file: {}", name_);
    return Ok();
  }

 private:
  std::unique_ptr<ContentReplacement> replacement_;
  std::string name_;
  logger::Logger& logger_;
};

}  // namespace

Result<std::unique_ptr<DocumentWrite>> FileStorage::BeginWrite(std::string_view filename) {
  if (!IsEntryName(filename)) return InvalidName();
  std::string name = WithMarkdownExtension(filename);
  Result<std::unique_ptr<ContentReplacement>> replacement = ContentReplacement::Begin(PathOf(name));
  if (!replacement.ok()) return replacement.error();
  return std::unique_ptr<DocumentWrite>(
      std::make_unique<StreamedWrite>(std::move(*replacement), std::move(name), *logger_));
}

Status FileStorage::DeleteFile(std::string_view filename) {
  if (!IsEntryName(filename)) return InvalidName();
  const std::string path = PathOf(filename);
  if (!IsSystemPath(path)) return SystemError("remove", path, EINVAL);
  if (::unlink(path.c_str()) != 0) {
    const int fileErr = errno;
    if (::rmdir(path.c_str()) != 0) {
      // The directory attempt tells more, unless the entry was no directory.
      const int err = errno == ENOTDIR ? fileErr : errno;
      if (err == ENOENT) return NotFound();
      return SystemError("remove", path, err);
    }
  }
  logger_->Logf(logger::Level::Info, "Deleted file: {}", filename);
  return Ok();
}

Result<std::unique_ptr<FileStorage>> NewFileStorage(const std::string& dataDir,
                                                    std::unique_ptr<logger::Logger> logger) {
  if (Status made = MakeDirectories(dataDir); !made.ok()) return made.error();
  if (!logger) logger = logger::NewLogger();
  for (const std::string& name : RemoveStaleTempFiles(dataDir, std::time(nullptr))) {
    logger->Logf(logger::Level::Info, "Removed stale temporary file: {}", name);
  }
  return std::make_unique<FileStorage>(dataDir, std::move(logger));
}

}  // namespace inkrove::storage
