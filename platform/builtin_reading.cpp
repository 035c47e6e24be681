/*
 * Gets workbooks for Workbooks.Open and shows them read-only to the object model.
 * WorkbookReads::read either calls the reader in place (no event loop) or waits, yielding to the
 * window, on a BackgroundRead, first taking over a matching read started by readAhead. keep wraps
 * the result in a shared pointer that every wrapper below copies, so the Sheet and Comment
 * pointers they hold stay valid as long as any wrapper lives. Collections are numbered from 1 and
 * throw the "Subscript out of range" failure outside 1..count.
 */
#include "builtin_reading.h"

#include <algorithm>
#include <thread>

#include "builtin_parts.h"
#include "services.h"

namespace qng::automation {

namespace {

// The window reads one workbook at a time: its sheets go to the
// processors there are.
wb::Result<wb::Workbook> openOnAllProcessors(const std::string& path) {
  // Worked out once per process; hardware_concurrency may answer 0, so the max keeps at least one
  // processor.
  static const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  return wb::openWorkbook(path, wb::ReadOptions{processors});
}

}  // namespace

// An empty reader falls back to reading with one thread per processor.
WorkbookReads::WorkbookReads(WorkbookReader reader, EventLoop* events)
    : reader_(reader ? std::move(reader) : WorkbookReader(&openOnAllProcessors)), events_(events) {}

wb::Result<wb::Workbook> WorkbookReads::read(const std::string& path) {
  // Without an event loop there is nothing to yield to: the read runs here and any read ahead is
  // ignored.
  if (!events_) return reader_(path);
  std::shared_ptr<BackgroundRead> read;
  // Moving ahead_ out clears it, so a read ahead serves at most one open; its file stamp is
  // compared only after it has finished.
  if (ahead_ && ahead_->path() == path) {
    read = std::move(ahead_);
    waitFor(*read);
    // Changed since it was read (or not to be looked at): read it again,
    // as reading it only now would have.
    if (!read->stamp().matches(stampOf(path))) read.reset();
  }
  if (!read) read = BackgroundRead::start(reader_, path);
  // start may return nothing when no thread can be had.
  if (!read) return reader_(path);  // no thread to be had: here, as before
  waitFor(*read);
  return read->take();
}

std::shared_ptr<const wb::Workbook> WorkbookReads::keep(wb::Workbook book) {
  // Without an event loop the workbook is deleted on whichever thread drops the last reference.
  if (!events_) return std::make_shared<const wb::Workbook>(std::move(book));
  // The deleter hands the delete to freeOnWorker, so the window's thread does not spend time
  // freeing a large workbook.
  return std::shared_ptr<const wb::Workbook>(new wb::Workbook(std::move(book)),
                                             [](const wb::Workbook* b) { freeOnWorker([b] { delete b; }); });
}

void WorkbookReads::readAhead(const std::string& path) {
  if (!events_) return;
  // An empty path cancels the read ahead by dropping it.
  if (path.empty()) {
    ahead_.reset();
    return;
  }
  // A read of the same file is kept, and so is an unfinished read of another file (wait of 0 ms
  // answers false); only a finished read of another file is replaced.
  if (ahead_ && (ahead_->path() == path || !ahead_->wait(std::chrono::milliseconds(0)))) return;
  ahead_ = BackgroundRead::start(reader_, path);
}

void WorkbookReads::waitFor(BackgroundRead& read) {
  // A brief wait first, so a quick read never yields; after that it waits in 5 ms steps and yields
  // between them, and the yield may throw ProgramEnding.
  if (read.waitBriefly()) return;
  while (!read.wait(std::chrono::milliseconds(5))) events_->yield();
}

namespace {

class CellRange : public Range {
 public:
  CellRange(uint32_t row, uint32_t col) : row_(row), col_(col) {}
  QString address() override { return q(wb::cellAddress(row_, col_, true)); }
  void copy() override { throw Failure(QStringLiteral("Copying cells is not supported by this component")); }
  void select() override {}

