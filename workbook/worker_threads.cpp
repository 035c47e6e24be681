/*
 * Keeps one lasting pool of detached threads and lends them out. submit hands a job to a spinning
 * thread, wakes a sleeping one, or starts a new thread. work gives clean-ups priority over jobs,
 * spins briefly, then sleeps, and leaves after a minute with nothing to do. WorkerThreads counts
 * its unfinished bodies so its destructor can call stop and wait for that count to reach zero.
 */
#include "worker_threads.h"

#include <new>
#include <system_error>

namespace wb {

namespace {

// How long a worker busy-waits for the next job before it sleeps: a run
// over many small workbooks hands one over for each file.
constexpr std::chrono::microseconds kWorkerSpin{1000};

}  // namespace

WorkerPool& WorkerPool::shared() {
  // Never deleted, so detached threads still working at exit never touch a destroyed pool.
  static WorkerPool* p = new WorkerPool;
  return *p;
}

bool WorkerPool::submit(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  jobs_.push_back(std::move(job));
  count();
  // A thread still busy-waiting takes it without being woken.
  if (jobs_.size() <= spinning_) return true;
  if (jobs_.size() <= spinning_ + idle_) {
    lock.unlock();
    wake_.notify_one();
    return true;
  }
  try {
    std::thread([this] { work(); }).detach();
    ++threads_;
  } catch (const std::system_error&) {
    // The job is taken back: with false returned, no thread may run it.
    jobs_.pop_back();
    count();
    return false;
  }
  return true;
}

void WorkerPool::discard(std::function<void()> cleanup) {
  std::unique_lock lock(mutex_);
  if (threads_ == 0) {
    lock.unlock();
    cleanup();
    return;
  }
  trash_.push_back(std::move(cleanup));
  count();
  if (spinning_ == 0 && idle_ > 0) {
    lock.unlock();
    wake_.notify_one();
  }
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  const auto anything = [&] { return !jobs_.empty() || !trash_.empty(); };
  for (;;) {
    if (!anything()) {
      ++spinning_;
      lock.unlock();
      spinFor(kWorkerSpin, [&] { return queued_.load(std::memory_order_acquire) > 0; });
      lock.lock();
      --spinning_;
    }
    ++idle_;
    // The predicate ignores spurious wake-ups; false means a minute passed with nothing queued.
    const bool got = wake_.wait_for(lock, std::chrono::minutes(1), anything);
    --idle_;
    if (!got) {
      --threads_;
      return;
    }
    if (!trash_.empty()) {
      // Clean-ups run outside the lock, so submit and discard are not held up meanwhile.
      std::vector<std::function<void()>> cleanups = std::move(trash_);
      trash_.clear();
      count();
      lock.unlock();
      for (auto& c : cleanups) c();
      cleanups.clear();
      lock.lock();
      continue;
    }
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    count();
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
  }
}

WorkerThreads::WorkerThreads(size_t count, std::function<void(size_t)> body, std::function<void()> stop)
    : body_(std::move(body)), stop_(std::move(stop)) {
  for (size_t t = 0; t < count; ++t) {
    {
      std::lock_guard lock(m_);
      // Raised before submit: a body that returns at once would otherwise decrement running_ below
      // zero.
      ++running_;
    }
    bool started = false;
    try {
      started = WorkerPool::shared().submit([this, t] {
        body_(t);
        std::lock_guard lock(m_);
        if (--running_ == 0) ended_.notify_all();
      });
    } catch (const std::bad_alloc&) {
    }
    // A failed submit, including bad_alloc from copying the job, undoes its count and stops
    // further starts.
    if (!started) {
      std::lock_guard lock(m_);
      --running_;
      break;
    }
    ++started_;
  }
}

WorkerThreads::~WorkerThreads() {
  stop_();
  std::unique_lock lock(m_);
  ended_.wait(lock, [&] { return running_ == 0; });
}

}  // namespace wb
