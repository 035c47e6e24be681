#include "background_read.h"

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "workbook/worker_threads.h"

namespace qng::automation {
namespace {

std::atomic<int> running{0};

// How long the window's thread busy-waits for a small workbook read ahead
// (see waitBriefly()).
constexpr std::chrono::microseconds kCallerSpin{2000};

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
  if (!wb::WorkerPool::shared().submit(std::move(job))) {
    running.fetch_sub(1);
    return nullptr;
  }
  return std::shared_ptr<BackgroundRead>(new BackgroundRead(std::move(state)));
}

BackgroundRead::~BackgroundRead() = default;

const std::string& BackgroundRead::path() const { return state_->path; }

bool BackgroundRead::waitBriefly() {
  return wb::spinFor(kCallerSpin, [&] { return state_->finished.load(std::memory_order_acquire); });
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

void freeOnWorker(std::function<void()> cleanup) { wb::WorkerPool::shared().discard(std::move(cleanup)); }

}  // namespace qng::automation
