#include "internal/storage/atomic_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "internal/storage/temp_files.h"
#include "tests/internal/storage/storage_fixture.h"
#include "tests/support/child.h"

namespace inkrove::storage {
namespace {

using Names = std::vector<std::string>;

// Turns a status into one string, so that success and each failure compare in the same way, and so
// that a child can pass it to its parent.
std::string ErrorOf(const platform::Status& status) { return status.ok() ? "ok" : status.error().message(); }

// Looks at the entry itself, not at a link's target. On failure it records an error and returns a
// zeroed struct, which is of no file type.
struct stat StatOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

// A save's hidden replacement file left behind.
bool IsLeftover(const std::string& name) { return name.rfind(".inkrove-", 0) == 0; }

using AtomicWriteTest = StorageTest;

TEST_F(AtomicWriteTest, KeepsModeBitsAndGivesNewFilesTheMaskedMode) {
  // A new file asks for 0666, and 0666 without the bits of 027 is 0640. The 0666 row shows that an
  // existing file's mode is kept even where the umask would cut it.
  umask(027);
  struct Case {
    const char* name;
    mode_t before;  // 0: the file is new
    mode_t after;
  };
  const Case cases[] = {
      {"new.md", 0, 0640},     {"private.md", 0600, 0600},  {"open.md", 0666, 0666},
      {"exec.md", 0751, 0751}, {"setgid.md", 02640, 02640},
  };
  for (const auto& c : cases) {
    const std::string path = std::string("data/") + c.name;
    if (c.before != 0) {
      // Longer than "new", so that a rest of the old text would show if it were only overwritten
      // from the start.
      Write(path, "old content that is longer");
      ASSERT_EQ(chmod(path.c_str(), c.before), 0);
    }
    EXPECT_EQ(ErrorOf(ReplaceFileContent(path, "new")), "ok") << c.name;
    EXPECT_EQ(ModeOf(path), c.after) << c.name;
    EXPECT_EQ(Read(path), "new") << c.name;
  }
  const Names entries = Entries("data");
  EXPECT_TRUE(std::none_of(entries.begin(), entries.end(), IsLeftover));
}

TEST_F(AtomicWriteTest, KeepsTheOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file another owner";
  const unsigned nobody = test_support::NobodyId();
  Write("data/notes.md", "old");
  ASSERT_EQ(chown("data/notes.md", nobody, nobody), 0);
  ASSERT_EQ(chmod("data/notes.md", 0640), 0);
  ASSERT_EQ(ErrorOf(ReplaceFileContent("data/notes.md", "new")), "ok");
  const struct stat after = StatOf("data/notes.md");
  // The save runs as root, so a replacement that was not handed over would belong to user 0.
  EXPECT_EQ(after.st_uid, nobody);
  EXPECT_EQ(after.st_gid, nobody);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(Read("data/notes.md"), "new");
}

TEST_F(AtomicWriteTest, LinksStayLinks) {
  std::filesystem::create_directories("elsewhere/deep");
  Write("elsewhere/real.md", "old");
  ASSERT_EQ(chmod("elsewhere/real.md", 0600), 0);
  std::filesystem::create_symlink("../elsewhere/real.md", "data/link.md");
  std::filesystem::create_symlink("link.md", "data/chain.md");
  std::filesystem::create_symlink("../elsewhere/created.md", "data/dangling.md");
  std::filesystem::create_directory_symlink("../elsewhere/deep", "data/dirlink");
  // ".." after a linked directory leads out of the link's target, which a
  // lexical cleaning of the path would get wrong.
  std::filesystem::create_symlink("dirlink/../real.md", "data/tricky.md");
  struct Case {
    const char* link;
    const char* target;
    const char* file;
    mode_t mode;
  };
  // Traced for tricky.md: data/dirlink leads to elsewhere/deep, ".." from there is elsewhere, and
  // so the file is elsewhere/real.md. Cleaning the text first would give data/real.md. The
  // dangling link's target is created by the save and gets the usual mode of a new file.
  const Case cases[] = {
      {"link.md", "../elsewhere/real.md", "elsewhere/real.md", 0600},
      {"chain.md", "link.md", "elsewhere/real.md", 0600},
      {"dangling.md", "../elsewhere/created.md", "elsewhere/created.md", 0644},
      {"tricky.md", "dirlink/../real.md", "elsewhere/real.md", 0600},
  };
  for (const auto& c : cases) {
    const std::string link = std::string("data/") + c.link;
    // Three of the links end at the same file, so each writes its own text; what the row before
    // wrote cannot pass for success.
    const std::string content = std::string("through ") + c.link;
    ASSERT_EQ(ErrorOf(ReplaceFileContent(link, content)), "ok") << c.link;
    EXPECT_TRUE(S_ISLNK(StatOf(link).st_mode)) << c.link;
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), c.target) << c.link;
    EXPECT_EQ(Read(c.file), content) << c.link;
    EXPECT_EQ(ModeOf(c.file), c.mode) << c.link;
  }
  // No hidden file is left in either directory, and no data/real.md has appeared from a wrongly
  // resolved link.
  EXPECT_EQ(Entries("data"), (Names{"chain.md", "dangling.md", "dirlink", "link.md", "tricky.md"}));
  EXPECT_EQ(Entries("elsewhere"), (Names{"created.md", "deep", "real.md"}));
  EXPECT_TRUE(Entries("elsewhere/deep").empty());
}