 private:
  uint32_t row_, col_;
};

class BuiltinComment : public Comment {
 public:
  BuiltinComment(std::shared_ptr<const wb::Workbook> book, const wb::Comment* c) : book_(std::move(book)), c_(c) {}
  QString text() override { return q(c_->text); }
  // The range is built fresh from the comment's own row and column.
  std::shared_ptr<Range> parent() override { return std::make_shared<CellRange>(c_->row, c_->col); }

 private:
  std::shared_ptr<const wb::Workbook> book_;  // keeps c_ alive
  const wb::Comment* c_;
};

class BuiltinComments : public Comments {
 public:
  BuiltinComments(std::shared_ptr<const wb::Workbook> book, const wb::Sheet* s) : book_(std::move(book)), s_(s) {}
  int count() override { return static_cast<int>(s_->comments.size()); }
  std::shared_ptr<Comment> item(int i) override {
    if (i < 1 || i > count()) throw indexFailure();
    // Number 1 is comments[0]: i = 3 takes comments[2].
    return std::make_shared<BuiltinComment>(book_, &s_->comments[static_cast<size_t>(i - 1)]);
  }

 private:
  std::shared_ptr<const wb::Workbook> book_;
  const wb::Sheet* s_;
};

class BuiltinWorksheet : public Worksheet {
 public:
  BuiltinWorksheet(std::shared_ptr<const wb::Workbook> book, const wb::Sheet* s) : book_(std::move(book)), s_(s) {}
  QString name() override { return q(s_->name); }
  // A sheet whose comments could not be read (its part is damaged, say)
  // has a collection that cannot be read, as a workbook that cannot be
  // read fails to open: the reader's sentence names the file, the sheet
  // and the part.
  std::shared_ptr<Comments> comments() override {
    // The sheet's read error becomes failure 1004 carrying the reader's message.
    if (s_->error) throw Failure(q(s_->error->message), 1004);
    return std::make_shared<BuiltinComments>(book_, s_);
  }
  std::shared_ptr<Range> usedRange() override {
    throw Failure(QStringLiteral("This component does not give the used range of a workbook it has read"));
  }
  std::shared_ptr<Range> range(const QString&) override {
    throw Failure(QStringLiteral("This component does not give ranges of a workbook it has read"));
  }
  void paste() override { throw Failure(QStringLiteral("A workbook that was read cannot be pasted into")); }

 private:
  std::shared_ptr<const wb::Workbook> book_;
  const wb::Sheet* s_;
};

class BuiltinWorksheets : public Worksheets {
 public:
  explicit BuiltinWorksheets(std::shared_ptr<const wb::Workbook> book) : book_(std::move(book)) {}
  int count() override { return static_cast<int>(book_->sheets.size()); }
  std::shared_ptr<Worksheet> item(int i) override {
    if (i < 1 || i > count()) throw indexFailure();
    // Each call makes a new wrapper pointing into the shared book's sheet vector.
    return std::make_shared<BuiltinWorksheet>(book_, &book_->sheets[static_cast<size_t>(i - 1)]);
  }

 private:
  std::shared_ptr<const wb::Workbook> book_;
};

class ReadWorkbook : public Workbook {
 public:
  explicit ReadWorkbook(std::shared_ptr<const wb::Workbook> book) : book_(std::move(book)) {}
  QString name() override { return q(book_->fileName); }
  std::shared_ptr<Worksheets> worksheets() override { return std::make_shared<BuiltinWorksheets>(book_); }
  std::shared_ptr<Worksheet> activeSheet() override {
    // The active sheet is always the first one; a book with no sheets throws instead.
    if (book_->sheets.empty()) throw Failure(QStringLiteral("The workbook has no worksheet"));
    return std::make_shared<BuiltinWorksheet>(book_, &book_->sheets.front());
  }

 private:
  std::shared_ptr<const wb::Workbook> book_;
};

}  // namespace

std::shared_ptr<Workbook> makeReadWorkbook(std::shared_ptr<const wb::Workbook> book) {
  return std::make_shared<ReadWorkbook>(std::move(book));
}

}  // namespace qng::automation
