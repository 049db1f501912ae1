// AttachmentStore: the pictures and PDFs that notes link to, as files in the
// folder "attachments" inside the data directory, so that a note's relative
// link "attachments/x.png" resolves for the editor and for any other tool
// that reads the notes.
//
//   AttachmentStore store("./data", logger);
//   auto upload = store.BeginUpload("3f09c2a17b5e8d41.png");  // creates ./data/attachments
//   (*upload)->Append(bytes) ... store.FinishUpload(**upload);  // "Saved attachment: 3f0...png"
//   store.List();    // [{"3f09c2a17b5e8d41.png", 5120}]
//   store.Delete("3f09c2a17b5e8d41.png");                      // "Deleted attachment: ..."
//
// Names are checked by the caller (attachment_names.h); the store only
// joins them to its folder. The folder is created on the first upload with
// mode 0755 (less the umask). Uploads are atomic and durable as document
// saves are (ContentReplacement, atomic_write.h): until FinishUpload the
// name shows its old file or none, and an upload dropped unfinished leaves
// nothing. Unlike a document, the name always gets a new file (mode 0644
// less the umask, Replaces::kEntry): a symbolic link there is replaced, not
// followed, and other hard links of an old file keep what they showed. Like the
// document storage it keeps no state between calls and takes no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/logger/logger.h"
#include "internal/storage/atomic_write.h"
#include "platform/base/error.h"

namespace inkrove::storage {

struct AttachmentEntry {
  std::string name;
  uint64_t size = 0;
};

class AttachmentStore {
 public:
  // `dataDir` as configured; the folder is dataDir + "/attachments".
  AttachmentStore(const std::string& dataDir, logger::Logger& logger,
                  TempFiles kind = TempFiles::kUnnamedWhereSupported);

  // The folder, as its paths show it in errors: "data/attachments".
  const std::string& dir() const { return dir_; }

  // The regular files of the folder whose names are attachment names, in
  // byte order; none when the folder does not exist yet. Errors:
  // "open data/attachments: permission denied".
  platform::Result<std::vector<AttachmentEntry>> List() const;

  // Creates the folder when missing and starts the new content of `name`.
  platform::Result<std::unique_ptr<ContentReplacement>> BeginUpload(std::string_view name) const;
  // Puts the finished upload in place (waits for the disk) and logs
  // "Saved attachment: <name>".
  platform::Status FinishUpload(ContentReplacement& upload, std::string_view name) const;

  // Removes `name`; false when there is no such file. Logs
  // "Deleted attachment: <name>".
  platform::Result<bool> Delete(std::string_view name) const;

  // The path of `name` inside the folder.
  std::string PathOf(std::string_view name) const;

 private:
  std::string dataDir_;
  std::string dir_;
  logger::Logger& logger_;
  TempFiles kind_;
};

}  // namespace inkrove::storage
