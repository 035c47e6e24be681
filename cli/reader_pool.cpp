#include "reader_pool.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "cli/options.h"
#include "cli/standard_input.h"

namespace cli {

namespace {

// Reads the workbook at `path`, each sheet made into rows as soon as it is
// read. The reader reports failures as values; this only guards against
// what it cannot turn into one (memory running out), so that one bad file
// does not end the whole run.
WorkbookRead readOne(const std::string& path, const MakeRows& makeRows, wb::ReadOptions options = {}) {
  WorkbookRead read{wb::Workbook{}, {}};
  std::mutex m;
  if (makeRows)
    options.onSheetRead = [&](size_t index, wb::Sheet& sheet) {
      std::string rows;
      const bool made = makeRows(path, sheet, rows);
      // What this thread allocated, it frees.
      if (made) std::vector<wb::Comment>().swap(sheet.comments);
      std::lock_guard lock(m);
      if (read.made.size() <= index) read.made.resize(index + 1);
      if (made) read.made[index] = std::move(rows);
      else read.made[index].reset();
    };
  try {
    read.result = path == kStandardInput ? readStandardInput(options) : wb::openWorkbook(path, options);
  } catch (const std::bad_alloc&) {
    read.result = wb::outOfMemoryError(wb::baseName(path));
  }
  if (!read.result.ok()) read.made.clear();
  return read;
}

}  // namespace

void readInOrder(const std::vector<std::string>& paths, unsigned jobs, const MakeRows& makeRows,
                 const std::function<void(size_t, WorkbookRead&)>& done) {
  const size_t n = paths.size();
  if (jobs <= 1 || n <= 1) {
    // One workbook: its sheets are read on the threads there are.
    const wb::ReadOptions options{std::max(1u, jobs)};
    for (size_t i = 0; i < n; ++i) {
      auto r = readOne(paths[i], makeRows, options);
      done(i, r);
    }
    return;
  }

  // How far the readers may run ahead of the output: enough that a thread
  // rarely waits for a slot among many small workbooks, few enough that
  // big ones held for a slow output stay a handful.
  const size_t window = 4 * static_cast<size_t>(jobs);
  // Each result with the thread that read it: 0 for the calling thread,
  // t + 1 for thread t.
  struct Read {
    WorkbookRead read;
    size_t by = 0;
  };
  std::vector<std::optional<Read>> slots(window);
  // What a thread read is freed on that thread once handed back: freeing
  // memory from another thread's heap takes that heap's lock against the
  // thread allocating in it, and for many small workbooks that cost a
  // third of the second thread's gain.
  const size_t count = std::min<size_t>(jobs, n) - 1;
  std::vector<std::vector<WorkbookRead>> spent(count);
  std::mutex m;
  // A thread is woken only when it waits and what it waits for has come:
  // a wake-up is a system call and often an interrupt to another
  // processor, and one per result costs more than small workbooks do.
  std::condition_variable resultCame, slotFreed;
  size_t next = 0;    // next index a thread may take; index i uses slot i % window
  size_t handed = 0;  // results handed back so far
  bool stop = false, callerWaits = false;
  unsigned threadsWaiting = 0;

  auto worker = [&](size_t t) {
    std::vector<WorkbookRead> freeing;
    std::unique_lock lock(m);
    for (;;) {
      while (!stop && next < n && next >= handed + window) {
        ++threadsWaiting;
        slotFreed.wait(lock);
        --threadsWaiting;
      }
      if (stop || next >= n) return;
      const size_t i = next++;
      freeing.swap(spent[t]);
      lock.unlock();
      freeing.clear();
      auto r = readOne(paths[i], makeRows);
      lock.lock();
      slots[i % window].emplace(Read{std::move(r), t + 1});
      if (callerWaits && i == handed) resultCame.notify_one();
    }
  };

  // This thread reads too, so `jobs` threads read in all: one fewer to
  // start, and fewer hand-overs.
  std::vector<std::thread> threads;
  // A thread the system refuses (a process limit, no memory) is no reason
  // to stop: the run goes on with those that started.
  for (size_t t = 0; t < count; ++t) {
    try {
      threads.emplace_back(worker, t);
    } catch (const std::system_error&) {
      break;
    }
  }
  const auto stopAll = [&] {
    {
      std::lock_guard lock(m);
      stop = true;
    }
    slotFreed.notify_all();
    for (auto& t : threads) t.join();
  };

  try {
    std::unique_lock lock(m);
    while (handed < n) {
      auto& slot = slots[handed % window];
      if (slot) {
        // Its turn: handed back outside the lock.
        Read r = std::move(*slot);
        slot.reset();
        const size_t i = handed++;
        if (threadsWaiting > 0) slotFreed.notify_all();
        lock.unlock();
        done(i, r.read);
        lock.lock();
        if (r.by > 0) spent[r.by - 1].push_back(std::move(r.read));
      } else if (next < n && next < handed + window) {
        // Not there yet: read the next one meanwhile.
        const size_t i = next++;
        lock.unlock();
        auto r = readOne(paths[i], makeRows);
        lock.lock();
        slots[i % window].emplace(Read{std::move(r), 0});
      } else {
        callerWaits = true;
        resultCame.wait(lock, [&] { return slots[handed % window].has_value(); });
        callerWaits = false;
      }
    }
  } catch (...) {
    stopAll();
    throw;
  }
  stopAll();
}

}  // namespace cli
