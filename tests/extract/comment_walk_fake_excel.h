// A scripted spreadsheet component for the comment walk and the extraction
// run: workbooks by path, each with sheets and comments, and failures on
// demand. It counts the instances it makes, quits, and those still alive.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "platform/automation.h"
#include "platform/failure.h"

namespace qng::testing {

// The address is handed back unchanged by the Range that Comment::parent makes, so it is compared
// as a string, not parsed.
struct FakeNote {
  QString address;  // "$B$7"
  QString text;
  bool unreadable = false;  // Text fails
};

struct FakeSheet {
  QString name;
  std::vector<FakeNote> notes;
  // Worksheet::comments throws a Failure with code 1004 carrying this text before any note is
  // reached, so one sheet's failure leaves the other sheets readable.
  QString commentsError = {};  // not empty: Comments fails with this sentence
};

struct FakeBook {
  QString name;
  std::vector<FakeSheet> sheets;
  QString openError = {};  // not empty: Workbooks.Open fails with this sentence
};

// The Application constructor raises created and alive, its destructor lowers alive, and quit
// raises quits, so alive counts the instances still held by shared pointers.
struct FakeExcelLog {
  int created = 0;
  int alive = 0;
  int quits = 0;
  QList<bool> alerts;  // every DisplayAlerts assignment
  QStringList opened;  // paths handed to Workbooks.Open
  // "open PATH" and "ahead PATH" (the hint of the workbook expected next;
  // "ahead " alone: nothing more), in the order they came
  QStringList sequence;
};

namespace fake_excel {

// Builds the Failure that every unsupported or broken call throws: the message is WHAT plus "
// cannot be read", with code 1004.
inline Failure unreadable(const QString& what) { return Failure(what + QStringLiteral(" cannot be read"), 1004); }

class Range : public automation::Range {
 public:
  explicit Range(QString a) : a_(std::move(a)) {}
  QString address() override { return a_; }
  void copy() override {}
  void select() override {}

 private:
  QString a_;
};

class Comment : public automation::Comment {
 public:
  // Keeps a reference, so the FakeNote and its vector must stay in place, with no notes added, for
  // as long as this Comment lives.
  explicit Comment(const FakeNote& n) : n_(n) {}
  QString text() override {
    if (n_.unreadable) throw unreadable(QStringLiteral("The comment's text"));
    return n_.text;
  }
  std::shared_ptr<automation::Range> parent() override { return std::make_shared<Range>(n_.address); }

 private:
  const FakeNote& n_;
};

class Comments : public automation::Comments {
 public:
  explicit Comments(const FakeSheet& s) : s_(s) {}
  int count() override { return static_cast<int>(s_.notes.size()); }
  std::shared_ptr<automation::Comment> item(int i) override {
    // Indexes are 1-based: item(1) is notes[0]; 0 or anything past count makes at() throw
    // std::out_of_range rather than a Failure.
    return std::make_shared<Comment>(s_.notes.at(static_cast<size_t>(i - 1)));
  }

 private:
  const FakeSheet& s_;
};

class Worksheet : public automation::Worksheet {
 public:
  explicit Worksheet(const FakeSheet& s) : s_(s) {}
  QString name() override { return s_.name; }
  std::shared_ptr<automation::Comments> comments() override {
    if (!s_.commentsError.isEmpty()) throw Failure(s_.commentsError, 1004);
    return std::make_shared<Comments>(s_);
  }
  // Only names and comments are scripted, so any call that asks for cell ranges fails with a
  // Failure.
  std::shared_ptr<automation::Range> usedRange() override { throw unreadable(QStringLiteral("The used range")); }
  std::shared_ptr<automation::Range> range(const QString&) override { throw unreadable(QStringLiteral("A range")); }
  void paste() override {}

 private:
  const FakeSheet& s_;
};

class Worksheets : public automation::Worksheets {
 public:
  explicit Worksheets(const FakeBook& b) : b_(b) {}
  int count() override { return static_cast<int>(b_.sheets.size()); }
  std::shared_ptr<automation::Worksheet> item(int i) override {
    return std::make_shared<Worksheet>(b_.sheets.at(static_cast<size_t>(i - 1)));
  }

 private:
  const FakeBook& b_;
};

class Workbook : public automation::Workbook {
 public:
  explicit Workbook(const FakeBook& b) : b_(b) {}
  QString name() override { return b_.name; }
  std::shared_ptr<automation::Worksheets> worksheets() override { return std::make_shared<Worksheets>(b_); }
  // Always the first sheet; a book without sheets makes at(0) throw.
  std::shared_ptr<automation::Worksheet> activeSheet() override { return std::make_shared<Worksheet>(b_.sheets.at(0)); }

