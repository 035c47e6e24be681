#include "reader_pool.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace cli {

namespace {

// The reader reports failures as values; this only guards against what it
// cannot turn into one (memory running out), so that one bad file does not
// end the whole run.
wb::Result<wb::Workbook> readOne(const std::string& path, const wb::ReadOptions& options = {}) {
  try {
    return wb::openWorkbook(path, options);
  } catch (const std::exception& e) {
    return wb::makeError(wb::ErrorCode::TooLarge, wb::baseName(path), e.what());
  }
}

}  // namespace

void readInOrder(const std::vector<std::string>& paths, unsigned jobs,
                 const std::function<void(size_t, wb::Result<wb::Workbook>&)>& done) {
  const size_t n = paths.size();
  if (jobs <= 1 || n <= 1) {
    // One workbook: its sheets are read on the threads there are.
    const wb::ReadOptions options{std::max(1u, jobs)};
    for (size_t i = 0; i < n; ++i) {
      auto r = readOne(paths[i], options);
      done(i, r);
    }
    return;
  }

  // How far the readers may run ahead of the output: enough that a thread
  // rarely waits for a slot among many small workbooks, few enough that
  // big ones held for a slow output stay a handful.
  const size_t window = 4 * static_cast<size_t>(jobs);
  std::vector<std::optional<wb::Result<wb::Workbook>>> slots(window);
  std::mutex m;
  std::condition_variable slotFree, slotFilled;
  size_t next = 0;    // next index a thread may take
  size_t handed = 0;  // results handed back so far
  bool stop = false;

  auto worker = [&] {
    for (;;) {
      size_t i;
      {
        std::unique_lock lock(m);
        // Index i uses slot i % window, free once result i - window is handed back.
        slotFree.wait(lock, [&] { return stop || next >= n || next < handed + window; });
        if (stop || next >= n) return;
        i = next++;
      }
      auto r = readOne(paths[i]);
      {
        std::lock_guard lock(m);
        slots[i % window].emplace(std::move(r));
      }
      slotFilled.notify_one();
    }
  };

  std::vector<std::thread> threads;
  const size_t count = std::min<size_t>(jobs, n);
  // A thread the system refuses (a process limit, no memory) is no reason
  // to stop: the run goes on with those that started.
  for (size_t t = 0; t < count; ++t) {
    try {
      threads.emplace_back(worker);
    } catch (const std::system_error&) {
      break;
    }
  }
  if (threads.empty()) {
    for (size_t i = 0; i < n; ++i) {
      auto r = readOne(paths[i]);
      done(i, r);
    }
    return;
  }

  try {
    for (size_t i = 0; i < n; ++i) {
      std::optional<wb::Result<wb::Workbook>> r;
      {
        std::unique_lock lock(m);
        slotFilled.wait(lock, [&] { return slots[i % window].has_value(); });
        r = std::move(slots[i % window]);
        slots[i % window].reset();
        handed = i + 1;
      }
      slotFree.notify_all();
      done(i, *r);
    }
  } catch (...) {
    {
      std::lock_guard lock(m);
      stop = true;
    }
    slotFree.notify_all();
    for (auto& t : threads) t.join();
    throw;
  }
  for (auto& t : threads) t.join();
}

}  // namespace cli
