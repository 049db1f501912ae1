// The documents: plain files in one data directory.
//
// Storage is what the HTTP handlers see; FileStorage is its one
// implementation. Every call goes to the file system (no cache), so changes
// made by other programs are seen at once. Errors reaching clients are
// either "file not found" or "<op> <path>: <reason>".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/logger/logger.h"
#include "platform/base/error.h"

namespace inkrove::storage {

using platform::Error;
using platform::Result;
using platform::Status;

// What tells one version of an open file from the next: its size and its
// modification and change times. Another program that writes the file in
// place changes at least one of them.
struct DocumentVersion {
  uint64_t size = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
  int64_t changedSeconds = 0;
  int64_t changedNanoseconds = 0;

  bool operator==(const DocumentVersion&) const = default;
};

// A document opened for reading in pieces: the bytes ReadFile would return,
// read where and when the caller needs them.
class OpenedDocument {
 public:
  virtual ~OpenedDocument() = default;
  // Reads up to buffer.size() bytes from `offset` on; 0 at the end. Errors
  // read "read <path>: <reason>".
  virtual Result<size_t> ReadAt(uint64_t offset, std::span<char> buffer) = 0;
  // The whole document mapped into memory, when it is, to be read in place
  // (and only through platform::ReadMapped: the file may be cut short
  // meanwhile); otherwise nothing, and ReadAt reads it.
  virtual std::optional<std::string_view> Mapped() { return std::nullopt; }
  // The document's length when it was opened, when known: a size to read it
  // in, not a promise (another program may change the file meanwhile).
  virtual std::optional<uint64_t> SizeAtOpen() const { return std::nullopt; }
  // The open file's version now, when it has one that can change (a
  // document held in memory has none): compared before the first read and
  // after the last, it tells whether the bytes read in between may come
  // from more than one version.
  virtual std::optional<DocumentVersion> Version() const { return std::nullopt; }
  // Returns once a write to the file that another program has under way has
  // ended, where the file system lets a reader wait for that (ext4 and
  // tmpfs hold a file's lock for the whole of a write() and take it to find
  // where its data starts); elsewhere, and for a document held in memory, at
  // once. A write stalled inside the kernel holds the caller up as long; one
  // that begins afterwards is not waited for.
  virtual void AwaitWritesUnderWay() const {}
};

// A document's new content arriving in pieces, for WriteFile's save of a
// content too large to hold whole: Commit has WriteFile's outcome (and log
// line) for the content appended since the last Restart. Until Commit the
// document is as it was; dropping the write leaves it so.
class DocumentWrite {
 public:
  virtual ~DocumentWrite() = default;
  virtual Status Append(std::string_view piece) = 0;
  // Drops what was appended: the content starts again.
  virtual Status Restart() = 0;
  virtual Status Commit() = 0;
};

class Storage {
 public:
  virtual ~Storage() = default;
  virtual Status DeleteFile(std::string_view filename) = 0;
  virtual bool FileExists(std::string_view filename) = 0;
  // The ".md" names in byte order, or no list when none qualifies.
  virtual Result<std::optional<std::vector<std::string>>> ListFiles() = 0;
  virtual Result<std::string> ReadFile(std::string_view filename) = 0;
  virtual Status WriteFile(std::string_view filename, std::string_view content) = 0;

  // The document ReadFile would read, opened for reading in pieces, so that
  // a large one need not be held whole; ReadFile's errors. By default it is
  // what ReadFile returns, held in memory.
  virtual Result<std::unique_ptr<OpenedDocument>> OpenFile(std::string_view filename);

  // A write of `filename`'s whole new content in pieces, with WriteFile's
  // errors (at Begin for those a save meets before writing, such as a
  // refused name or a directory in the way). By default the pieces are held
  // in memory and handed to WriteFile at Commit.
  virtual Result<std::unique_ptr<DocumentWrite>> BeginWrite(std::string_view filename);
};

}  // namespace inkrove::storage
