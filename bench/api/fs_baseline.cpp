// The file system's own cost of what the file API does per request, as a
// yardstick for the API benchmark:
//
//   fs_baseline readdir <dir> <threads> <seconds>
//     each thread loops opendir/readdir.../closedir over <dir>
//   fs_baseline save <dir> <threads> <seconds>
//     each thread loops open/write 4 KiB/fsync/close/rename over its own file
//
// Prints one line: "ops=<n> seconds=<s> ops_per_s=<r> cpu_us_per_op=<c>
// p50_us=<a> p99_us=<b>".
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// User and system time of the whole process, every thread included, so the difference between two
// calls covers the work of all the workers.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// An empty directory still passes where readdir reports "." and "..", since those are counted too.
bool ReadDirectory(const std::string& dir) {
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) return false;
  size_t entries = 0;
  while (readdir(handle) != nullptr) ++entries;
  closedir(handle);
  return entries > 0;
}

bool Save(const std::string& dir, int thread, const std::string& content) {
  const std::string target = dir + "/t" + std::to_string(thread) + ".md";
  const std::string temp = dir + "/.t" + std::to_string(thread) + ".tmp";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // A short write counts as a failure and is not retried; fsync runs only once all the bytes are
  // written.
  const bool ok = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) && fsync(fd) == 0;
  close(fd);
  return ok && rename(temp.c_str(), target.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s readdir|save <dir> <threads> <seconds>\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const std::string dir = argv[2];
  const int threads = std::atoi(argv[3]);
  const double seconds = std::atof(argv[4]);
  const std::string content(4096, 'x');

  std::atomic<bool> stop{false};
  std::atomic<bool> failed{false};
  std::vector<std::vector<double>> latencies(static_cast<size_t>(threads));
  const double cpuBefore = CpuSeconds();
  const auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      auto& mine = latencies[static_cast<size_t>(t)];
      while (!stop.load(std::memory_order_relaxed)) {
        const auto begin = Clock::now();
        const bool ok = mode == "readdir" ? ReadDirectory(dir) : Save(dir, t, content);
        if (!ok) {
          failed = true;
          return;
        }
        mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& worker : workers) worker.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = CpuSeconds() - cpuBefore;
  if (failed) {
    std::fprintf(stderr, "%s failed in %s\n", mode.c_str(), dir.c_str());
    return 1;
  }
  std::vector<double> all;
  for (const auto& mine : latencies) all.insert(all.end(), mine.begin(), mine.end());
  std::sort(all.begin(), all.end());
  const double ops = static_cast<double>(all.size());
  auto percentile = [&all](double p) {
    return all.empty() ? 0.0 : all[static_cast<size_t>(p * static_cast<double>(all.size() - 1))];
  };
  std::printf("ops=%.0f seconds=%.2f ops_per_s=%.0f cpu_us_per_op=%.2f p50_us=%.1f p99_us=%.1f\n", ops, elapsed,
              ops / elapsed, cpu / ops * 1e6, percentile(0.50), percentile(0.99));
  return 0;
}
