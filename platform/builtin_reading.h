// The workbooks the built-in reader read, as the object model shows them
// (read-only: their sheets and comments), and where Workbooks.Open gets them.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "automation.h"
#include "background_read.h"

namespace qng {
class EventLoop;
}

namespace qng::automation {

// Where Workbooks.Open gets its workbooks: read on a worker thread while the
// window goes on through its yield, or taken from a read started ahead for
// the same file when that file has not changed since. Used on the window's
// thread only; the worker touches nothing here.
class WorkbookReads {
 public:
  WorkbookReads(WorkbookReader reader, EventLoop* events);

  wb::Result<wb::Workbook> read(const std::string& path);

  // The workbook as the component holds it; one read on a worker is freed
  // on a worker too.
  std::shared_ptr<const wb::Workbook> keep(wb::Workbook book);

  void readAhead(const std::string& path);

 private:
  // Yields while the read runs, so the window repaints, takes clicks and
  // can be closed (the yield then throws, and the read ends on its own).
  void waitFor(BackgroundRead& read);

  WorkbookReader reader_;
  EventLoop* events_;
  std::shared_ptr<BackgroundRead> ahead_;  // at most one read ahead
};

// A workbook the reader read, as Workbooks.Open returns it.
std::shared_ptr<Workbook> makeReadWorkbook(std::shared_ptr<const wb::Workbook> book);

}  // namespace qng::automation
