// The spreadsheet application's object model, as the procedures call it.
// Every member may throw a Failure whose description the error report shows.
// Collections count from 1.
//
// The program's own implementation (builtin_automation.h) stands on the
// built-in workbook reader and writer; tests replace the factory.
#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <memory>
#include <span>

#include "failure.h"

namespace qng::automation {

// The rows a worksheet holds.
inline constexpr size_t kWorksheetRows = 1048576;

class Range {
 public:
  virtual ~Range() = default;
  // Absolute A1 address, "$B$7".
  virtual QString address() = 0;
  // Places the cells on the system clipboard.
  virtual void copy() = 0;
  virtual void select() = 0;
  // Puts `rows` into the cells from this range's top left cell on: each
  // row's texts into its columns from left to right, exactly as they are
  // (nothing split, nothing read as a number). A component that cannot
  // throws.
  virtual void setValues(std::span<const QStringList> rows) {
    (void)rows;
    throw Failure(QStringLiteral("Object doesn't support this property or method"), 438);
  }
};

class Comment {
 public:
  virtual ~Comment() = default;
  // Lines separated by line feeds.
  virtual QString text() = 0;
  // The commented cell.
  virtual std::shared_ptr<Range> parent() = 0;
};

class Comments {
 public:
  virtual ~Comments() = default;
  virtual int count() = 0;
  virtual std::shared_ptr<Comment> item(int index) = 0;
};

class Worksheet {
 public:
  virtual ~Worksheet() = default;
  virtual QString name() = 0;
  // Fails when the sheet's comments cannot be read.
  virtual std::shared_ptr<Comments> comments() = 0;
  virtual std::shared_ptr<Range> usedRange() = 0;
  virtual std::shared_ptr<Range> range(const QString& reference) = 0;
  // Pastes the clipboard at the active cell (A1 in a new workbook).
  virtual void paste() = 0;
};

class Worksheets {
 public:
  virtual ~Worksheets() = default;
  virtual int count() = 0;
  virtual std::shared_ptr<Worksheet> item(int index) = 0;
};

class Workbook {
 public:
  virtual ~Workbook() = default;
  virtual QString name() = 0;
  virtual std::shared_ptr<Worksheets> worksheets() = 0;
  virtual std::shared_ptr<Worksheet> activeSheet() = 0;
};

class Workbooks {
 public:
  virtual ~Workbooks() = default;
  virtual int count() = 0;
  virtual std::shared_ptr<Workbook> item(int index) = 0;
  // Opens a workbook file as the new last (and active) workbook.
  virtual std::shared_ptr<Workbook> open(const QString& path) = 0;
  // Opens a delimited text file: format code 6 with `delimiter` splits each
  // line into cells. The cells stay text.
  virtual std::shared_ptr<Workbook> openText(const QString& path, int format, const QString& delimiter) = 0;
  virtual std::shared_ptr<Workbook> add() = 0;
};

class Application {
 public:
  virtual ~Application() = default;
  // "Microsoft Excel" for a genuine instance of the original application;
  // the program's own component answers with its own name.
  virtual QString defaultValue() = 0;
  virtual std::shared_ptr<Workbooks> workbooks() = 0;
  virtual std::shared_ptr<Workbook> activeWorkbook() = 0;
  virtual bool displayAlerts() = 0;
  virtual void setDisplayAlerts(bool on) = 0;
  virtual void setVisible(bool on) = 0;
  virtual void quit() = 0;
};

class Factory {
 public:
  virtual ~Factory() = default;
  // A new, separate, invisible instance; throws when none can be created.
  virtual std::shared_ptr<Application> create() = 0;
  // The instance the user has running; throws when there is none.
  virtual std::shared_ptr<Application> attach() = 0;
  // A hint: the workbook at `path` is likely the next one a new instance
  // opens, so a component may start reading it now. An empty path: nothing
  // more is expected. Never fails; a component may ignore it.
  virtual void readAhead(const QString& path) { (void)path; }
};

}  // namespace qng::automation
