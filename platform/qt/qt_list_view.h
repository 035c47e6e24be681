// The report-mode list behind ListView1 and ListView2. Rows live in a plain
// sequence inside our own table model rather than one widget item per cell, and
// the view is a table whose rows all have one fixed height, so it keeps
// nothing per row: a list of a million comments stays cheap to fill, to
// paint and to scroll.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QTableView>
#include <deque>
#include <functional>
#include <memory>

#include "platform/controls.h"

class QHeaderView;

namespace qng {

class RowModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // The results list has one sub-item per row; a second one and more are
  // kept aside, so a row costs its two texts and little else.
  struct Row {
    QString text;
    QString sub;
    std::unique_ptr<QStringList> more;  // sub-items 2 and on
    bool checked = true;
  };

  explicit RowModel(bool checkable, QObject* parent = nullptr) : QAbstractTableModel(parent), checkable_(checkable) {}

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  bool checkable() const { return checkable_; }
  // Shown as the hover hint over every cell, so rows do not hide the list's own hint.
  void setHint(const QString& hint) { hint_ = hint; }
  // Appended rows reach the views together on the next pass of the event
  // loop instead of one by one: a run that appends a row per comment then
  // pays for one insertion per yield. rowCount() counts only the rows the
  // views were told of; size() counts them all.
  void setBatchedAppends(bool on);
  // Tells the views of the rows appended since the last time.
  void flush();

  // 0-based access for the adaptor below.
  void addColumn(const QString& header);
  const QStringList& headers() const { return headers_; }
  int size() const { return static_cast<int>(rows_.size()); }
  int addRow(const QString& text);
  const Row& row(int r) const { return rows_[static_cast<size_t>(r)]; }
  const QString& subItem(int r, int k) const;  // k from 1; empty when never set
  void setText(int r, const QString& text);
  void setSubItem(int r, int k, const QString& text);  // k from 1
  void setChecked(int r, bool on);
  void removeRow(int r);
  void clear();

 private:
  bool shown(int r) const { return r < shown_; }
  bool checkable_;
  bool batched_ = false;
  bool flushQueued_ = false;
  int shown_ = 0;
  QString hint_;
  QStringList headers_;
  // In blocks rather than one array: five million rows grow the list block
  // by block, without copying every row each time it doubles, and without
  // the doubled array's empty half.
  std::deque<Row> rows_;
};

// The view: a table in details mode, its column headers on top and no row
// headers. Other parts of the window hook its mouse, key and drop events
// through the callbacks.
class ListReportView : public QTableView {
  Q_OBJECT
 public:
  explicit ListReportView(QWidget* parent = nullptr);
  void setModel(QAbstractItemModel* model) override;

  // The column headers.
  QHeaderView* header() const { return horizontalHeader(); }
  // Every row has the height of the font's line, never measured row by row.
  bool uniformRowHeights() const;

  // Whether the mouse's part in the selection belongs to gestures handled
  // outside the view (the input list's). By default it is the view's own: a
  // press selects the row under it (on the selected row, at the release),
  // each move with a button held selects the row under the pointer, makes
  // it current and scrolls near the edges, and a click on the empty area
  // clears the selection. With this set, only a press on a row selects: that
  // row, at once. Moves with a button held, releases, double clicks and
  // presses on the empty area leave the selection and the current row to
  // the gestures.
  void setGesturesOwnSelection(bool on) { gesturesOwnSelection_ = on; }

  std::function<void()> onMouseDown, onMouseUp, onDoubleClick;
  std::function<void(const QPoint&)> onMouseMove;
  std::function<void(int)> onKeyDown;
  // Drops of files from the file manager: whether to accept, then the paths
  // in order with the bytes of each name as the drag carried it.
  std::function<bool(bool hasFileList)> onDragOver;
  std::function<void(const QStringList& paths, const QList<QByteArray>& names)> onDrop;

 protected:
  void doItemsLayout() override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
  void reset() override;
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event = nullptr) const override;
  void changeEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  void fitRowHeight();
  // Rows appended out of sight change only the scroll bar: the rows on show
  // need no new paint, which with long texts costs milliseconds. The next
  // layout leaves them as painted unless something else changed too.
  bool quietLayout_ = false, fullLayout_ = false;
  bool gesturesOwnSelection_ = false;
  bool acceptsDrag(const class QMimeData* mime) const;
};

// The local file paths a drag carries, in order; empty when it carries
// anything else.
QStringList localFilePaths(const class QMimeData* mime);
// The same files' names as bytes, in the same order. A name that is not
// valid UTF-8 comes as a path with replacement characters, which names no
// file; its bytes here are the ones the file manager sent.
QList<QByteArray> localFileNames(const class QMimeData* mime);

// ListView over the model and view above; rows and columns count from 1.
// Reads go straight to the model's rows: no model indexes, no variants.
class QtListView : public ListView {
 public:
  QtListView(RowModel& model, ListReportView& view) : model_(model), view_(view) {}

  int columnCount() const override;
  QString columnHeader(int column) const override;
  void addColumn(const QString& header) override;
  void setColumnWidth(int column, int twips) override;

  int rowCount() const override;
  int addRow(const QString& text) override;
  QString text(int row) const override;
  void setText(int row, const QString& text) override;
  QString subItem(int row, int index) const override;
  void setSubItem(int row, int index, const QString& text) override;
  bool checked(int row) const override;
  void setChecked(int row, bool on) override;
  void removeRow(int row) override;
  void clear() override;
  QStringView cell(int row, int column) const override {
    const int r = rowIndex(row);
    const RowModel::Row& cells = model_.row(r);
    return column == 1 ? cells.text : column == 2 ? cells.sub : model_.subItem(r, column - 1);
  }

  int selectedRow() const override;
  void setSelectedRow(int row) override;
  void ensureVisible(int row) override;

 private:
  int rowIndex(int row) const {  // throws outside 1..rowCount
    if (row < 1 || row > model_.size()) throwOutOfBounds();
    return row - 1;
  }
  [[noreturn]] static void throwOutOfBounds();
  RowModel& model_;
  ListReportView& view_;
};

}  // namespace qng
