#include "reader_pool.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "cli/options.h"
#include "cli/standard_input.h"
#include "workbook/worker_threads.h"

namespace cli {

namespace {

// Reads the workbook at `path`, each sheet made into rows as soon as it is
// read. The reader reports every failure as a value, memory running out
// included, so one bad file does not end the whole run.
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
  read.result = path == kStandardInput ? readStandardInput(options) : wb::openWorkbook(path, options);
  if (!read.result.ok()) read.made.clear();
  return read;
}

// The workbooks read on several threads and handed back in order.
class InOrder {
 public:
  InOrder(const std::vector<std::string>& paths, unsigned jobs, const MakeRows& makeRows)
      : paths_(paths),
        makeRows_(makeRows),
        window_(4 * static_cast<size_t>(jobs)),
        slots_(window_),
        spent_(std::min<size_t>(jobs, paths.size()) - 1) {}

  void run(const std::function<void(size_t, WorkbookRead&)>& done) {
    // This thread reads too, so `jobs` threads read in all: one fewer to
    // start, and fewer hand-overs. However this thread leaves, the others
    // are stopped and joined first.
    const wb::WorkerThreads threads(
        spent_.size(), [this](size_t t) { readAhead(t); },
        [this] {
          {
            std::lock_guard lock(m_);
            stop_ = true;
          }
          slotFreed_.notify_all();
        });
    std::unique_lock lock(m_);
    while (handed_ < paths_.size()) {
      auto& slot = slots_[handed_ % window_];
      if (slot) {
        // Its turn: handed back outside the lock.
        Read r = std::move(*slot);
        slot.reset();
        const size_t i = handed_++;
        if (threadsWaiting_ > 0) slotFreed_.notify_all();
        lock.unlock();
        done(i, r.read);
        lock.lock();
        if (r.by > 0) spent_[r.by - 1].push_back(std::move(r.read));
      } else if (next_ < paths_.size() && next_ < handed_ + window_) {
        // Not there yet: read the next one meanwhile.
        const size_t i = next_++;
        lock.unlock();
        auto r = readOne(paths_[i], makeRows_);
        lock.lock();
        slots_[i % window_].emplace(Read{std::move(r), 0});
      } else {
        callerWaits_ = true;
        resultCame_.wait(lock, [&] { return slots_[handed_ % window_].has_value(); });
        callerWaits_ = false;
      }
    }
  }

 private:
  // Thread t's part: reads the next workbook while there is a free slot.
  void readAhead(size_t t) {
    const size_t n = paths_.size();
    std::vector<WorkbookRead> freeing;
    std::unique_lock lock(m_);
    for (;;) {
      while (!stop_ && next_ < n && next_ >= handed_ + window_) {
        ++threadsWaiting_;
        slotFreed_.wait(lock);
        --threadsWaiting_;
      }
      if (stop_ || next_ >= n) return;
      const size_t i = next_++;
      freeing.swap(spent_[t]);
      lock.unlock();
      freeing.clear();
      auto r = readOne(paths_[i], makeRows_);
      lock.lock();
      slots_[i % window_].emplace(Read{std::move(r), t + 1});
      if (callerWaits_ && i == handed_) resultCame_.notify_one();
    }
  }

  // Each result with the thread that read it: 0 for the calling thread,
  // t + 1 for thread t.
  struct Read {
    WorkbookRead read;
    size_t by = 0;
  };

  const std::vector<std::string>& paths_;
  const MakeRows& makeRows_;
  // How far the readers may run ahead of the output: enough that a thread
  // rarely waits for a slot among many small workbooks, few enough that
  // big ones held for a slow output stay a handful. Index i uses slot
  // i % window_.
  const size_t window_;
  std::vector<std::optional<Read>> slots_;
  // What a thread read is freed on that thread once handed back: freeing
  // memory from another thread's heap takes that heap's lock against the
  // thread allocating in it, and for many small workbooks that cost a
  // third of the second thread's gain.
  std::vector<std::vector<WorkbookRead>> spent_;
  std::mutex m_;
  // A thread is woken only when it waits and what it waits for has come:
  // a wake-up is a system call and often an interrupt to another
  // processor, and one per result costs more than small workbooks do.
  std::condition_variable resultCame_, slotFreed_;
  size_t next_ = 0;    // next index a thread may take
  size_t handed_ = 0;  // results handed back so far
  bool stop_ = false, callerWaits_ = false;
  unsigned threadsWaiting_ = 0;
};

}  // namespace

void readInOrder(const std::vector<std::string>& paths, unsigned jobs, const MakeRows& makeRows,
                 const std::function<void(size_t, WorkbookRead&)>& done) {
  if (jobs <= 1 || paths.size() <= 1) {
    // One workbook: its sheets are read on the threads there are.
    const wb::ReadOptions options{std::max(1u, jobs)};
    for (size_t i = 0; i < paths.size(); ++i) {
      auto r = readOne(paths[i], makeRows, options);
      done(i, r);
    }
    return;
  }
  InOrder(paths, jobs, makeRows).run(done);
}

}  // namespace cli
