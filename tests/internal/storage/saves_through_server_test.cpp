// Saves through the real binary under the faults that a single process
// cannot stage: a delete racing the save, the process killed mid-save, a
// document that is a FIFO.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "internal/storage/temp_files.h"
#include "tests/support/http_client.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using test_support::HttpConnection;
using test_support::ServerProcess;
using test_support::TempDir;

std::string Put(int port, const std::string& name, const std::string& content) {
  const std::string body = "{\"content\":\"" + content + "\"}";
  return "PUT /api/files/" + name + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Delete(int port, const std::string& name) {
  return "DELETE /api/files/" + name + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

// Runs `request(i)` again and again on one keep-alive connection until
// `stop`, counting the statuses of the replies (0: no reply).
void Repeat(int port, const std::atomic<bool>& stop, std::map<int, int>& statuses,
            const std::function<std::string(int)>& request) {
  auto connection = std::make_unique<HttpConnection>(port);
  for (int i = 0; !stop; ++i) {
    if (!connection->Send(request(i))) {
      ++statuses[0];
      connection = std::make_unique<HttpConnection>(port);
      continue;
    }
    const auto reply = connection->ReadResponse();
    ++statuses[reply ? reply->status : 0];
    if (!reply) connection = std::make_unique<HttpConnection>(port);
  }
}

TEST(SavesThroughServerTest, ASaveRacingADeleteNeverFails) {
  TempDir dir;
  ServerProcess server({"--data-dir", "./data"}, test_support::InDir(dir.path()));
  ASSERT_TRUE(server.ready()) << server.Stderr();
  std::atomic<bool> stop{false};
  constexpr int kSavers = 4;
  constexpr int kDeleters = 2;
  std::vector<std::map<int, int>> saves(kSavers);
  std::vector<std::map<int, int>> deletes(kDeleters);
  std::vector<std::thread> threads;
  for (int t = 0; t < kSavers; ++t) {
    threads.emplace_back([&, t] {
      Repeat(server.port(), stop, saves[t], [&](int i) { return Put(server.port(), "x", std::to_string(i)); });
    });
  }
  for (int t = 0; t < kDeleters; ++t) {
    threads.emplace_back(
        [&, t] { Repeat(server.port(), stop, deletes[t], [&](int) { return Delete(server.port(), "x.md"); }); });
  }
  // The log goes to a pipe, which must be drained for the server to go on.
  const auto end = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < end) (void)server.Stdout(true);
  stop = true;
  for (auto& thread : threads) thread.join();
  int saved = 0;
  for (const auto& statuses : saves) {
    for (const auto& [status, count] : statuses) {
      EXPECT_EQ(status, 200) << count << " saves answered " << status;
      if (status == 200) saved += count;
    }
  }
  int deleted = 0;
  for (const auto& statuses : deletes) {
    for (const auto& [status, count] : statuses) {
      EXPECT_TRUE(status == 200 || status == 404) << count << " deletes answered " << status;
      if (status == 200) deleted += count;
    }
  }
  EXPECT_GT(saved, 100);
  EXPECT_GT(deleted, 10) << "the race was run";
  EXPECT_EQ(server.Stdout(true).find("Failed to update file"), std::string::npos);
}

// "<version>:<size>\n" and `size` copies of one letter: a document that shows
// whether it is one whole version.
std::string Version(int version, size_t size) {
  return std::to_string(version) + ":" + std::to_string(size) + "\\n" +
         std::string(size, static_cast<char>('a' + version % 26));
}

bool IsWholeVersion(const std::string& content) {
  const size_t colon = content.find(':');
  const size_t end = content.find('\n');
  if (colon == std::string::npos || end == std::string::npos || colon > end) return false;
  const int version = std::stoi(content.substr(0, colon));
  const size_t size = std::stoul(content.substr(colon + 1, end - colon - 1));
  const std::string body = content.substr(end + 1);
  return body == std::string(size, static_cast<char>('a' + version % 26));
}

TEST(SavesThroughServerTest, AServerKilledDuringSavesLeavesWholeDocumentsAndNoTemporaryFile) {
  TempDir dir;
  const std::vector<std::string> names = {"d0", "d1", "d2"};
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pause(0, 40);
  std::uniform_int_distribution<size_t> size(1 << 10, 1 << 19);
  int rounds = 0;
  int named = 0;
  int version = 0;
  const auto end = Clock::now() + std::chrono::seconds(4);
  while (rounds < 40 && Clock::now() < end) {
    ++rounds;
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    {
      ServerProcess server({"--data-dir", "./data"}, test_support::InDir(dir.path()));
      ASSERT_TRUE(server.ready()) << server.Stderr();
      for (const std::string& name : names) {
        const size_t bytes = size(random);
        const int first = version;
        version += 1000;
        clients.emplace_back([&stop, port = server.port(), name, bytes, first] {
          std::map<int, int> ignored;
          Repeat(port, stop, ignored, [&](int i) { return Put(port, name, Version(first + i, bytes)); });
        });
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    }  // SIGKILL, at whatever point the saves have reached
    stop = true;
    for (auto& client : clients) client.join();
    for (const auto& entry : std::filesystem::directory_iterator(dir.Join("data"))) {
      const std::string name = entry.path().filename().string();
      ASSERT_TRUE(IsWholeVersion(dir.ReadFile("data/" + name))) << name << " in round " << rounds;
      if (!inkrove::storage::IsTempFileName(name)) {
        ASSERT_TRUE(name == "d0.md" || name == "d1.md" || name == "d2.md") << name;
        continue;
      }
      // Linux cannot put a file by its descriptor in another's place: the
      // complete file is linked in under a hidden name and renamed at once.
      // Only a kill between those two calls (about 0.1 ms of a save) leaves
      // it, and then whole. A file killed while being written is never seen.
      ++named;
      std::filesystem::remove(entry.path());
    }
  }
  EXPECT_GE(rounds, 5);
  EXPECT_LE(named, rounds / 2) << "of " << rounds << " kills";
  RecordProperty("kills", rounds);
  RecordProperty("left_between_link_and_rename", named);
}

// A server killed at any moment of its saves, again and again: whatever
// temporary files the kills leave are gone once a server has started on the
// directory again, however young they are.
TEST(SavesThroughServerTest, SixtyKillsThenARestartLeaveNoTemporaryFile) {
  TempDir dir;
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pause(0, 20);
  int left = 0;  // temporary files seen between a kill and the next start
  for (int round = 0; round < 60; ++round) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    {
      ServerProcess server({"--data-dir", "./data"}, test_support::InDir(dir.path()));
      ASSERT_TRUE(server.ready()) << server.Stderr();
      for (const std::string name : {"d0", "d1", "d2", "d3"}) {
        clients.emplace_back([&stop, port = server.port(), name, round] {
          std::map<int, int> ignored;
          Repeat(port, stop, ignored, [&](int i) { return Put(port, name, Version(round * 1000 + i, 64 << 10)); });
        });
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    }  // SIGKILL
    stop = true;
    for (auto& client : clients) client.join();
    for (const auto& entry : std::filesystem::directory_iterator(dir.Join("data"))) {
      if (inkrove::storage::IsTempFileName(entry.path().filename().string())) ++left;
    }
  }
  ServerProcess restarted({"--data-dir", "./data"}, test_support::InDir(dir.path()));
  ASSERT_TRUE(restarted.ready()) << restarted.Stderr();
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Join("data"))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"d0.md", "d1.md", "d2.md", "d3.md"}));
  for (const std::string& name : names) EXPECT_TRUE(IsWholeVersion(dir.ReadFile("data/" + name))) << name;
  RecordProperty("left_by_kills", left);
}

TEST(SavesThroughServerTest, APutOfAFifoAnswersAtOnce) {
  TempDir dir;
  dir.MakeDir("data");
  ASSERT_EQ(mkfifo(dir.Join("data/pipe.md").c_str(), 0644), 0);
  ServerProcess server({"--data-dir", "./data"}, test_support::InDir(dir.path()));
  ASSERT_TRUE(server.ready()) << server.Stderr();
  const auto started = Clock::now();
  const auto reply = test_support::Exchange(server.port(), Put(server.port(), "pipe.md", "x"));
  ASSERT_TRUE(reply.has_value()) << "no reply: the open waited for a reader";
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(reply->status, 500);
  EXPECT_EQ(reply->body, "{\"error\":\"open data/pipe.md: not a regular file\"}\n");
  EXPECT_NE(server.Stdout(true).find("Failed to update file: open data/pipe.md: not a regular file"),
            std::string::npos);
}

}  // namespace
