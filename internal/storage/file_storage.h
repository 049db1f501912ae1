// FileStorage: the documents as files in one data directory.
//
//   Result<std::unique_ptr<FileStorage>> storage = NewFileStorage("./data");
//   if (!storage.ok()) return storage.error();   // "mkdir ./data: not a directory"
//   (*storage)->WriteFile("notes", "# Notes\n");  // writes data/notes.md
//
// A name is one entry of the data directory: "", ".", ".." and names with a
// "/" are refused before the file system is touched (FileExists is false,
// ReadFile gives "file not found", WriteFile and DeleteFile give "invalid
// file name"). The path of a name is dataDir + "/" + name cleaned lexically
// ("./data" and "a.md" give "data/a.md"); file-system errors show it:
// "open data/a.md: permission denied".
//
//   ListFiles   the names of the entries that are not directories and end in
//               ".md" (compared byte for byte), in byte order; no list at all
//               when none qualifies. Errors name the data directory as
//               configured: "open ./data: no such file or directory".
//   FileExists  the path's status can be had (following links) and is not a
//               directory.
//   ReadFile    the whole content; "file not found" when FileExists is false,
//               "open <path>: not a regular file" for a FIFO, socket or
//               device, which is never waited on.
//   OpenFile    the same document, opened to be read in pieces.
//   WriteFile   appends ".md" unless the name ends in it, then replaces the
//               whole content atomically and durably (see atomic_write.h);
//               logs "Saved file: <name>.md".
//   DeleteFile  removes a file, a link or an empty directory; "file not
//               found" when there is no such entry, "remove <path>: <reason>"
//               otherwise; logs "Deleted file: <name>".
//
// The storage keeps no state between calls and takes no lock; operations may
// run on many threads at once.
#pragma once

#include <memory>
#include <string>

#include "internal/logger/logger.h"
#include "internal/storage/storage.h"
#include "platform/base/unique_fd.h"

namespace inkrove::storage {

class FileStorage final : public Storage {
 public:
  FileStorage(std::string dataDir, std::unique_ptr<logger::Logger> logger)
      : dataDir_(std::move(dataDir)), logger_(std::move(logger)) {}

  Status DeleteFile(std::string_view filename) override;
  bool FileExists(std::string_view filename) override;
  Result<std::optional<std::vector<std::string>>> ListFiles() override;
  Result<std::string> ReadFile(std::string_view filename) override;
  Result<std::unique_ptr<OpenedDocument>> OpenFile(std::string_view filename) override;
  Status WriteFile(std::string_view filename, std::string_view content) override;
  // WriteFile's save with the content written to the replacement file as it
  // arrives (atomic_write.h: ContentReplacement).
  Result<std::unique_ptr<DocumentWrite>> BeginWrite(std::string_view filename) override;

  const std::string& dataDir() const { return dataDir_; }

 private:
  std::string PathOf(std::string_view filename) const;

  // A document opened for reading, with the size its status gave.
  struct Readable {
    platform::UniqueFd fd;
    std::string path;
    size_t size;
  };
  // The open and checks ReadFile and OpenFile share.
  Result<Readable> OpenReadable(std::string_view filename) const;

  std::string dataDir_;  // as configured: neither cleaned nor made absolute
  std::unique_ptr<logger::Logger> logger_;
};

// Creates `dataDir` and its missing parents (mode 0755 less the umask) and
// returns a storage over it whose log lines go to a logger of its own, built
// like NewLogger() unless `logger` is given. An existing directory, or a link
// to one, is left as it is, but for the temporary files of saves that a
// killed process left more than an hour ago (temp_files.h), which are
// removed, each with the line "Removed stale temporary file: <name>". Errors: "mkdir <path>: <reason>" with the
// configured path or the leading part of it being created, for example
// "mkdir ./data: not a directory" when it names a regular file.
Result<std::unique_ptr<FileStorage>> NewFileStorage(const std::string& dataDir,
                                                    std::unique_ptr<logger::Logger> logger = nullptr);

}  // namespace inkrove::storage
