// The report-mode list behind ListView1 and ListView2. Rows live in a plain
// vector inside our own table model rather than one widget item per cell, so
// a list of a million comments stays cheap to fill and to scroll.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QTreeView>
#include <functional>
#include <vector>

#include "platform/controls.h"

namespace qng {

class RowModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  struct Row {
    QString text;
    QStringList subItems;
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

  // 0-based access for the adaptor below.
  void addColumn(const QString& header);
  const QStringList& headers() const { return headers_; }
  int addRow(const QString& text);
  const Row& row(int r) const { return rows_[static_cast<size_t>(r)]; }
  void setText(int r, const QString& text);
  void setSubItem(int r, int k, const QString& text);  // k from 1
  void setChecked(int r, bool on);
  void removeRow(int r);
  void clear();

 private:
  bool checkable_;
  QString hint_;
  QStringList headers_;
  std::vector<Row> rows_;
};

// The view: a flat tree in details mode. Other parts of the window hook its
// mouse, key and drop events through the callbacks.
class ListTreeView : public QTreeView {
  Q_OBJECT
 public:
  explicit ListTreeView(QWidget* parent = nullptr);

  std::function<void()> onMouseDown, onMouseUp, onDoubleClick;
  std::function<void(const QPoint&)> onMouseMove;
  std::function<void(int)> onKeyDown;
  // Drops of files from the file manager: whether to accept, then the paths in order.
  std::function<bool(bool hasFileList)> onDragOver;
  std::function<void(const QStringList&)> onDrop;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  bool acceptsDrag(const class QMimeData* mime) const;
};

// The local file paths a drag carries, in order; empty when it carries
// anything else.
QStringList localFilePaths(const class QMimeData* mime);

// ListView over the model and view above; rows and columns count from 1.
class QtListView : public ListView {
 public:
  QtListView(RowModel& model, ListTreeView& view) : model_(model), view_(view) {}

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

  int selectedRow() const override;
  void setSelectedRow(int row) override;
  void ensureVisible(int row) override;

 private:
  int rowIndex(int row) const;  // throws outside 1..rowCount
  RowModel& model_;
  ListTreeView& view_;
};

}  // namespace qng
