// The window's named controls as the logic sees them. Form1 hands the real
// widgets through these; tests hand fakes. Rows, columns and sub-items are
// numbered from 1, as the procedures count them. Reading or writing a row or
// column that does not exist throws a Failure ("Index out of bounds").
#pragma once

#include <QString>

namespace qng {

// A list in report (details) view.
class ListView {
 public:
  virtual ~ListView() = default;

  virtual int columnCount() const = 0;
  virtual QString columnHeader(int column) const = 0;
  virtual void addColumn(const QString& header) = 0;
  virtual void setColumnWidth(int column, int twips) = 0;

  virtual int rowCount() const = 0;
  // Appends a row at the end; returns its number.
  virtual int addRow(const QString& text) = 0;
  virtual QString text(int row) const = 0;
  virtual void setText(int row, const QString& text) = 0;
  virtual QString subItem(int row, int index) const = 0;
  virtual void setSubItem(int row, int index, const QString& text) = 0;
  // Rows start ticked; a user may untick rows to leave them out of exports.
  virtual bool checked(int row) const = 0;
  virtual void setChecked(int row, bool on) = 0;
  virtual void removeRow(int row) = 0;
  virtual void clear() = 0;

  // A cell by column: column 1 is the row's text, column k + 1 its
  // sub-item k. The same as reading text() or subItem(), failing as they
  // do, but without a copy for a list that keeps its texts: exports that
  // read a million rows read through this. The view is good until the next
  // call or the next change to the list.
  virtual QStringView cell(int row, int column) const {
    lastCell_ = column == 1 ? text(row) : subItem(row, column - 1);
    return lastCell_;
  }

  // The selected row's number, 0 when none.
  virtual int selectedRow() const = 0;
  virtual void setSelectedRow(int row) = 0;
  virtual void ensureVisible(int row) = 0;

 private:
  mutable QString lastCell_;
};

// The progress bar whose text doubles as the status line.
class ProgressBar {
 public:
  virtual ~ProgressBar() = default;
  virtual double value() const = 0;
  virtual void setValue(double v) = 0;  // 0 to 100; above 100 shows full
  virtual QString text() const = 0;
  virtual void setText(const QString& t) = 0;
};

class CheckBox {
 public:
  virtual ~CheckBox() = default;
  virtual int value() const = 0;  // 0 unticked, 1 ticked
  virtual void setValue(int v) = 0;
};

// Window pointer values.
enum Pointer : int { kPointerDefault = 0, kPointerArrow = 1, kPointerHourglass = 11, kPointerCustom = 99 };

// The main window itself: its pointer (which also carries the busy state)
// and an immediate repaint.
class Window {
 public:
  virtual ~Window() = default;
  virtual int pointer() const = 0;
  virtual void setPointer(int value) = 0;
  bool busy() const { return pointer() == kPointerHourglass; }
  virtual void repaint() = 0;
};

}  // namespace qng
