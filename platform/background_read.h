// Reading a workbook on a worker thread, so that the window keeps repainting
// and can be closed while a slow file is read (a key derivation of millions
// of rounds, a comment of hundreds of megabytes, a slow network mount).
//
// Only the reader runs on the worker: it is Qt-free and safe to call from
// any thread, one call per file. The result is taken on the thread that
// started the read. A read nobody waits for any more (the window was closed
// mid-read, or a read-ahead was not needed) finishes on its own and frees
// what it made; the worker threads are kept for the next read.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "workbook/workbook.h"

namespace qng::automation {

// The reader the built-in component uses; tests put a double in its place.
using WorkbookReader = std::function<wb::Result<wb::Workbook>(const std::string& path)>;

// What tells whether a file is still the one that was read: its device and
// node (a file renamed over it is another file), size, and modification and
// change times to the nanosecond. `known` is false when the file could not
// be looked at; such a stamp matches nothing.
struct FileStamp {
  bool known = false;
  uint64_t device = 0, node = 0, size = 0;
  int64_t modifiedSec = 0, modifiedNsec = 0, changedSec = 0, changedNsec = 0;

  bool matches(const FileStamp& other) const;
};
FileStamp stampOf(const std::string& path);

class BackgroundRead {
 public:
  // Starts reading `path` with `reader` on a worker thread; null when no
  // thread can be had (the caller then reads the file itself).
  static std::shared_ptr<BackgroundRead> start(WorkbookReader reader, std::string path);
  ~BackgroundRead();

  const std::string& path() const;
  // Waits at most `limit` for the read to end; true once it has.
  bool wait(std::chrono::milliseconds limit);
  // Busy-waits a moment (two milliseconds at most) for the read to end:
  // a small workbook read ahead is usually just finishing, and sleeping
  // and being woken would cost as much as reading it.
  bool waitBriefly();
  // Only after the read has ended: the file as it was just before reading.
  const FileStamp& stamp() const;
  // Only after the read has ended, and once: the workbook or the error. What
  // the reader threw (memory running out) is thrown here instead.
  wb::Result<wb::Workbook> take();

 private:
  struct State;
  explicit BackgroundRead(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Runs `cleanup` (freeing a workbook read on a worker) on a worker thread.
// Memory is best handed back by the thread that took it: when the window's
// thread frees what a worker allocated while that worker allocates the next
// workbook, the two contend for the allocator's lock, and a run over many
// small workbooks sleeps and wakes once per file.
void freeOnWorker(std::function<void()> cleanup);

// Reads started and not yet ended, whether or not anyone still waits for
// them. The program's end looks at it: a read still running on a worker
// must not meet the libraries' own clean-up at exit.
int readsRunning();

}  // namespace qng::automation
