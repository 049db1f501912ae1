// Replacing a file's whole content atomically and durably.
//
//   Status status = ReplaceFileContent("data/notes.md", "# Notes\n");
//
// The content goes to a new file beside the target, is flushed to disk and
// renamed over the target, and then the directory is flushed. Where the file
// system has unnamed files (O_TMPFILE) the new file has no name until it is
// complete and flushed; it is then linked in under a hidden name
// (temp_files.h: ".inkrove-<16 hex digits>.tmp") for the rename, so that a
// process killed while writing leaves nothing behind. Elsewhere the hidden
// name is given at once, and a killed process leaves that file for the
// start-up sweep (RemoveStaleTempFiles). Readers see the
// old content or the new one, never a mix; a failed or interrupted save
// leaves the old content whole; of concurrent saves one complete content
// remains. A new file gets mode 0644 reduced by the umask; an existing file
// keeps its mode bits and owner. When `path` is a symbolic link the link
// stays and the file it leads to is replaced.
//
// Errors read as those of a plain open-and-write of `path` would:
// "open data/x.md: is a directory", "open data/x.md: no such file or
// directory" (the directory is gone), "write data/x.md: no space left on
// device", "short write"; the hidden file's name never appears, and the
// hidden file is removed again on every failure.
//
// A target that exists and is not a regular file (a FIFO, socket or device)
// is refused at once with "open data/x.md: not a regular file", without
// opening it: writing to a FIFO would wait for a reader. A target deleted
// while the save runs is created anew.
//
// Where a replacement cannot take the old file's place faithfully (the
// target has other hard links, the directory
// admits no new entry while the file itself is writable, or the owner cannot
// be carried over), the file is rewritten in place instead, as a plain
// open-and-write would.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace inkrove::storage {

// Which kind of file takes the new content.
enum class TempFiles {
  kUnnamedWhereSupported,
  kNamed,  // as where the file system has no unnamed files; for tests
};

platform::Status ReplaceFileContent(const std::string& path, std::string_view content,
                                    TempFiles kind = TempFiles::kUnnamedWhereSupported);

// ReplaceFileContent for a content that arrives in pieces, too large to be
// held whole: the same checks at Begin (with the same errors), the pieces
// written to the replacement file as they come, and the same flushes and
// rename at Commit, with the same outcome in every case. ReplaceFileContent
// is this with one piece.
//
//   auto replacement = ContentReplacement::Begin("data/notes.md");
//   if (!replacement.ok()) return replacement.error();
//   for (each piece) if (Status s = (*replacement)->Append(piece); !s.ok()) return s;
//   return (*replacement)->Commit();
//
// Until Commit, `path` is untouched; dropping the replacement removes every
// trace of it. Where the file must be rewritten in place (see above), the
// pieces are held in memory until Commit, so that a content that never
// completes leaves the old one whole there too.
//
// With Replaces::kEntry the entry at `path` itself is always replaced by a
// new file (mode 0644 reduced by the umask), through the same temporary
// file, flushes and rename: a symbolic link there is replaced, not
// followed; other hard links of an old file keep its content; nothing of it
// is kept, and nothing is ever written in place or held in memory. A
// directory or any other non-regular file at `path` is refused at Begin.
enum class Replaces { kContent, kEntry };

// Flushes the directory `dir`, so that an entry just made or renamed in it
// survives a crash. A directory that cannot be opened, or a file system that
// cannot flush one (EINVAL), is no error: entries are in place, only their
// durability is up to the file system. Errors name `path`: "write <path>: ...".
platform::Status SyncDirectory(const std::string& dir, const std::string& path);

class ContentReplacement {
 public:
  static platform::Result<std::unique_ptr<ContentReplacement>> Begin(const std::string& path,
                                                                     TempFiles kind = TempFiles::kUnnamedWhereSupported,
                                                                     Replaces replaces = Replaces::kContent);
  ~ContentReplacement();
  ContentReplacement(const ContentReplacement&) = delete;
  ContentReplacement& operator=(const ContentReplacement&) = delete;

  // Writes the next piece (to the page cache: no flush).
  platform::Status Append(std::string_view piece);
  // Drops what was appended: the content starts again.
  platform::Status Reset();
  // Flushes the content, puts it in place and flushes the directory; this
  // waits for the disk. Called at most once.
  platform::Status Commit();

  struct State;

 private:
  explicit ContentReplacement(std::unique_ptr<State> state);
  // Creates the replacement file for `state`, whose path and target are set.
  static platform::Result<std::unique_ptr<ContentReplacement>> Start(std::unique_ptr<State> state, TempFiles kind);
  std::unique_ptr<State> state_;
};

}  // namespace inkrove::storage
