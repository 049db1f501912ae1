// Documents that another program rewrites in place while the server sends
// them, through the real binary: the server stays up, and every reply with
// status 200 holds one version the file was written with, never a mix.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/unique_fd.h"
#include "platform/json/json_writer.h"
#include "tests/support/http_client.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace json = platform::json;
using test_support::ServerProcess;
using test_support::TempDir;

std::string Reply(const std::string& content) {
  return json::Encode(
      json::Value::Object({{"content", json::Value::String(content)}, {"filename", json::Value::String("doc.md")}}));
}

// Two versions of one size: one escapes every other byte, the other is
// plain, so that a byte decided as one version and written as the other
// shows (and, before, crashed the server's escape lookup).
struct Versions {
  std::string escaped;
  std::string plain;
};

Versions MakeVersions(size_t size) {
  Versions versions;
  versions.escaped.reserve(size);
  while (versions.escaped.size() < size) versions.escaped += "a<";
  versions.escaped.resize(size);
  versions.plain.assign(size, 'b');
  return versions;
}

// For each size: one writer rewrites the document in place with pwrite, the
// versions in turn, as an editor that saves in place would; eight readers
// read it all the while. A reply that overlaps a write is refused or broken
// off; the others are sent whole.
TEST(InPlaceRewritesTest, EveryReplyIsOneWrittenVersion) {
  TempDir dir;
  ServerProcess server({"--data-dir", "./data"}, test_support::InDir(dir.path()));
  ASSERT_TRUE(server.ready()) << server.Stderr();
  const std::string request = "GET /api/files/doc.md HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                              "\r\nConnection: close\r\n\r\n";
  for (const size_t size : {size_t{1} << 20, size_t{3} << 20}) {
    const Versions versions = MakeVersions(size);
    const std::string replies[] = {Reply(versions.escaped), Reply(versions.plain)};
    dir.WriteFile("data/doc.md", versions.escaped);
    const platform::UniqueFd fd(::open(dir.Join("data/doc.md").c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);

    std::atomic<bool> stop{false};
    std::atomic<int> whole{0};
    std::atomic<int> mixed{0};
    std::atomic<int> refused{0};
    std::atomic<int> broken{0};
    std::thread writer([&] {
      for (size_t turn = 0; !stop; ++turn) {
        const std::string& content = turn % 2 == 0 ? versions.plain : versions.escaped;
        ASSERT_EQ(::pwrite(fd.get(), content.data(), content.size(), 0), static_cast<ssize_t>(content.size()));
        // Pauses of 0 to 60 ms, so that some replies fall between writes,
        // and every 16th of 250 ms, so that some do on a loaded machine too
        // (where a 3 MiB reply can take longer than the short pauses).
        std::this_thread::sleep_for(std::chrono::milliseconds(turn % 16 == 15 ? 250 : turn * 7 % 61));
      }
    });
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) {
      readers.emplace_back([&] {
        while (!stop) {
          const auto reply = test_support::Exchange(server.port(), request);
          if (!reply) {  // broken off: the client sees a cut reply
            ++broken;
            continue;
          }
          if (reply->status != 200) {
            EXPECT_EQ(reply->body, "{\"error\":\"the document changed while it was being sent\"}\n");
            ++refused;
            continue;
          }
          if (reply->body == replies[0] || reply->body == replies[1]) {
            ++whole;
          } else {
            ++mixed;
          }
        }
      });
    }
    // Each refusal is logged: the log is read meanwhile, so that its pipe
    // never fills and holds the server's logger.
    for (int i = 0; i < 30; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      server.Stdout(false);
    }
    stop = true;
    writer.join();
    for (std::thread& reader : readers) reader.join();

    EXPECT_EQ(mixed.load(), 0) << size << " bytes: replies of a text the file never held";
    EXPECT_GT(whole.load(), 0) << size << " bytes: replies between writes are sent";
    const auto after = test_support::Exchange(server.port(), request);
    ASSERT_TRUE(after.has_value()) << size << " bytes: the server is still up\n" << server.Stderr();
    EXPECT_EQ(after->status, 200);
    EXPECT_TRUE(after->body == replies[0] || after->body == replies[1]);
    std::cout << size << " bytes: " << whole << " whole, " << refused << " refused, " << broken << " broken off, "
              << mixed << " mixed\n";
  }
}