// A FIFO without a reader would hold an open for writing forever; a device
// or socket would take the bytes elsewhere. None is a document.
TEST_F(AtomicWriteTest, RefusesWhatIsNotARegularFileWithoutOpeningIt) {
  ASSERT_EQ(mkfifo("data/fifo.md", 0644), 0);
  std::filesystem::create_symlink("fifo.md", "data/fifolink.md");
  std::filesystem::create_symlink("/dev/null", "data/null.md");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The relative path also keeps the name well within the small fixed size of sun_path.
  std::strcpy(address.sun_path, "data/socket.md");
  ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  for (const std::string name : {"fifo.md", "fifolink.md", "null.md", "socket.md"}) {
    // The error names the path that was asked for, not the link's target.
    EXPECT_EQ(ErrorOf(ReplaceFileContent("data/" + name, "x")), "open data/" + name + ": not a regular file");
  }
  close(sock);
  EXPECT_TRUE(S_ISFIFO(StatOf("data/fifo.md").st_mode));
  // A save by root that replaced the link's target would have turned the device into a regular
  // file.
  EXPECT_TRUE(S_ISCHR(StatOf("/dev/null").st_mode));
  EXPECT_EQ(Entries("data"), (Names{"fifo.md", "fifolink.md", "null.md", "socket.md"}));
}

