#include "background_read.h"

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace qng::automation {
namespace {

std::atomic<int> running{0};

// A moment's busy wait, so a thread that waits only briefly keeps its
// processor instead of sleeping and being woken.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Spins until `ready()` or until `limit` has passed; true when ready.
template <class F>
bool spinFor(std::chrono::microseconds limit, F&& ready) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (int k = 0; k < 64; ++k) {
      if (ready()) return true;
      relax();
    }
    if (std::chrono::steady_clock::now() >= end) return ready();
  }
}

// How long a thread busy-waits before it sleeps: a handover between two
// threads through the system's sleep and wake-up costs tens of
// microseconds on a virtual machine, about as much as reading a small
// workbook, and a run over many small workbooks hands over twice per file.
constexpr std::chrono::microseconds kWorkerSpin{1000};
constexpr std::chrono::microseconds kCallerSpin{2000};

// Worker threads that wait for reads to do. A read gets an idle thread when
// there is one, else a new thread; a thread idle for a minute leaves. Reads
// never queue behind each other, so a slow file nobody waits for any more
// holds up no other read. The pool is never destroyed: a thread may still be
// reading when the program ends.
class Pool {
 public:
  // False when no thread could be had for the job.
  bool submit(std::function<void()> job) {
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
      jobs_.pop_back();
      count();
      return false;
    }
    return true;
  }

  // Runs `cleanup` on a worker thread: the next one free, or the first to
  // end its read. Here and now when there is no worker thread.
  void discard(std::function<void()> cleanup) {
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

 private:
  void work() {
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
      const bool got = wake_.wait_for(lock, std::chrono::minutes(1), anything);
      --idle_;
      if (!got) {
        --threads_;
        return;
      }
      if (!trash_.empty()) {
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

Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

}  // namespace

bool FileStamp::matches(const FileStamp& o) const {
  return known && o.known && device == o.device && node == o.node && size == o.size && modifiedSec == o.modifiedSec &&
         modifiedNsec == o.modifiedNsec && changedSec == o.changedSec && changedNsec == o.changedNsec;
}

FileStamp stampOf(const std::string& path) {
  struct stat st {};
  FileStamp s;
  if (::stat(path.c_str(), &st) != 0) return s;
  s.known = true;
  s.device = static_cast<uint64_t>(st.st_dev);
  s.node = static_cast<uint64_t>(st.st_ino);
  s.size = static_cast<uint64_t>(st.st_size);
  s.modifiedSec = st.st_mtim.tv_sec;
  s.modifiedNsec = st.st_mtim.tv_nsec;
  s.changedSec = st.st_ctim.tv_sec;
  s.changedNsec = st.st_ctim.tv_nsec;
  return s;
}

struct BackgroundRead::State {
  WorkbookReader reader;
  std::string path;
  std::mutex mutex;
  std::condition_variable ended;
  // Set under the mutex, so a caller asleep on `ended` cannot miss it, and
  // atomic, so a caller busy-waiting may look at it without the mutex.
  std::atomic<bool> finished{false};
  // Written by the worker before `finished`, read by the caller after it.
  FileStamp stamp;
  std::optional<wb::Result<wb::Workbook>> result;
  std::exception_ptr thrown;
};

std::shared_ptr<BackgroundRead> BackgroundRead::start(WorkbookReader reader, std::string path) {
  auto state = std::make_shared<State>();
  state->reader = std::move(reader);
  state->path = std::move(path);
  running.fetch_add(1);
  auto job = [state]() mutable {
    // The worker's own reference goes last, so a read nobody waits for frees
    // its workbook here, before it counts as ended.
    std::shared_ptr<State> s = std::move(state);
    s->stamp = stampOf(s->path);
    try {
      s->result.emplace(s->reader(s->path));
    } catch (...) {
      s->thrown = std::current_exception();
    }
    {
      std::lock_guard lock(s->mutex);
      s->finished.store(true, std::memory_order_release);
      s->ended.notify_all();
    }
    s.reset();
    running.fetch_sub(1);
  };
  if (!pool().submit(std::move(job))) {
    running.fetch_sub(1);
    return nullptr;
  }
  return std::shared_ptr<BackgroundRead>(new BackgroundRead(std::move(state)));
}

BackgroundRead::~BackgroundRead() = default;

const std::string& BackgroundRead::path() const { return state_->path; }

bool BackgroundRead::waitBriefly() {
  return spinFor(kCallerSpin, [&] { return state_->finished.load(std::memory_order_acquire); });
}

bool BackgroundRead::wait(std::chrono::milliseconds limit) {
  if (state_->finished.load(std::memory_order_acquire)) return true;
  std::unique_lock lock(state_->mutex);
  return state_->ended.wait_for(lock, limit, [&] { return state_->finished.load(std::memory_order_acquire); });
}

const FileStamp& BackgroundRead::stamp() const { return state_->stamp; }

wb::Result<wb::Workbook> BackgroundRead::take() {
  if (state_->thrown) std::rethrow_exception(std::exchange(state_->thrown, nullptr));
  wb::Result<wb::Workbook> r = std::move(*state_->result);
  state_->result.reset();
  return r;
}

int readsRunning() { return running.load(); }

void freeOnWorker(std::function<void()> cleanup) { pool().discard(std::move(cleanup)); }

}  // namespace qng::automation