// A buffer of `size` bytes of `fill` whose last page is not there yet: a
// write() from it copies what comes before that page's part of the write
// (the pieces of up to 2 MiB the kernel copies at a time), then waits inside
// the kernel, the file already stamped with its new times, until Release
// supplies the page. Null when userfaultfd is not allowed here.
class HeldBuffer {
 public:
  HeldBuffer(size_t size, char fill) : size_(size), page_(static_cast<size_t>(::sysconf(_SC_PAGESIZE))), fill_(fill) {
    void* data = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) return;
    data_ = static_cast<char*>(data);
    std::memset(data_, fill_, size_ - page_);
    faults_ = platform::UniqueFd(static_cast<int>(::syscall(SYS_userfaultfd, O_CLOEXEC)));
    if (!faults_) return;
    uffdio_api api{.api = UFFD_API, .features = 0, .ioctls = 0};
    uffdio_register held{.range = {.start = reinterpret_cast<uintptr_t>(data_ + size_ - page_), .len = page_},
                         .mode = UFFDIO_REGISTER_MODE_MISSING,
                         .ioctls = 0};
    if (::ioctl(faults_.get(), UFFDIO_API, &api) != 0 || ::ioctl(faults_.get(), UFFDIO_REGISTER, &held) != 0) {
      faults_ = platform::UniqueFd();
    }
  }
  ~HeldBuffer() {
    if (data_) ::munmap(data_, size_);
  }
  HeldBuffer(const HeldBuffer&) = delete;
  HeldBuffer& operator=(const HeldBuffer&) = delete;

  explicit operator bool() const { return static_cast<bool>(faults_); }
  const char* data() const { return data_; }

  // Waits until a write has reached the missing page.
  bool AwaitReached() {
    uffd_msg message{};
    return ::read(faults_.get(), &message, sizeof message) == sizeof message && message.event == UFFD_EVENT_PAGEFAULT;
  }

  // Supplies the missing page: the write goes on.
  bool Release() {
    void* source = ::mmap(nullptr, page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (source == MAP_FAILED) return false;
    std::memset(source, fill_, page_);
    uffdio_copy copy{.dst = reinterpret_cast<uintptr_t>(data_ + size_ - page_),
                     .src = reinterpret_cast<uintptr_t>(source),
                     .len = page_,
                     .mode = 0,
                     .copy = 0};
    const bool copied = ::ioctl(faults_.get(), UFFDIO_COPY, &copy) == 0;
    ::munmap(source, page_);
    return copied;
  }

 private:
  const size_t size_;
  const size_t page_;
  const char fill_;
  char* data_ = nullptr;
  platform::UniqueFd faults_;
};

// A write() that stamped the file before the reply began and is still
// copying while the reply reads: the times agree before and after, yet the
// file holds the new bytes up to where the write has got and the old ones
// after, a text no write gave it. The reply is not sent as a 200.
TEST(InPlaceRewritesTest, AWriteUnderWayWhenTheReplyBeginsIsNotSent) {
  constexpr size_t kSize = size_t{3} << 20;
  const Versions versions = MakeVersions(kSize);
  HeldBuffer held(kSize, versions.plain[0]);
  if (!held) GTEST_SKIP() << "userfaultfd is not allowed here";
  TempDir dir;
  dir.WriteFile("data/doc.md", versions.escaped);
  ServerProcess server({"--data-dir", "./data"}, test_support::InDir(dir.path()));
  ASSERT_TRUE(server.ready()) << server.Stderr();
  const std::string request = "GET /api/files/doc.md HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                              "\r\nConnection: close\r\n\r\n";
  const platform::UniqueFd fd(::open(dir.Join("data/doc.md").c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);

  std::thread writer([&] { EXPECT_EQ(::pwrite(fd.get(), held.data(), kSize, 0), static_cast<ssize_t>(kSize)); });
  ASSERT_TRUE(held.AwaitReached());
  std::future<std::optional<test_support::HttpResponse>> reply =
      std::async(std::launch::async, [&] { return test_support::Exchange(server.port(), request); });
  // The reply is given a while to be made with the write held; a server that
  // waits for the write to end is let go on after it.
  (void)reply.wait_for(std::chrono::seconds(1));
  ASSERT_TRUE(held.Release());
  writer.join();

  const std::optional<test_support::HttpResponse> got = reply.get();
  if (got && got->status == 200) {
    EXPECT_TRUE(got->body == Reply(versions.escaped) || got->body == Reply(versions.plain))
        << "a reply of a text the file never held";
  }
  const auto after = test_support::Exchange(server.port(), request);
  ASSERT_TRUE(after.has_value()) << server.Stderr();
  EXPECT_EQ(after->body, Reply(versions.plain));
}

}  // namespace
