/*
 * Runs queued tasks on a fixed set of threads. submit() appends under the mutex and wakes one
 * worker, which takes the oldest task and runs it without the lock. The queue and the count of
 * running tasks together tell wait_idle() when nothing is left.
 */
#include "app/worker_pool.hpp"

namespace tovanix::app {

WorkerPool::WorkerPool(std::size_t threads) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this](std::stop_token stop) { work(stop); });
  }
}

WorkerPool::~WorkerPool() {
  wait_idle();
  // The jthreads join as threads_ is destroyed; being declared last, it goes before the mutex and
  // queue they use.
  for (auto& thread : threads_) thread.request_stop();
  wake_.notify_all();
}

void WorkerPool::submit(std::function<void()> task) {
  {
    std::scoped_lock lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void WorkerPool::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && active_ == 0; });
}

void WorkerPool::work(std::stop_token stop) {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      // A stop request ends the wait, but the result is still the predicate's, so a worker leaves
      // only when the queue is empty.
      if (!wake_.wait(lock, stop, [this] { return !queue_.empty(); })) return;
      task = std::move(queue_.front());
      queue_.pop_front();
      // Counted in the same locked step as the pop, so wait_idle() cannot take an empty queue for
      // idleness while this task is about to run.
      ++active_;
    }
    task();
    {
      std::scoped_lock lock(mutex_);
      --active_;
      if (queue_.empty() && active_ == 0) idle_.notify_all();
    }
  }
}

}  // namespace tovanix::app
