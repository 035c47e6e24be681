#include "worker_threads.h"

#include <new>
#include <system_error>

namespace wb {

WorkerThreads::WorkerThreads(size_t count, std::function<void(size_t)> body, std::function<void()> stop)
    : body_(std::move(body)), stop_(std::move(stop)) {
  threads_.reserve(count);
  for (size_t t = 0; t < count; ++t) {
    try {
      threads_.emplace_back([this, t] { body_(t); });
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
}

WorkerThreads::~WorkerThreads() {
  stop_();
  for (auto& t : threads_) t.join();
}

}  // namespace wb