 private:
  const FakeBook& b_;
};

class Workbooks : public automation::Workbooks {
 public:
  Workbooks(const QHash<QString, FakeBook>& books, FakeExcelLog& log) : books_(books), log_(log) {}
  int count() override { return static_cast<int>(open_.size()); }
  std::shared_ptr<automation::Workbook> item(int i) override {
    // Unlike the sheet and comment lists, a bad index here becomes a Failure with code 9, so tests
    // can exercise that error path.
    if (i < 1 || i > count()) throw Failure(QStringLiteral("Subscript out of range"), 9);
    return open_.at(static_cast<size_t>(i - 1));
  }
  // The path is logged in both lists before the lookup, so opens that fail are recorded as well.
  std::shared_ptr<automation::Workbook> open(const QString& path) override {
    log_.opened << path;
    log_.sequence << QStringLiteral("open ") + path;
    auto it = books_.constFind(path);
    if (it == books_.constEnd()) throw Failure(QStringLiteral("'%1' could not be found.").arg(path), 1004);
    if (!it->openError.isEmpty()) throw Failure(it->openError, 1004);
    // Every successful open appends a new Workbook, even for a path already open, so count() grows
    // with each call.
    open_.push_back(std::make_shared<Workbook>(*it));
    return open_.back();
  }
  std::shared_ptr<automation::Workbook> openText(const QString&, int, const QString&) override {
    throw unreadable(QStringLiteral("Text"));
  }
  std::shared_ptr<automation::Workbook> add() override { throw unreadable(QStringLiteral("A new workbook")); }
  void closeAll() { open_.clear(); }

 private:
  const QHash<QString, FakeBook>& books_;
  FakeExcelLog& log_;
  std::vector<std::shared_ptr<automation::Workbook>> open_;
};

class Application : public automation::Application {
 public:
  Application(const QHash<QString, FakeBook>& books, FakeExcelLog& log)
      : log_(log), books_(std::make_shared<Workbooks>(books, log)) {
    ++log_.created;
    ++log_.alive;
  }
  ~Application() override { --log_.alive; }
  QString defaultValue() override { return name; }
  std::shared_ptr<automation::Workbooks> workbooks() override { return books_; }
  // The most recently opened workbook; with none open this is item(0), which throws the code-9
  // Failure.
  std::shared_ptr<automation::Workbook> activeWorkbook() override { return books_->item(books_->count()); }
  bool displayAlerts() override { return alerts_; }
  void setDisplayAlerts(bool on) override {
    alerts_ = on;
    log_.alerts << on;
  }
  void setVisible(bool) override {}
  // Quitting empties the open list but does not end the object; alive only drops when the last
  // pointer goes.
  void quit() override {
    ++log_.quits;
    books_->closeAll();
  }

 private:
  FakeExcelLog& log_;
  std::shared_ptr<Workbooks> books_;
  // Starts true; only setDisplayAlerts writes to the log, so the initial value is never recorded.
  bool alerts_ = true;

 public:
  QString name = QStringLiteral("Fake component");
};

}  // namespace fake_excel

// The factory a FakeContext's `excel` points at.
class FakeExcel : public automation::Factory {
 public:
  std::shared_ptr<automation::Application> create() override {
    // A failed create throws code 429 before construction, so created and alive stay unchanged.
    if (createFails) throw Failure(QStringLiteral("The spreadsheet component could not be started"), 429);
    return std::make_shared<fake_excel::Application>(books, log);
  }
  // The user's own instance, when `userInstanceRunning`; it is never counted.
  std::shared_ptr<automation::Application> attach() override {
    if (!userInstanceRunning) throw Failure(QStringLiteral("No spreadsheet application is running"), 429);
    // Counted in userLog, so log.created and log.alive reflect only instances from create.
    auto app = std::make_shared<fake_excel::Application>(books, userLog);
    app->name = QStringLiteral("Microsoft Excel");
    return app;
  }

  // Only records the hint; nothing is opened or read.
  void readAhead(const QString& path) override { log.sequence << QStringLiteral("ahead ") + path; }

  // A workbook at `path` whose name is the path's last part.
  FakeBook& add(const QString& path, std::vector<FakeSheet> sheets = {}) {
    // operator[] inserts a new entry or reuses the one already at this path, whose name and sheets
    // are then replaced.
    FakeBook& b = books[path];
    // "/tmp/a/b.xlsx" gives "b.xlsx"; with no slash, lastIndexOf returns -1, so mid(0) keeps the
    // whole path.
    b.name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    b.sheets = std::move(sheets);
    return b;
  }

  // Keyed by the exact string passed to open, so a path spelled differently is reported as not
  // found.
  QHash<QString, FakeBook> books;
  FakeExcelLog log;
  FakeExcelLog userLog;  // the user's instance: attaching must not quit it
  bool createFails = false;
  bool userInstanceRunning = false;
};

}  // namespace qng::testing
