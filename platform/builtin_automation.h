// The program's own spreadsheet component: answers the object model with the
// built-in workbook reader, so no spreadsheet application is needed. Its
// parts: the workbooks the reader read (builtin_reading), the workbooks held
// in memory with Copy and Paste between them (builtin_grid), and the
// application with its workbooks, which opens, saves and shows them (here).
#pragma once

#include <memory>

#include "automation.h"
#include "background_read.h"

namespace qng {

class Clipboard;
class Shell;
class MessageBox;
class EventLoop;

namespace automation {

// The file a new workbook's folder gets once the desktop's opener took the
// workbook. A folder without it holds a workbook the user may have been
// told about, which nothing removes.
inline constexpr char kHandedOverMark[] = ".opened";

struct BuiltinServices {
  Clipboard* clipboard = nullptr;  // for Range.Copy and Worksheet.Paste
  Shell* shell = nullptr;          // hands a new workbook to the desktop when made visible
  MessageBox* messages = nullptr;  // tells the user where that workbook is when nothing opens it
  // Given, Workbooks.Open reads on a worker thread and yields to the window
  // meanwhile, and the workbook expected next may be read ahead. Without it
  // the file is read on the calling thread.
  EventLoop* events = nullptr;
  WorkbookReader reader;  // empty: the built-in reader (wb::openWorkbook)
};

class WorkbookReads;

class BuiltinFactory : public Factory {
 public:
  explicit BuiltinFactory(BuiltinServices services = {});
  ~BuiltinFactory() override;
  std::shared_ptr<Application> create() override;
  // Nothing runs outside this process that could be attached to.
  std::shared_ptr<Application> attach() override;
  // Starts reading `path` on a worker thread, at most one file ahead; the
  // next Workbooks.Open of the same unchanged file takes that result.
  void readAhead(const QString& path) override;

 private:
  BuiltinServices services_;
  std::shared_ptr<WorkbookReads> reads_;  // shared with the instances made here
};

}  // namespace automation
}  // namespace qng
