#include "qt_list_view.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include "platform/failure.h"

namespace qng {

// ---- model -----------------------------------------------------------------

int RowModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RowModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant RowModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& r = rows_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      if (index.column() == 0) return r.text;
      return index.column() <= r.subItems.size() ? r.subItems.at(index.column() - 1) : QString();
    case Qt::CheckStateRole:
      if (checkable_ && index.column() == 0) return r.checked ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::ToolTipRole:
      return hint_.isEmpty() ? QVariant() : QVariant(hint_);
    default:
      return {};
  }
}

bool RowModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!checkable_ || role != Qt::CheckStateRole || !index.isValid() || index.column() != 0) return false;
  setChecked(index.row(), value.toInt() == Qt::Checked);
  return true;
}

QVariant RowModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < headers_.size())
    return headers_.at(section);
  return {};
}

Qt::ItemFlags RowModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index) | Qt::ItemNeverHasChildren;
  if (checkable_ && index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

void RowModel::addColumn(const QString& header) {
  const int c = static_cast<int>(headers_.size());
  beginInsertColumns({}, c, c);
  headers_ << header;
  endInsertColumns();
}

int RowModel::addRow(const QString& text) {
  const int r = static_cast<int>(rows_.size());
  beginInsertRows({}, r, r);
  rows_.push_back(Row{text, {}, true});
  endInsertRows();
  return r;
}

void RowModel::setText(int r, const QString& text) {
  rows_[static_cast<size_t>(r)].text = text;
  emit dataChanged(index(r, 0), index(r, 0), {Qt::DisplayRole});
}

void RowModel::setSubItem(int r, int k, const QString& text) {
  QStringList& subs = rows_[static_cast<size_t>(r)].subItems;
  while (subs.size() < k) subs << QString();
  subs[k - 1] = text;
  if (k < columnCount()) emit dataChanged(index(r, k), index(r, k), {Qt::DisplayRole});
}

void RowModel::setChecked(int r, bool on) {
  rows_[static_cast<size_t>(r)].checked = on;
  if (checkable_ && columnCount() > 0) emit dataChanged(index(r, 0), index(r, 0), {Qt::CheckStateRole});
}

void RowModel::removeRow(int r) {
  beginRemoveRows({}, r, r);
  rows_.erase(rows_.begin() + r);
  endRemoveRows();
}

void RowModel::clear() {
  beginResetModel();
  rows_.clear();
  rows_.shrink_to_fit();
  endResetModel();
}

// ---- view ------------------------------------------------------------------

ListTreeView::ListTreeView(QWidget* parent) : QTreeView(parent) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  // Every row has the same height, so the view never measures rows one by one.
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTextElideMode(Qt::ElideNone);
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setMouseTracking(true);
}

void ListTreeView::mousePressEvent(QMouseEvent* e) {
  QTreeView::mousePressEvent(e);
  if (onMouseDown) onMouseDown();
}

void ListTreeView::mouseReleaseEvent(QMouseEvent* e) {
  QTreeView::mouseReleaseEvent(e);
  if (onMouseUp) onMouseUp();
}

void ListTreeView::mouseMoveEvent(QMouseEvent* e) {
  QTreeView::mouseMoveEvent(e);
  if (onMouseMove) onMouseMove(e->position().toPoint());
}

void ListTreeView::mouseDoubleClickEvent(QMouseEvent* e) {
  QTreeView::mouseDoubleClickEvent(e);
  if (onDoubleClick) onDoubleClick();
}

void ListTreeView::keyPressEvent(QKeyEvent* e) {
  QTreeView::keyPressEvent(e);
  if (!onKeyDown) return;
  // The gestures speak the classic virtual-key codes; letters and digits
  // already coincide with Qt's key values.
  switch (e->key()) {
    case Qt::Key_Delete: onKeyDown(46); break;
    case Qt::Key_Backspace: onKeyDown(8); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: onKeyDown(13); break;
    case Qt::Key_Escape: onKeyDown(27); break;
    default: onKeyDown(e->key()); break;
  }
}

