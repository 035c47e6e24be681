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

namespace qng::automation {
namespace {

std::atomic<int> running{0};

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
    if (jobs_.size() <= idle_) {
      lock.unlock();
      wake_.notify_one();
      return true;
    }
    try {
      std::thread([this] { work(); }).detach();
    } catch (const std::system_error&) {
      jobs_.pop_back();
      return false;
    }
    return true;
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      const bool got = wake_.wait_for(lock, std::chrono::minutes(1), [&] { return !jobs_.empty(); });
      --idle_;
      if (!got) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  size_t idle_ = 0;
};

Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

}  // namespace

bool FileStamp::matches(const FileStamp& o) const {
  return known && o.known && device == o.device && node == o.node && size == o.size &&
         modifiedSec == o.modifiedSec && modifiedNsec == o.modifiedNsec && changedSec == o.changedSec &&
         changedNsec == o.changedNsec;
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
  bool done = false;
  // Written by the worker before `done`, read by the caller after it.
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
      s->done = true;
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

bool BackgroundRead::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  return state_->ended.wait_for(lock, limit, [&] { return state_->done; });
}

const FileStamp& BackgroundRead::stamp() const { return state_->stamp; }

wb::Result<wb::Workbook> BackgroundRead::take() {
  if (state_->thrown) std::rethrow_exception(std::exchange(state_->thrown, nullptr));
  wb::Result<wb::Workbook> r = std::move(*state_->result);
  state_->result.reset();
  return r;
}

int readsRunning() { return running.load(); }

}  // namespace qng::automation
