/*
 * Passes connections to waiting threads through a queue of raw descriptors, starting a detached
 * thread when no waiter is spare. One mutex guards queue_ and idle_, and idle_ never falls below
 * queue_.size().
 */
#include "platform/http/worker_pool.h"

#include <pthread.h>

#include <cstring>
#include <memory>

namespace platform::http {

namespace {

struct Start {
  WorkerPool* pool;
  int fd;
};

}  // namespace

WorkerPool::WorkerPool(Job job, size_t maxIdle) : job_(std::move(job)), maxIdle_(maxIdle) {}

size_t WorkerPool::idle() const {
  std::lock_guard lock(mutex_);
  return idle_ - queue_.size();
}

Status WorkerPool::Run(UniqueFd connection) {
  {
    std::lock_guard lock(mutex_);
    // With idle_ 2 and one queued connection a thread is still spare; with idle_ 1 it is already
    // spoken for, so a new thread starts.
    if (idle_ > queue_.size()) {
      queue_.push_back(connection.release());
      ready_.notify_one();
      return Ok();
    }
  }
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kConnectionStackBytes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  auto start = std::make_unique<Start>(Start{this, connection.get()});
  pthread_t thread;
  const int status = pthread_create(&thread, &attributes, &WorkerPool::ThreadMain, start.get());
  pthread_attr_destroy(&attributes);
  if (status != 0) return SystemError("serve", "connection: pthread_create", status);
  // The new thread now owns both the descriptor and the Start, so they are given up here without
  // being touched.
  connection.release();
  start.release();
  return Ok();
}

void* WorkerPool::ThreadMain(void* argument) {
  std::unique_ptr<Start> start(static_cast<Start*>(argument));
  start->pool->Work(UniqueFd(start->fd));
  return nullptr;
}

void WorkerPool::Work(UniqueFd first) {
  UniqueFd connection = std::move(first);
  while (true) {
    job_(std::move(connection));
    std::unique_lock lock(mutex_);
    // A maxIdle_ of 0 ends each thread after one connection.
    if (idle_ >= maxIdle_) return;
    ++idle_;
    ready_.wait(lock, [this] { return !queue_.empty(); });
    connection.reset(queue_.front());
    queue_.pop_front();
    --idle_;
  }
}

}  // namespace platform::http