TEST_F(AtomicWriteTest, AFailedSaveLeavesTheOldContent) {
  const std::string old = "old content\n";
  struct Case {
    const char* what;
    bool existing;
    bool ignoreSignal;  // else the size limit's signal kills the saving process
  };
  const Case cases[] = {
      {"existing file, write fails", true, true},
      {"existing file, save killed midway", true, false},
      {"new file, write fails", false, true},
      {"new file, save killed midway", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("data");
    std::filesystem::create_directory("data");
    if (c.existing) Write("data/notes.md", old);
    // The size limit and the signal setting last for the life of a process, so they are set in a
    // child and the test process keeps its own.
    const auto result = test_support::RunInChild([&] {
      // The content of 1 MiB passes the limit of 4096 bytes, so the save breaks off with part of
      // the data written.
      const rlimit limit{4096, 4096};
      setrlimit(RLIMIT_FSIZE, &limit);
      // With the signal ignored, the write returns an error and the save can still clean up.
      // Otherwise the signal ends the process on the spot and no cleanup runs.
      if (c.ignoreSignal) signal(SIGXFSZ, SIG_IGN);
      return ErrorOf(ReplaceFileContent("data/notes.md", std::string(1 << 20, 'n')));
    });
    if (c.ignoreSignal) {
      EXPECT_TRUE(result.exited);
      EXPECT_EQ(result.output, "write data/notes.md: file too large");
      EXPECT_EQ(Entries("data"), c.existing ? Names{"notes.md"} : Names{}) << "the hidden file is removed";
    } else {
      EXPECT_EQ(result.signal, SIGXFSZ);
      std::vector<std::string> visible = Entries("data");
      // A killed save may leave its hidden file, so only the visible names are compared here.
      std::erase_if(visible, IsLeftover);
      EXPECT_EQ(visible, c.existing ? Names{"notes.md"} : Names{});
    }
    if (c.existing) {
      EXPECT_EQ(Read("data/notes.md"), old);
    }
  }
}

bool HasUnnamedFiles(const std::string& dir) {
  // Probes by trying: file systems without support refuse the flag. The probe file has no name, so
  // closing it removes it.
  const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Killed while writing (the size limit's signal), an unnamed file vanishes
// with the process; a named one stays for the start-up sweep.
TEST_F(AtomicWriteTest, ASaveKilledWhileWritingLeavesNothingWithUnnamedFiles) {
  if (!HasUnnamedFiles("data")) GTEST_SKIP() << "the file system has no O_TMPFILE";
  for (const TempFiles kind : {TempFiles::kUnnamedWhereSupported, TempFiles::kNamed}) {
    const bool named = kind == TempFiles::kNamed;
    SCOPED_TRACE(named ? "named" : "unnamed");
    std::filesystem::remove_all("data");
    std::filesystem::create_directory("data");
    Write("data/notes.md", "old");
    const auto result = test_support::RunInChild([&] {
      const rlimit limit{4096, 4096};
      // The signal keeps its default action here, so the child dies in the middle of the write in
      // both rounds.
      setrlimit(RLIMIT_FSIZE, &limit);
      return ErrorOf(ReplaceFileContent("data/notes.md", std::string(1 << 20, 'n'), kind));
    });
    EXPECT_EQ(result.signal, SIGXFSZ);
    const Names entries = Entries("data");
    // An assertion, because the lines below read the first and last entry. The dot of a hidden
    // name sorts before "notes.md", so the leftover is expected at the front.
    ASSERT_EQ(entries.size(), named ? 2u : 1u);
    EXPECT_EQ(entries.back(), "notes.md");
    if (named) {
      // The name must be one that IsTempFileName recognises.
      EXPECT_TRUE(IsTempFileName(entries.front())) << entries.front();
    }
    EXPECT_EQ(Read("data/notes.md"), "old");
  }
}

TEST_F(AtomicWriteTest, AFullDiskLeavesTheOldContent) {
  std::filesystem::create_directory("small");
  // Mounting needs more than root in some containers, so a refused mount skips the test as well.
  // The content of 1 MiB cannot fit into 64 KiB.
  if (geteuid() != 0 || mount("tmpfs", "small", "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "needs the right to mount a small file system";
  }
  Write("small/notes.md", "old");
  EXPECT_EQ(ErrorOf(ReplaceFileContent("small/notes.md", std::string(1 << 20, 'n'))),
            "write small/notes.md: no space left on device");
  EXPECT_EQ(Read("small/notes.md"), "old");
  EXPECT_EQ(Entries("small"), Names{"notes.md"});
  // Has to be undone here, as a directory cannot be removed while something is mounted on it.
  EXPECT_EQ(umount("small"), 0);
}

TEST_F(AtomicWriteTest, ConcurrentSavesLeaveOneCompleteContent) {
  constexpr int kWriters = 8;
  constexpr int kSaves = 15;
  constexpr size_t kSize = 256 * 1024;
  Write("data/notes.md", std::string(kSize, '.'));
  std::atomic<int> running{kWriters};
  std::atomic<int> errors{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kSaves; ++i) {
        // Each writer fills the file with its own letter, 'a' to 'h', so a mix of two saves shows
        // as a second letter. Failures are counted and checked after the join.
        if (!ReplaceFileContent("data/notes.md", std::string(kSize, static_cast<char>('a' + w))).ok()) ++errors;
      }
      --running;
    });
  }
  // Every read sees one whole content, never a mix or a truncated file.
  int reads = 0;
  int partial = 0;
  // The second condition makes sure of at least one read, even if all writers finish before the
  // loop starts.
  while (running > 0 || reads == 0) {
    const auto content = storage_->ReadFile("notes.md");
    ++reads;
    // The size is compared before front() is called, so an empty content never gets that far. The
    // first content of dots counts as whole too.
    if (!content.ok() || content->size() != kSize ||
        content->find_first_not_of(content->front()) != std::string::npos) {
      ++partial;
    }
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(partial, 0) << "of " << reads << " reads";
  const std::string final = Read("data/notes.md");
  ASSERT_EQ(final.size(), kSize);
  // The last content must come from a writer and not be the dots from the start; 'a' + 8 is the
  // first letter past the last writer's.
  EXPECT_GE(final.front(), 'a');
  EXPECT_LT(final.front(), 'a' + kWriters);
  EXPECT_EQ(final.find_first_not_of(final.front()), std::string::npos);
  EXPECT_EQ(Entries("data"), Names{"notes.md"});
}

TEST_F(AtomicWriteTest, WritesInPlaceWhereAReplacementCannotStandIn) {
  // The child that gives up root still has to pass through this directory to reach the files.
  ASSERT_EQ(chmod(temp_.path().c_str(), 0755), 0);
  // A writable file in a directory that takes no new entries.
  std::filesystem::create_directory("locked");
  Write("locked/notes.md", "old content that is longer");
  ASSERT_EQ(chmod("locked/notes.md", 0666), 0);
  // Without write permission on the directory no hidden file can be created there, while the file
  // itself stays writable.
  ASSERT_EQ(chmod("locked", 0555), 0);
  // A writable file of root's in an open directory: a replacement made by
  // another user could not be given root as its owner.
  std::filesystem::create_directory("open");
  Write("open/notes.md", "old content that is longer");
  ASSERT_EQ(chmod("open/notes.md", 0666), 0);
  ASSERT_EQ(chmod("open", 0777), 0);
  // A replacement brings a new inode and writing in place keeps the old one, so the numbers tell
  // later which way was taken.
  const ino_t lockedInode = StatOf("locked/notes.md").st_ino;
  const ino_t openInode = StatOf("open/notes.md").st_ino;
  const uid_t owner = geteuid();

  // A file with a second name: both names must show the new content.
  std::filesystem::create_directory("linked");
  Write("linked/notes.md", "old content that is longer");
  // Renaming a new file over one name would leave the other with the old content, so such a file
  // has to be written in place.
  std::filesystem::create_hard_link("linked/notes.md", "linked/copy.md");
  EXPECT_EQ(ErrorOf(ReplaceFileContent("linked/notes.md", "new")), "ok");
  EXPECT_EQ(Read("linked/notes.md"), "new");
  EXPECT_EQ(Read("linked/copy.md"), "new") << "the other name shares the content";
  EXPECT_EQ(Entries("linked"), (Names{"copy.md", "notes.md"}));

  // Root is not held back by permission bits, so the child drops it; as root neither directory
  // would stand in the way.
  const auto result = test_support::RunInChild(
      [] {
        return ErrorOf(ReplaceFileContent("locked/notes.md", "new")) + " " +
               ErrorOf(ReplaceFileContent("open/notes.md", "new"));
      },
      {.dropRoot = true});
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.output, "ok ok");
  for (const std::string path : {"locked/notes.md", "open/notes.md"}) {
    EXPECT_EQ(Read(path), "new") << path;
    EXPECT_EQ(ModeOf(path), 0666u) << path;
    EXPECT_EQ(StatOf(path).st_uid, owner) << path;
  }
  EXPECT_EQ(StatOf("locked/notes.md").st_ino, lockedInode);
  // Without root the child has the same user as the file's owner, so a replacement is allowed in
  // the open directory and the inode may change.
  if (geteuid() == 0) {
    EXPECT_EQ(StatOf("open/notes.md").st_ino, openInode);
  }
  EXPECT_EQ(Entries("open"), Names{"notes.md"});
}

// The save of a content that arrives in pieces: what ReplaceFileContent
// does with the pieces joined, put in place only at Commit, and without a
// trace when dropped before; Reset starts the content again. Where the file
// is rewritten in place (a second name), that too waits for the Commit.
TEST_F(AtomicWriteTest, ContentReplacementWritesPiecesAsOneSave) {
  for (const TempFiles kind : {TempFiles::kUnnamedWhereSupported, TempFiles::kNamed}) {
    const char* what = kind == TempFiles::kNamed ? "named" : "unnamed";
    Write("data/a.md", "old content that is longer");
    ASSERT_EQ(chmod("data/a.md", 0600), 0);
    {
      auto pending = ContentReplacement::Begin("data/a.md", kind);
      ASSERT_TRUE(pending.ok()) << what << ": " << pending.error().message();
      ASSERT_TRUE((*pending)->Append("dropped").ok());
    }
    EXPECT_EQ(Read("data/a.md"), "old content that is longer") << what;
    EXPECT_EQ(Entries("data"), Names{"a.md"}) << what << ": no temporary file";

    auto pending = ContentReplacement::Begin("data/a.md", kind);
    ASSERT_TRUE(pending.ok()) << what;
    ASSERT_TRUE((*pending)->Append("an earlier member's text").ok());
    ASSERT_TRUE((*pending)->Reset().ok());
    for (const char* piece : {"one ", "two ", "three"}) ASSERT_TRUE((*pending)->Append(piece).ok());
    EXPECT_EQ(Read("data/a.md"), "old content that is longer") << what << ": untouched until the commit";
    ASSERT_TRUE((*pending)->Commit().ok()) << what;
    EXPECT_EQ(Read("data/a.md"), "one two three") << what;
    EXPECT_EQ(ModeOf("data/a.md"), 0600u) << what << ": the mode is kept";
    EXPECT_EQ(Entries("data"), Names{"a.md"}) << what;
  }

  std::filesystem::create_directory("linked");
  Write("linked/notes.md", "old");
  std::filesystem::create_hard_link("linked/notes.md", "linked/copy.md");
  auto inPlace = ContentReplacement::Begin("linked/notes.md");
  ASSERT_TRUE(inPlace.ok());
  ASSERT_TRUE((*inPlace)->Append("new ").ok());
  EXPECT_EQ(Read("linked/copy.md"), "old") << "held until the commit";
  ASSERT_TRUE((*inPlace)->Append("content").ok());
  ASSERT_TRUE((*inPlace)->Commit().ok());
  EXPECT_EQ(Read("linked/copy.md"), "new content");

  ASSERT_EQ(mkdir("data/dir.md", 0755), 0);
  EXPECT_EQ(ContentReplacement::Begin("data/dir.md").error().message(), "open data/dir.md: is a directory");
  EXPECT_EQ(ContentReplacement::Begin("gone/a.md").error().message(), "open gone/a.md: no such file or directory");
}

// Replaces::kEntry: the name gets a new file whatever was there, with
// either kind of temporary file; a link is replaced, not followed, and a
// second name keeps the old content; nothing is left when dropped.
TEST_F(AtomicWriteTest, EntryReplacementGivesTheNameANewFile) {
  std::filesystem::create_directory("elsewhere");
  for (const TempFiles kind : {TempFiles::kUnnamedWhereSupported, TempFiles::kNamed}) {
    const char* what = kind == TempFiles::kNamed ? "named" : "unnamed";
    Write("data/plain.png", "old");
    ASSERT_EQ(chmod("data/plain.png", 0600), 0);
    Write("data/linked.png", "old");
    std::filesystem::create_hard_link("data/linked.png", "data/other.png");
    Write("elsewhere/real.png", "outside");
    std::filesystem::create_symlink("../elsewhere/real.png", "data/link.png");
    {
      auto dropped = ContentReplacement::Begin("data/plain.png", kind, Replaces::kEntry);
      ASSERT_TRUE(dropped.ok()) << what << ": " << dropped.error().message();
      ASSERT_TRUE((*dropped)->Append("new").ok());
      EXPECT_EQ(Read("data/plain.png"), "old") << what << ": untouched until the commit";
    }
    EXPECT_EQ(Entries("data"), (Names{"link.png", "linked.png", "other.png", "plain.png"})) << what;
    for (const char* name : {"data/plain.png", "data/linked.png", "data/link.png", "data/new.png"}) {
      auto pending = ContentReplacement::Begin(name, kind, Replaces::kEntry);
      ASSERT_TRUE(pending.ok()) << what << " " << name;
      for (const char* piece : {"one ", "two"}) ASSERT_TRUE((*pending)->Append(piece).ok());
      ASSERT_TRUE((*pending)->Commit().ok()) << what << " " << name;
      const struct stat placed = StatOf(name);
      EXPECT_TRUE(S_ISREG(placed.st_mode)) << what << " " << name;
      EXPECT_EQ(placed.st_nlink, 1u) << what << " " << name;
      EXPECT_EQ(ModeOf(name), 0644u) << what << " " << name;
      EXPECT_EQ(Read(name), "one two") << what << " " << name;
    }
    EXPECT_EQ(Read("data/other.png"), "old") << what;
    EXPECT_EQ(Read("elsewhere/real.png"), "outside") << what;
    EXPECT_EQ(Entries("data"), (Names{"link.png", "linked.png", "new.png", "other.png", "plain.png"})) << what;
    for (const char* name : {"data/plain.png", "data/linked.png", "data/link.png", "data/new.png", "data/other.png"}) {
      ASSERT_EQ(unlink(name), 0);
    }
  }
  ASSERT_EQ(mkdir("data/dir.png", 0755), 0);
  ASSERT_EQ(mkfifo("data/fifo.png", 0644), 0);
  std::filesystem::create_symlink("fifo.png", "data/fifolink.png");
  const auto errorOf = [](const char* path) {
    auto begun = ContentReplacement::Begin(path, TempFiles::kUnnamedWhereSupported, Replaces::kEntry);
    return begun.ok() ? std::string("ok") : begun.error().message();
  };
  EXPECT_EQ(errorOf("data/dir.png"), "open data/dir.png: is a directory");
  EXPECT_EQ(errorOf("data/fifo.png"), "open data/fifo.png: not a regular file");
  EXPECT_EQ(errorOf("data/fifolink.png"), "ok") << "the link is replaced, the FIFO never opened";
  EXPECT_EQ(errorOf("gone/a.png"), "open gone/a.png: no such file or directory");
}

}  // namespace
}  // namespace inkrove::storage
