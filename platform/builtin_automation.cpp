#include "builtin_automation.h"

#include <QFile>
#include <vector>

#include "failure.h"
#include "workbook/workbook.h"

namespace qng::automation {
namespace {

QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

Failure indexFailure() { return Failure(QStringLiteral("Subscript out of range"), 9); }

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
  std::shared_ptr<Comments> comments() override { return std::make_shared<BuiltinComments>(book_, s_); }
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
    if (book_->sheets.empty()) throw Failure(QStringLiteral("The workbook has no worksheet"));
    return std::make_shared<BuiltinWorksheet>(book_, &book_->sheets.front());
  }

 private:
  std::shared_ptr<const wb::Workbook> book_;
};

class BuiltinWorkbooks : public Workbooks {
 public:
  int count() override { return static_cast<int>(open_.size()); }
  std::shared_ptr<Workbook> item(int i) override {
    if (i < 1 || i > count()) throw indexFailure();
    return open_[static_cast<size_t>(i - 1)];
  }
  std::shared_ptr<Workbook> open(const QString& path) override {
    auto r = wb::openWorkbook(QFile::encodeName(path).toStdString());
    if (!r) throw Failure(q(r.error().message), 1004);
    auto book = std::make_shared<ReadWorkbook>(std::make_shared<const wb::Workbook>(std::move(r.value())));
    open_.push_back(book);
    return book;
  }
  std::shared_ptr<Workbook> openText(const QString&, int, const QString&) override {
    throw Failure(QStringLiteral("Opening delimited text is not supported by this component"));
  }
  std::shared_ptr<Workbook> add() override {
    throw Failure(QStringLiteral("Adding a workbook is not supported by this component"));
  }
  std::shared_ptr<Workbook> last() { return open_.empty() ? nullptr : open_.back(); }
  void closeAll() { open_.clear(); }

 private:
  std::vector<std::shared_ptr<Workbook>> open_;
};

class BuiltinApplication : public Application {
 public:
  explicit BuiltinApplication(BuiltinServices s) : services_(s), books_(std::make_shared<BuiltinWorkbooks>()) {}
  QString defaultValue() override { return QStringLiteral("Quillet Note Gleaner Kit spreadsheet component"); }
  std::shared_ptr<Workbooks> workbooks() override { check(); return books_; }
  std::shared_ptr<Workbook> activeWorkbook() override {
    check();
    auto b = books_->last();
    if (!b) throw Failure(QStringLiteral("There is no active workbook"), 91);
    return b;
  }
  bool displayAlerts() override { check(); return alerts_; }
  void setDisplayAlerts(bool on) override { check(); alerts_ = on; }
  void setVisible(bool) override {
    check();
    throw Failure(QStringLiteral("Showing a workbook is not supported by this component"));
  }
  void quit() override {
    books_->closeAll();
    quit_ = true;
  }

 private:
  void check() const {
    if (quit_) throw Failure(QStringLiteral("The spreadsheet component has already quit"), 462);
  }
  BuiltinServices services_;
  std::shared_ptr<BuiltinWorkbooks> books_;
  bool alerts_ = true;
  bool quit_ = false;
};

}  // namespace

std::shared_ptr<Application> BuiltinFactory::create() { return std::make_shared<BuiltinApplication>(services_); }

std::shared_ptr<Application> BuiltinFactory::attach() {
  throw Failure(QStringLiteral("No spreadsheet application is running to attach to"), 429);
}

}  // namespace qng::automation
