// The threads that work beside the calling one: a workbook's sheets, the
// command line's workbooks and the Python module's read on them.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace wb {

// Up to `count` threads, thread t running `body(t)`, for as long as this
// lives. A thread the system refuses (a process limit, no memory) is no
// reason to stop: those that started do its share, and the calling thread
// works too. When this ends, however it ends (an exception on the calling
// thread among others), `stop` is called and then every thread joined:
// `stop` must make each body return soon, and the bodies must not call it.
class WorkerThreads {
 public:
  WorkerThreads(size_t count, std::function<void(size_t)> body, std::function<void()> stop);
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // The threads that started.
  size_t size() const { return threads_.size(); }

 private:
  std::function<void(size_t)> body_;
  std::function<void()> stop_;
  std::vector<std::thread> threads_;
};

}  // namespace wb
