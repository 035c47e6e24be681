// The reader's threads: one pool of worker threads that the window's
// background read, a workbook's sheets, the command line's workbooks and
// the Python module's reads all take their threads from.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace wb {

// Spins until `ready()` or until `limit` has passed; true when ready. A
// handover between two threads through the system's sleep and wake-up
// costs tens of microseconds on a virtual machine, about as much as
// reading a small workbook: a thread that expects to wait only briefly
// keeps its processor instead.
template <class F>
bool spinFor(std::chrono::microseconds limit, F&& ready) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (int k = 0; k < 64; ++k) {
      if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#else
      std::this_thread::yield();
#endif
    }
    if (std::chrono::steady_clock::now() >= end) return ready();
    // With more threads ready than processors, a spinning thread would take
    // the time the one it waits for needs; when nothing else is ready the
    // yield returns at once.
    std::this_thread::yield();
  }
}

// Worker threads that wait for jobs. A job gets an idle thread when there
// is one, else a new thread; a thread idle for a minute leaves. Jobs never
// queue behind each other, so a slow one (a file nobody waits for any
// more) holds up no other, and a job may wait for another it started. The
// pool is never destroyed: a thread may still be working when the program
// ends.
class WorkerPool {
 public:
  // The program's one pool.
  static WorkerPool& shared();

  // False when no thread could be had for the job.
  bool submit(std::function<void()> job);
  // Runs `cleanup` (freeing what a worker allocated) on a worker thread:
  // the next one free, or the first to end its job. Here and now when
  // there is no worker thread.
  void discard(std::function<void()> cleanup);

 private:
  WorkerPool() = default;
  void work();
  void count() { queued_.store(jobs_.size() + trash_.size(), std::memory_order_release); }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::function<void()>> trash_;
  std::atomic<size_t> queued_{0};  // jobs and clean-ups waiting, for busy-waiting threads
  size_t threads_ = 0;             // worker threads started and not yet left
  size_t idle_ = 0;                // threads asleep, waiting for work
  size_t spinning_ = 0;            // threads busy-waiting for it
};

// Up to `count` of the pool's threads, thread t running `body(t)`, for as
// long as this lives. A thread that cannot be had (a process limit, no
// memory) is no reason to stop: those that started do its share, and the
// calling thread works too. When this ends, however it ends (an exception
// on the calling thread among others), `stop` is called and then every
// body waited for: `stop` must make each body return soon, and the bodies
// must not call it.
class WorkerThreads {
 public:
  WorkerThreads(size_t count, std::function<void(size_t)> body, std::function<void()> stop);
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // The threads that started.
  size_t size() const { return started_; }

 private:
  std::function<void(size_t)> body_;
  std::function<void()> stop_;
  std::mutex m_;
  std::condition_variable ended_;
  size_t running_ = 0;  // bodies not yet returned
  size_t started_ = 0;
};

}  // namespace wb