QStringList localFilePaths(const QMimeData* mime) {
  QStringList paths;
  if (!mime || !mime->hasUrls()) return paths;
  for (const QUrl& url : mime->urls()) {
    if (!url.isLocalFile()) return {};
    paths << url.toLocalFile();
  }
  return paths;
}

bool ListTreeView::acceptsDrag(const QMimeData* mime) const {
  const bool hasFileList = !localFilePaths(mime).isEmpty();
  return onDragOver ? onDragOver(hasFileList) : false;
}

void ListTreeView::dragEnterEvent(QDragEnterEvent* e) {
  if (onDrop && acceptsDrag(e->mimeData())) e->acceptProposedAction();
  else QTreeView::dragEnterEvent(e);
}

void ListTreeView::dragMoveEvent(QDragMoveEvent* e) {
  if (onDrop && acceptsDrag(e->mimeData())) e->acceptProposedAction();
  else QTreeView::dragMoveEvent(e);
}

void ListTreeView::dropEvent(QDropEvent* e) {
  if (onDrop && acceptsDrag(e->mimeData())) {
    e->acceptProposedAction();
    onDrop(localFilePaths(e->mimeData()));
  } else {
    QTreeView::dropEvent(e);
  }
}

// ---- adaptor ---------------------------------------------------------------

namespace {
Failure outOfBounds() { return Failure(QStringLiteral("Index out of bounds"), 35600); }
}  // namespace

int QtListView::rowIndex(int row) const {
  if (row < 1 || row > model_.rowCount()) throw outOfBounds();
  return row - 1;
}

int QtListView::columnCount() const { return model_.columnCount(); }

QString QtListView::columnHeader(int column) const {
  if (column < 1 || column > model_.columnCount()) throw outOfBounds();
  return model_.headers().at(column - 1);
}

void QtListView::addColumn(const QString& header) { model_.addColumn(header); }

void QtListView::setColumnWidth(int column, int twips) {
  if (column < 1 || column > model_.columnCount()) throw outOfBounds();
  view_.setColumnWidth(column - 1, twips / 15);
}

int QtListView::rowCount() const { return model_.rowCount(); }
int QtListView::addRow(const QString& text) { return model_.addRow(text) + 1; }
QString QtListView::text(int row) const { return model_.row(rowIndex(row)).text; }
void QtListView::setText(int row, const QString& text) { model_.setText(rowIndex(row), text); }

QString QtListView::subItem(int row, int index) const {
  const auto& subs = model_.row(rowIndex(row)).subItems;
  return index >= 1 && index <= subs.size() ? subs.at(index - 1) : QString();
}

void QtListView::setSubItem(int row, int index, const QString& text) {
  const int r = rowIndex(row);
  if (index < 1) throw outOfBounds();
  model_.setSubItem(r, index, text);
}

bool QtListView::checked(int row) const { return model_.row(rowIndex(row)).checked; }
void QtListView::setChecked(int row, bool on) { model_.setChecked(rowIndex(row), on); }
void QtListView::removeRow(int row) { model_.removeRow(rowIndex(row)); }
void QtListView::clear() { model_.clear(); }

int QtListView::selectedRow() const {
  const QModelIndex current = view_.currentIndex();
  if (!current.isValid() || !view_.selectionModel()->isRowSelected(current.row(), {})) return 0;
  return current.row() + 1;
}

void QtListView::setSelectedRow(int row) {
  if (row == 0) {
    view_.clearSelection();
    view_.setCurrentIndex({});
    return;
  }
  view_.setCurrentIndex(model_.index(rowIndex(row), 0));
}

void QtListView::ensureVisible(int row) { view_.scrollTo(model_.index(rowIndex(row), 0)); }

}  // namespace qng
