#include "platform/http/blocking.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/http/loop_context.h"

namespace platform::http {

namespace {

class BlockingPool {
 public:
  void Submit(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      if (!started_) {
        started_ = true;
        for (size_t i = 0; i < kBlockingThreads; ++i) std::thread([this] { Work(); }).detach();
      }
      queue_.push_back(std::move(work));
    }
    ready_.notify_one();
  }

 private:
  void Work() {
    while (true) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        // The condition also covers work queued before this thread began to wait, whose
        // notification it missed.
        ready_.wait(lock, [this] { return !queue_.empty(); });
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs with the mutex released, so other threads can queue and take work meanwhile. An
      // exception leaving `work` would terminate the process.
      work();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool started_ = false;
};

BlockingPool& Pool() {
  static auto* pool = new BlockingPool;  // lives as long as its threads: for the process
  return *pool;
}

}  // namespace

void SubmitBlocking(std::function<void()> work) { Pool().Submit(std::move(work)); }

void RunBlocking(const std::function<void()>& work) {
  if (LoopContext* loop = LoopContext::Current()) {
    loop->RunBlocking(work);
  } else {
    work();
  }
}

}  // namespace platform::http
