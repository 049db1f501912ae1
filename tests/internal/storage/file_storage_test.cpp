#include "internal/storage/file_storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/internal/storage/storage_fixture.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"

namespace inkrove::storage {
namespace {

using Names = std::vector<std::string>;

// Folds success and failure into one string, so a single comparison covers both and a mismatch
// prints the actual error.
std::string ErrorOf(const Status& status) { return status.ok() ? "ok" : status.error().message(); }

// Gives calls that return a value the same treatment. The value is dropped, so tests that need it
// keep the result itself.
template <typename T>
std::string ErrorOf(const Result<T>& result) {
  return result.ok() ? "ok" : result.error().message();
}

// Longer than the 255 bytes Linux file systems commonly allow for one entry, so the system itself
// refuses it.
const std::string kLongName(300, 'n');

std::string Repeated(const std::string& piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST_F(StorageTest, RefusesNamesThatAreNotOneEntry) {
  // Bait outside and below the data directory that a bad join would reach.
  Write("x", "outside");
  // Both spellings are needed: a read of `../x` would reach `x`, while a write adds the extension
  // and would reach `x.md`.
  Write("x.md", "outside");
  std::filesystem::create_directories("data/a");
  Write("data/a/b", "below");
  Write("data/a/b.md", "below");
  for (const std::string name : {"", ".", "..", "../x", "../x.md", "a/b", "a/b.md", "/x", "a/"}) {
    SCOPED_TRACE("name \"" + name + "\"");
    EXPECT_FALSE(storage_->FileExists(name));
    // Reading does not tell a refused name from a missing file; only write and delete report the
    // name as invalid.
    EXPECT_EQ(ErrorOf(storage_->ReadFile(name)), "file not found");
    EXPECT_EQ(ErrorOf(storage_->WriteFile(name, "new")), "invalid file name");
    EXPECT_EQ(ErrorOf(storage_->DeleteFile(name)), "invalid file name");
  }
  EXPECT_EQ(Read("x"), "outside");
  EXPECT_EQ(Read("x.md"), "outside");
  EXPECT_EQ(Read("data/a/b"), "below");
  EXPECT_EQ(Read("data/a/b.md"), "below");
  // Exact listings also catch a stray new file, which reading the bait back would miss.
  EXPECT_EQ(Entries("."), (Names{"data", "storage.log", "x", "x.md"}));
  EXPECT_EQ(Entries("data"), Names{"a"});
  EXPECT_TRUE(Messages().empty());
}

TEST_F(StorageTest, ListsMarkdownEntriesInByteOrder) {
  EXPECT_EQ(ErrorOf(storage_->ListFiles()), "ok");
  // The answer has two layers: the result says whether listing worked, the optional inside it
  // whether there was anything to list. Callers have to check both before using the names.
  EXPECT_EQ(*storage_->ListFiles(), std::nullopt) << "an empty directory gives no list";

  for (const char* name : {"b.txt", "c.MD", "a.md", ".md", "B.md", "a-b.md", "x.md.bak", "\xc3\xa9.md", "md"}) {
    Write(std::string("data/") + name, "x");
  }
  // A real directory is left out even though its name ends in `.md`.
  std::filesystem::create_directory("data/sub.md");
  std::filesystem::create_directory("elsewhere");
  // A link target is resolved from the directory holding the link, so from `data` this leads to
  // the `elsewhere` made just above.
  std::filesystem::create_directory_symlink("../elsewhere", "data/dirlink.md");  // a link is kept whatever it leads to
  std::filesystem::create_symlink("missing", "data/dangling.md");
  const auto listed = storage_->ListFiles();
  ASSERT_TRUE(listed.ok()) << listed.error().message();
  // Plain byte order, with no regard to case or language: `B` (0x42) sorts before `a` (0x61), and
  // `a-b.md` before `a.md` because `-` is 0x2D and `.` is 0x2E.
  EXPECT_EQ(*listed, (Names{".md", "B.md", "a-b.md", "a.md", "dangling.md", "dirlink.md", "\xc3\xa9.md"}));
}

TEST_F(StorageTest, ListOrderDependsOnEveryByte) {
  // Names that agree in their first eight bytes, or end within them, and
  // bytes above 0x7F, which compare as unsigned.
  Names expected = {
      "a.md",           "abcdefg.md",   "abcdefgh.md",   "abcdefgh.mda.md", "abcdefgh\x01.md",
      "abcdefgha.md",   "abcdefghb.md", "abcdefghbb.md", "abcdefgh\xff.md", "abcdefgi.md",
      "abcdefg\xff.md", "b.md",         "note-0001.md",  "note-0002.md",    "note-0010.md",
      "note-0100.md",   "\x7f.md",      "\xc3\xa9.md",   "\xff.md",         "\xff\xff\xff\xff\xff\xff\xff\xff.md"};
  std::sort(expected.begin(), expected.end());
  for (const std::string& name : expected) Write("data/" + name, "x");
  const auto listed = storage_->ListFiles();
  ASSERT_TRUE(listed.ok()) << listed.error().message();
  EXPECT_EQ(*listed, expected);
}

// One entry fails on its extension and the other on being a directory, so the outcome equals that
// of an empty directory.
TEST_F(StorageTest, ListWithoutQualifyingEntriesGivesNoList) {
  Write("data/notes.txt", "x");
  std::filesystem::create_directory("data/only-a-dir.md");
  const auto listed = storage_->ListFiles();
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(*listed, std::nullopt);
}

TEST_F(StorageTest, WriteAppliesTheMarkdownRuleAndLogs) {
  struct Case {
    std::string name;
    std::string file;
  };
  const Case cases[] = {
      {"notes", "notes.md"},         {"notes.md", "notes.md"}, {"a.MD", "a.MD.md"},
      {"notes.txt", "notes.txt.md"}, {"notes.", "notes..md"},  {".md", ".md"},
  };
  std::vector<std::string> expectedLog;
  for (const auto& c : cases) {
    // The explicit length of 7 keeps the NUL and the text after it. Content must reach the disk
    // byte for byte, with no line-ending conversion and no cut at the NUL.
    const std::string content = "# " + c.name + std::string("\r\n\0tail", 7);
    EXPECT_EQ(ErrorOf(storage_->WriteFile(c.name, content)), "ok") << c.name;
    EXPECT_EQ(Read("data/" + c.file), content) << c.name;
    EXPECT_EQ(ModeOf("data/" + c.file), 0644) << c.name;
    // The log carries the name with its extension, not the requested one: saving `notes` logs
    // `notes.md`.
    expectedLog.push_back("Saved file: " + c.file);
  }
  EXPECT_EQ(Messages(), expectedLog);
  // Six saves leave five files, because `notes` and `notes.md` both land on `notes.md`.
  EXPECT_EQ(Entries("data"), (Names{".md", "a.MD.md", "notes..md", "notes.md", "notes.txt.md"}))
      << "no file without the extension and nothing left over";
}

TEST_F(StorageTest, WriteReplacesTheWholeContent) {
  // Going from 10000 bytes to 5 would expose a save that overwrites in place without truncating:
  // the old tail would still be there. Empty content must then leave an empty file, not remove it.
  ASSERT_TRUE(storage_->WriteFile("notes", std::string(10000, 'a')).ok());
  ASSERT_TRUE(storage_->WriteFile("notes", "short").ok());
  EXPECT_EQ(Read("data/notes.md"), "short");
  ASSERT_TRUE(storage_->WriteFile("notes", "").ok());
  EXPECT_EQ(Read("data/notes.md"), "");
  const auto read = storage_->ReadFile("notes.md");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, "");
}

TEST_F(StorageTest, ReadsWholeFiles) {
  std::string big;
  // Since 7 and 256 share no factor, the pattern runs through all 256 byte values, NUL included,
  // before it repeats.
  for (int i = 0; i < 300000; ++i) big += static_cast<char>(i * 7);
  Write("data/big.md", big);
  Write("data/plain", "no extension needed");
  const auto read = storage_->ReadFile("big.md");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, big);
  const auto plain = storage_->ReadFile("plain");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(*plain, "no extension needed");
  // A file whose status tells no size still reads whole.
  std::filesystem::create_symlink("/proc/self/maps", "data/unsized.md");
  const auto unsized = storage_->ReadFile("unsized.md");
  ASSERT_TRUE(unsized.ok());
  // The memory map may change between two reads, so there is no fixed text to compare with. A size
  // above 4096 rules out stopping after one small chunk, and the final newline shows that the last
  // line is complete.
  EXPECT_GT(unsized->size(), 4096u);
  EXPECT_TRUE(unsized->ends_with("\n"));
}

TEST_F(StorageTest, ErrorsNameTheCleanedPath) {
  Write("data/notes.md", "x");
  std::filesystem::create_directory("data/x.md");
  std::filesystem::create_directory("data/sub");
  std::filesystem::create_directory("data/full");
  Write("data/full/inside", "x");
  std::filesystem::create_symlink("missing.md", "data/dangling.md");
  // The link points at itself, so resolving it never reaches a file and the system gives up.
  std::filesystem::create_symlink("loop.md", "data/loop.md");

  struct Case {
    const char* what;
    // Held as a callable so that the row can pair a call with its expected text while the call
    // runs only in the loop below.
    std::function<std::string()> call;
    std::string expected;
  };
  // A read answers "file not found" for a directory, a dangling link and an overlong name alike.
  // Write and delete pass on the system's reason after the operation and the path, except that
  // deleting a missing entry is also "file not found". The path in a write error includes the
  // added extension.
  const Case cases[] = {
      {"write over a directory", [&] { return ErrorOf(storage_->WriteFile("x.md", "new")); },
       "open data/x.md: is a directory"},
      {"write a name too long", [&] { return ErrorOf(storage_->WriteFile(kLongName, "new")); },
       "open data/" + kLongName + ".md: file name too long"},
      {"write through a link loop", [&] { return ErrorOf(storage_->WriteFile("loop.md", "new")); },
       "open data/loop.md: too many levels of symbolic links"},
      {"read without the extension", [&] { return ErrorOf(storage_->ReadFile("notes")); }, "file not found"},
      {"read a directory", [&] { return ErrorOf(storage_->ReadFile("sub")); }, "file not found"},
      {"read a missing file", [&] { return ErrorOf(storage_->ReadFile("gone.md")); }, "file not found"},
      {"read a dangling link", [&] { return ErrorOf(storage_->ReadFile("dangling.md")); }, "file not found"},
      {"read a name too long", [&] { return ErrorOf(storage_->ReadFile(kLongName)); }, "file not found"},
      {"delete a missing file", [&] { return ErrorOf(storage_->DeleteFile("gone.md")); }, "file not found"},
      {"delete without the extension", [&] { return ErrorOf(storage_->DeleteFile("notes")); }, "file not found"},
      {"delete a full directory", [&] { return ErrorOf(storage_->DeleteFile("full")); },
       "remove data/full: directory not empty"},
      {"delete a name too long", [&] { return ErrorOf(storage_->DeleteFile(kLongName)); },
       "remove data/" + kLongName + ": file name too long"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;
  EXPECT_TRUE(Messages().empty()) << "failures are not logged here";
  // The unchanged listing also shows that failed writes leave no partial or temporary entry
  // behind.
  EXPECT_EQ(Entries("data"), (Names{"dangling.md", "full", "loop.md", "notes.md", "sub", "x.md"}));
}

TEST_F(StorageTest, NulBytesNeverCutANameShort) {
  // A name from a request path may carry a decoded "%00".
  Write("data/a", "bait");
  Write("data/a.md", "bait");
  // The length of 3 keeps the NUL inside the name. A call that took it as a C string would stop
  // there and act on `data/a`, which is why that bait exists.
  const std::string name("a\0b", 3);
  const std::string md = name + ".md";
  EXPECT_FALSE(storage_->FileExists(name));
  EXPECT_EQ(ErrorOf(storage_->ReadFile(name)), "file not found");
  // The name has no slash and is neither `.` nor `..`, so it is not refused as an invalid file
  // name; the error arises for the joined path instead.
  EXPECT_EQ(ErrorOf(storage_->WriteFile(name, "new")), "open data/" + md + ": invalid argument");
  EXPECT_EQ(ErrorOf(storage_->DeleteFile(name)), "remove data/" + name + ": invalid argument");
  EXPECT_EQ(ErrorOf(storage_->DeleteFile(md)), "remove data/" + md + ": invalid argument");
  EXPECT_EQ(Read("data/a"), "bait");
  EXPECT_EQ(Read("data/a.md"), "bait");
  EXPECT_EQ(Entries("data"), (Names{"a", "a.md"}));
}

TEST_F(StorageTest, DeletesFilesLinksAndEmptyDirectories) {
  Write("data/notes.md", "x");
  Write("target.md", "kept");
  std::filesystem::create_symlink("../target.md", "data/link.md");
  // An empty directory can be deleted like a file; one with entries is refused, as
  // ErrorsNameTheCleanedPath shows.
  std::filesystem::create_directory("data/sub");
  for (const char* name : {"notes.md", "link.md", "sub"}) {
    EXPECT_EQ(ErrorOf(storage_->DeleteFile(name)), "ok") << name;
  }
  EXPECT_TRUE(Entries("data").empty());
  EXPECT_EQ(Read("target.md"), "kept") << "deleting a link leaves what it leads to";
  EXPECT_EQ(Messages(), (Names{"Deleted file: notes.md", "Deleted file: link.md", "Deleted file: sub"}));
}

// Stricter than the listing: a link to a directory or to nothing is listed if it ends in `.md`,
// yet does not count as an existing file here.
TEST_F(StorageTest, ExistenceFollowsLinksAndSkipsDirectories) {
  Write("data/notes.md", "x");
  std::filesystem::create_directory("data/sub");
  std::filesystem::create_symlink("notes.md", "data/link.md");
  std::filesystem::create_symlink("sub", "data/dirlink");
  std::filesystem::create_symlink("missing", "data/dangling.md");
  EXPECT_TRUE(storage_->FileExists("notes.md"));
  EXPECT_TRUE(storage_->FileExists("link.md"));
  EXPECT_FALSE(storage_->FileExists("notes"));
  EXPECT_FALSE(storage_->FileExists("sub"));
  EXPECT_FALSE(storage_->FileExists("dirlink"));
  EXPECT_FALSE(storage_->FileExists("dangling.md"));
  EXPECT_FALSE(storage_->FileExists(kLongName));
}

TEST_F(StorageTest, DataDirectoryRemovedWhileRunning) {
  Write("data/notes.md", "x");
  std::filesystem::remove_all("data");
  // Listing errors show the directory as configured, `./data`, whereas errors about a file show
  // the cleaned path, `data/notes.md`.
  EXPECT_EQ(ErrorOf(storage_->ListFiles()), "open ./data: no such file or directory");
  EXPECT_EQ(ErrorOf(storage_->WriteFile("notes", "new")), "open data/notes.md: no such file or directory");
  EXPECT_EQ(ErrorOf(storage_->ReadFile("notes.md")), "file not found");
  EXPECT_EQ(ErrorOf(storage_->DeleteFile("notes.md")), "file not found");
  EXPECT_FALSE(std::filesystem::exists("data")) << "the directory is not recreated";

  Write("data", "now a file");
  EXPECT_EQ(ErrorOf(storage_->ListFiles()), "readdirent ./data: not a directory");
  EXPECT_EQ(ErrorOf(storage_->WriteFile("notes", "new")), "open data/notes.md: not a directory");
  std::filesystem::remove("data");
  // Opening a FIFO for reading normally waits for a writer, and none comes here, so a blocking
  // open would hang the test rather than fail it.
  ASSERT_EQ(mkfifo("data", 0644), 0);
  EXPECT_EQ(ErrorOf(storage_->ListFiles()), "readdirent ./data: not a directory") << "a FIFO does not hold the call";
  EXPECT_TRUE(Messages().empty());
}

TEST_F(StorageTest, ReadTellsDirectoriesFromFilesThatCannotBeOpened) {
  // The child runs as another user and still has to pass through these directories to reach the
  // files.
  ASSERT_EQ(chmod(temp_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod("data", 0777), 0);
  std::filesystem::create_directory("data/closed.md");
  // Whether an entry is a directory can be learned through its parent, without any rights on the
  // entry. So mode 0 on a directory still gives "file not found", while mode 0 on a file gives
  // "permission denied".
  ASSERT_EQ(chmod("data/closed.md", 0), 0);
  std::filesystem::create_symlink("closed.md", "data/dirlink.md");
  Write("data/shut.md", "x");
  ASSERT_EQ(chmod("data/shut.md", 0), 0);
  std::filesystem::create_symlink("shut.md", "data/filelink.md");

  // As another user than root, for whom modes bite; see RunInChild.
  const auto result = test_support::RunInChild(
      [&] {
        // A failed expectation in a child process would not fail the test in the parent, so the
        // outcomes travel back as text and are compared there.
        std::string out;
        for (const char* name : {"closed.md", "dirlink.md", "shut.md", "filelink.md"}) {
          out += ErrorOf(storage_->ReadFile(name)) + "\n";
        }
        return out;
      },
      {.dropRoot = true});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.output,
            "file not found\n"
            "file not found\n"
            "open data/shut.md: permission denied\n"
            "open data/filelink.md: permission denied\n");
}

TEST_F(StorageTest, PermissionsApply) {
  // The checks only bite for a user other than root; see RunInChild.
  ASSERT_EQ(chmod(temp_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod("data", 0777), 0);
  Write("data/secret.md", "secret");
  ASSERT_EQ(chmod("data/secret.md", 0200), 0);
  Write("data/readonly.md", "old");
  // With `data` at 0777, a save could rename a new file over this one whatever its mode. The
  // refusal expected below means that the file's own mode must count.
  ASSERT_EQ(chmod("data/readonly.md", 0444), 0);
  std::filesystem::create_directory("locked");
  Write("locked/kept.md", "kept");
  // Locked only once `kept.md` is in place: 0555 lets entries be reached but not added or removed.
  ASSERT_EQ(chmod("locked", 0555), 0);
  std::filesystem::create_directory("unlisted");
  // Write and search without read: entries can be opened by name, but the directory cannot be
  // listed.
  ASSERT_EQ(chmod("unlisted", 0333), 0);

  const auto result = test_support::RunInChild(
      [&] {
        std::string out;
        out += ErrorOf(storage_->ReadFile("secret.md")) + "\n";
        out += ErrorOf(storage_->WriteFile("readonly.md", "new")) + "\n";
        out += ErrorOf(NewFileStorage("locked/data")) + "\n";
        // The error names the first directory that could not be made, `locked/data`, not the
        // deeper one asked for.
        out += ErrorOf(NewFileStorage("locked/data/deeper/")) + "\n";
        // Opening a storage on an existing directory succeeds without write access; the lack shows
        // only at the first write or delete.
        auto locked = NewFileStorage("locked");
        out += ErrorOf(locked) + "\n";
        out += ErrorOf((*locked)->WriteFile("new", "x")) + "\n";
        out += ErrorOf((*locked)->DeleteFile("kept.md")) + "\n";
        out += ErrorOf((*NewFileStorage("./unlisted/"))->ListFiles()) + "\n";
        return out;
      },
      {.dropRoot = true});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.output,
            "open data/secret.md: permission denied\n"
            "open data/readonly.md: permission denied\n"
            "mkdir locked/data: permission denied\n"
            "mkdir locked/data: permission denied\n"
            "ok\n"
            "open locked/new.md: permission denied\n"
            "remove locked/kept.md: permission denied\n"
            "open ./unlisted/: permission denied\n");
  EXPECT_EQ(Read("data/readonly.md"), "old") << "a file that may not be written is not replaced";
  EXPECT_EQ(Entries("data"), (Names{"readonly.md", "secret.md"}));
  EXPECT_EQ(Entries("locked"), Names{"kept.md"});
}

// Makes no storage up front, since creating one is what these tests check. The working directory
// and the umask belong to the whole process, so both are saved and put back. TearDown runs before
// the members are destroyed, so the process has left the temporary directory by the time `temp_`
// goes.
class NewFileStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCwd_ = std::filesystem::current_path();
    // A fixed umask keeps the 0755 expected below independent of the environment the tests run in.
    oldUmask_ = umask(022);
    ASSERT_EQ(chdir(temp_.path().c_str()), 0);
  }
  void TearDown() override {
    umask(oldUmask_);
    std::filesystem::current_path(oldCwd_);
  }
  test_support::TempDir temp_;
  std::filesystem::path oldCwd_;
  mode_t oldUmask_ = 022;
};

TEST_F(NewFileStorageTest, CreatesTheDirectoryAndItsParents) {
  const auto made = NewFileStorage("a/b/c/");
  ASSERT_TRUE(made.ok()) << made.error().message();
  EXPECT_EQ((*made)->dataDir(), "a/b/c/") << "kept as configured";
  for (const char* dir : {"a", "a/b", "a/b/c"}) {
    struct stat status {};
    ASSERT_EQ(stat(dir, &status), 0) << dir;
    EXPECT_TRUE(S_ISDIR(status.st_mode)) << dir;
    // The mask drops the file type but keeps the set-ID and sticky bits, so those are checked to
    // be off as well.
    EXPECT_EQ(status.st_mode & 07777, 0755u) << dir;
  }
  // Clears all group and other bits, turning 0755 into 0700. TearDown restores the umask even when
  // an assertion ends the test early.
  umask(077);
  ASSERT_TRUE(NewFileStorage("masked").ok());
  EXPECT_EQ(ModeOf("masked"), 0700u) << "the umask applies";
}

TEST_F(NewFileStorageTest, LeavesAnExistingDirectoryAlone) {
  std::filesystem::create_directory("data");
  // Differs from the 0755 a new directory gets here, so recreating the directory or resetting its
  // mode would show.
  ASSERT_EQ(chmod("data", 0700), 0);
  Write("data/kept.md", "kept");
  std::filesystem::create_directory_symlink("data", "link");
  for (const char* dir : {"data", "./data/", "link", "data/."}) {
    EXPECT_TRUE(NewFileStorage(dir).ok()) << dir;
  }
  EXPECT_EQ(ModeOf("data"), 0700u);
  EXPECT_EQ(Entries("data"), Names{"kept.md"});
  EXPECT_EQ(Read("data/kept.md"), "kept");
}

TEST_F(NewFileStorageTest, Failures) {
  Write("file", "x");
  struct Case {
    std::string dataDir;
    std::string expected;
  };
  // The error names the shortest leading part that is not a directory, spelled as configured:
  // `./file/a/b` fails at `./file`. The lengths 6 and 12 count the embedded NUL, which has to
  // survive into the message.
  const Case cases[] = {
      {"file", "mkdir file: not a directory"},
      {"./file/", "mkdir ./file/: not a directory"},
      {"file/data", "mkdir file: not a directory"},
      {"./file/a/b", "mkdir ./file: not a directory"},
      {"", "mkdir : no such file or directory"},
      {std::string("data\0x", 6), std::string("mkdir data\0x", 12) + ": invalid argument"},
      {"x/" + std::string(300, 'd'), "mkdir x/" + std::string(300, 'd') + ": file name too long"},
      // Every one of the many elements is missing up to the file: no stack
      // is deep enough to take them one call each.
      {"file" + Repeated("/a", 100000), "mkdir file: not a directory"},
  };
  for (const auto& c : cases) {
    // Cut to 80 bytes because the last row is 200004 bytes long and would flood the output on a
    // failure.
    EXPECT_EQ(ErrorOf(NewFileStorage(c.dataDir)), c.expected) << '"' << c.dataDir.substr(0, 80) << '"';
  }
  EXPECT_EQ(Read("file"), "x");
}

}  // namespace
}  // namespace inkrove::storage
