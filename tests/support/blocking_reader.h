// A workbook reader for the built-in spreadsheet component that blocks
// every read until the test releases it, as a key derivation of millions of
// rounds or a slow network mount would. Each read that gets through gives a
// workbook named after the file, with one comment "read" at A1 of "Sheet1".
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/background_read.h"

namespace qng::testing {

class BlockingReader {
 public:
  // The reader to hand to the component. Every copy of it keeps the gate;
  // holders() counts those copies, so a test sees when the component and
  // its reads have let go of everything they held.
  automation::WorkbookReader reader() const {
    auto gate = gate_;
    return [gate](const std::string& path) { return gate->read(path); };
  }

  // Waits until `count` reads have begun; false after `limit`.
  bool waitStarted(int count = 1, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(gate_->mutex);
    return gate_->changed.wait_for(lock, limit, [&] { return static_cast<int>(gate_->paths.size()) >= count; });
  }
  void release() {
    {
      std::lock_guard lock(gate_->mutex);
      gate_->open = true;
    }
    gate_->changed.notify_all();
  }
  std::vector<std::string> paths() const {
    std::lock_guard lock(gate_->mutex);
    return gate_->paths;
  }
  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(gate_->mutex);
    return gate_->threads;
  }
  long holders() const { return gate_.use_count() - 1; }
  // How many reads have got through the gate and returned their workbook.
  int finished() const {
    std::lock_guard lock(gate_->mutex);
    return gate_->finished;
  }

  // Waits until no read runs and nothing holds the reader any more.
  bool waitAllLetGo(std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (automation::readsRunning() > 0 || holders() > 0) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

 private:
  struct Gate {
    wb::Result<wb::Workbook> read(const std::string& path) {
      std::unique_lock lock(mutex);
      paths.push_back(path);
      threads.push_back(std::this_thread::get_id());
      changed.notify_all();
      // A component that reads on the window's own thread would never let
      // the test release it: after a while the read goes on regardless, so
      // such a test fails instead of hanging.
      changed.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
      wb::Workbook book;
      book.fileName = wb::baseName(path);
      book.sheets.emplace_back();
      book.sheets.back().name = "Sheet1";
      book.sheets.back().comments.push_back(wb::Comment{0, 0, {}, "read"});
      ++finished;
      return book;
    }
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    std::vector<std::string> paths;
    std::vector<std::thread::id> threads;
    int finished = 0;
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

}  // namespace qng::testing
