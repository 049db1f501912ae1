#include "internal/storage/attachment_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "internal/storage/atomic_write.h"
#include "internal/storage/attachment_names.h"
#include "internal/storage/file_names.h"
#include "platform/base/unique_dir.h"
#include "platform/base/unique_fd.h"

namespace inkrove::storage {
namespace {

using platform::Error;
using platform::Result;
using platform::Status;
using platform::SystemError;

constexpr mode_t kFolderMode = 0755;

}  // namespace

AttachmentStore::AttachmentStore(const std::string& dataDir, logger::Logger& logger, TempFiles kind)
    : dataDir_(dataDir), dir_(JoinPath(dataDir, "attachments")), logger_(logger), kind_(kind) {}

std::string AttachmentStore::PathOf(std::string_view name) const { return JoinPath(dir_, name); }

Result<std::vector<AttachmentEntry>> AttachmentStore::List() const {
  std::vector<AttachmentEntry> entries;
  platform::UniqueDir dir(::opendir(dir_.c_str()));
  if (!dir && errno == ENOENT) return entries;
  if (!dir) return SystemError("open", dir_, errno);
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return SystemError("readdirent", dir_, errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (CheckAttachmentName(name)) continue;
    struct stat status {};
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &status, 0) != 0 || !S_ISREG(status.st_mode)) continue;
    entries.push_back({std::string(name), static_cast<uint64_t>(status.st_size)});
  }
  std::sort(entries.begin(), entries.end(),
            [](const AttachmentEntry& a, const AttachmentEntry& b) { return a.name < b.name; });
  return entries;
}

Result<std::unique_ptr<ContentReplacement>> AttachmentStore::BeginUpload(std::string_view name) const {
  if (::mkdir(dir_.c_str(), kFolderMode) == 0) {
    // The folder is made; a data directory that cannot be flushed leaves
    // only its durability to the file system.
    const std::string parent = dataDir_.empty() ? "." : dataDir_;
    (void)SyncDirectory(parent, parent);
  } else if (errno != EEXIST) {
    return SystemError("mkdir", dir_, errno);
  }
  return ContentReplacement::Begin(PathOf(name), kind_, Replaces::kEntry);
}

Status AttachmentStore::FinishUpload(ContentReplacement& upload, std::string_view name) const {
  if (Status committed = upload.Commit(); !committed.ok()) return committed;
  logger_.Logf(logger::Level::Info, "Saved attachment: {}", name);
  return platform::Ok();
}

Result<bool> AttachmentStore::Delete(std::string_view name) const {
  const std::string path = PathOf(name);
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return SystemError("remove", path, errno);
  }
  logger_.Logf(logger::Level::Info, "Deleted attachment: {}", name);
  return true;
}

}  // namespace inkrove::storage
