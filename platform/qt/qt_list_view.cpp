#include "qt_list_view.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QUrl>
#include <algorithm>

#include "platform/failure.h"

namespace qng {

// ---- model -----------------------------------------------------------------

int RowModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

int RowModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant RowModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= shown_) return {};
  const Row& r = rows_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole: return index.column() == 0 ? r.text : subItem(index.row(), index.column());
    case Qt::CheckStateRole:
      if (checkable_ && index.column() == 0) return r.checked ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::ToolTipRole: return hint_.isEmpty() ? QVariant() : QVariant(hint_);
    default: return {};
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

void RowModel::setBatchedAppends(bool on) {
  if (!on) flush();
  batched_ = on;
}

void RowModel::flush() {
  flushQueued_ = false;
  const int n = size();
  if (shown_ >= n) return;
  beginInsertRows({}, shown_, n - 1);
  shown_ = n;
  endInsertRows();
}

void RowModel::addColumn(const QString& header) {
  flush();
  const int c = static_cast<int>(headers_.size());
  beginInsertColumns({}, c, c);
  headers_ << header;
  endInsertColumns();
}

int RowModel::addRow(const QString& text) {
  const int r = size();
  if (!batched_) {
    beginInsertRows({}, r, r);
    rows_.push_back(Row{text, {}, {}, true});
    shown_ = r + 1;
    endInsertRows();
    return r;
  }
  rows_.push_back(Row{text, {}, {}, true});
  if (!flushQueued_) {
    flushQueued_ = true;
    QMetaObject::invokeMethod(this, &RowModel::flush, Qt::QueuedConnection);
  }
  return r;
}

const QString& RowModel::subItem(int r, int k) const {
  static const QString kNone;
  const Row& row = rows_[static_cast<size_t>(r)];
  if (k == 1) return row.sub;
  if (k < 2 || !row.more || k - 2 >= row.more->size()) return kNone;
  return row.more->at(k - 2);
}

void RowModel::setText(int r, const QString& text) {
  rows_[static_cast<size_t>(r)].text = text;
  if (shown(r)) emit dataChanged(index(r, 0), index(r, 0), {Qt::DisplayRole});
}

void RowModel::setSubItem(int r, int k, const QString& text) {
  Row& row = rows_[static_cast<size_t>(r)];
  if (k == 1) {
    row.sub = text;
  } else {
    if (!row.more) row.more = std::make_unique<QStringList>();
    while (row.more->size() < k - 1) *row.more << QString();
    (*row.more)[k - 2] = text;
  }
  if (shown(r) && k < columnCount()) emit dataChanged(index(r, k), index(r, k), {Qt::DisplayRole});
}

void RowModel::setChecked(int r, bool on) {
  rows_[static_cast<size_t>(r)].checked = on;
  if (shown(r) && checkable_ && columnCount() > 0) emit dataChanged(index(r, 0), index(r, 0), {Qt::CheckStateRole});
}

void RowModel::removeRow(int r) {
  flush();
  beginRemoveRows({}, r, r);
  rows_.erase(rows_.begin() + r);
  shown_ = size();
  endRemoveRows();
}

void RowModel::clear() {
  beginResetModel();
  rows_.clear();
  rows_.shrink_to_fit();
  shown_ = 0;
  endResetModel();
}

// ---- cells -----------------------------------------------------------------

namespace {

// A cell shows the start of its text, cut with an ellipsis where the text is
// wider than the cell. A note may run to millions of characters: laying all
// of them out to find where the cell ends would take seconds on every
// repaint, so the style is handed only as much of the text as could fill
// the cell. No character is narrower than half a pixel except marks and
// other zero-width characters, so two UTF-16 units per pixel (and a margin)
// always reach past the cell's edge; what is cut off ends in an ellipsis,
// which the style then moves to where the cell ends.
constexpr qsizetype kUnitsPerPixel = 2;
constexpr qsizetype kUnitsMargin = 64;
// The widest a cell's text is measured, for a column fitted to its widest
// text: far wider than any screen.
constexpr qsizetype kMeasuredUnits = 8192;

QString startOf(const QString& text, qsizetype units) {
  if (text.size() <= units) return text;
  qsizetype n = units;
  // Never cut a character in two, nor a mark off its base.
  while (n > 0 && (text.at(n).isLowSurrogate() || text.at(n).isMark())) --n;
  return text.left(n) + QChar(0x2026);
}

class CellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Nothing of a cell, however long its text, reaches into the next column.
    painter->save();
    painter->setClipRect(option.rect, Qt::IntersectClip);
    QStyledItemDelegate::paint(painter, option, index);
    painter->restore();
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // A size is asked without a cell to fill; a paint gives the cell.
    const qsizetype width = option->rect.isValid() ? option->rect.width() : 0;
    const qsizetype units =
        width > 0 ? std::min(width * kUnitsPerPixel + kUnitsMargin, kMeasuredUnits) : kMeasuredUnits;
    if (option->text.size() > units) option->text = startOf(option->text, units);
  }
};

}  // namespace

// ---- view ------------------------------------------------------------------

ListReportView::ListReportView(QWidget* parent) : QTableView(parent) {
  setShowGrid(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setTabKeyNavigation(false);  // Tab leaves the list, as in the window's other lists
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setItemDelegate(new CellDelegate(this));
  setTextElideMode(Qt::ElideRight);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QHeaderView* columns = horizontalHeader();
  columns->setStretchLastSection(false);
  columns->setSectionsMovable(false);
  columns->setHighlightSections(false);
  columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  QHeaderView* rows = verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  fitRowHeight();
  setMouseTracking(true);
}

bool ListReportView::uniformRowHeights() const { return verticalHeader()->sectionResizeMode(0) == QHeaderView::Fixed; }

void ListReportView::fitRowHeight() {
  QStyle* s = style();
  const int line = std::max(fontMetrics().height(), s->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this));
  const int height = line + 2 * (s->pixelMetric(QStyle::PM_FocusFrameVMargin, nullptr, this) + 1);
  verticalHeader()->setMinimumSectionSize(height);
  verticalHeader()->setDefaultSectionSize(height);
}

void ListReportView::setModel(QAbstractItemModel* model) {
  fullLayout_ = true;
  QTableView::setModel(model);
  if (model) connect(model, &QAbstractItemModel::layoutChanged, this, [this] { fullLayout_ = true; });
}

void ListReportView::rowsInserted(const QModelIndex& parent, int start, int end) {
  QTableView::rowsInserted(parent, start, end);
  // The last row place on show, from the fixed row height: asking the
  // header instead would make it count every row after each insertion.
  const int rowHeight = verticalHeader()->defaultSectionSize();
  const int lastShown = (verticalHeader()->offset() + viewport()->height() - 1) / std::max(1, rowHeight);
  const bool appended = !parent.isValid() && start == model()->rowCount() - (end - start + 1);
  if (appended && start > lastShown) quietLayout_ = true;
  else fullLayout_ = true;
}

void ListReportView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
  fullLayout_ = true;
  QTableView::rowsAboutToBeRemoved(parent, start, end);
}

void ListReportView::reset() {
  fullLayout_ = true;
  QTableView::reset();
}

void ListReportView::doItemsLayout() {
  const bool quiet = quietLayout_ && !fullLayout_;
  quietLayout_ = fullLayout_ = false;
  if (quiet) updateGeometries();
  else QTableView::doItemsLayout();
}

void ListReportView::changeEvent(QEvent* e) {
  QTableView::changeEvent(e);
  if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) fitRowHeight();
}

void ListReportView::mousePressEvent(QMouseEvent* e) {
  QTableView::mousePressEvent(e);
  if (onMouseDown) onMouseDown();
}

void ListReportView::mouseReleaseEvent(QMouseEvent* e) {
  QTableView::mouseReleaseEvent(e);
  if (onMouseUp) onMouseUp();
}

QItemSelectionModel::SelectionFlags ListReportView::selectionCommand(const QModelIndex& index,
                                                                     const QEvent* event) const {
  if (!gesturesOwnSelection_ || !event) return QTableView::selectionCommand(index, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      return index.isValid() ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                             : QItemSelectionModel::NoUpdate;
    case QEvent::MouseButtonRelease:  // the release after a press on the empty area would clear
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: return QItemSelectionModel::NoUpdate;
    default:  // the keys
      return QTableView::selectionCommand(index, event);
  }
}

void ListReportView::mouseMoveEvent(QMouseEvent* e) {
  // With a button held the view would also make the row under the pointer
  // the current one and scroll by itself near the edges.
  if (!gesturesOwnSelection_ || e->buttons() == Qt::NoButton) QTableView::mouseMoveEvent(e);
  if (onMouseMove) onMouseMove(e->position().toPoint());
}

void ListReportView::mouseDoubleClickEvent(QMouseEvent* e) {
  QTableView::mouseDoubleClickEvent(e);
  if (onDoubleClick) onDoubleClick();
}

void ListReportView::keyPressEvent(QKeyEvent* e) {
  QTableView::keyPressEvent(e);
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

QList<QByteArray> localFileNames(const QMimeData* mime) {
  QList<QByteArray> names;
  if (!mime || !mime->hasUrls()) return names;
  for (const QUrl& url : mime->urls()) {
    if (!url.isLocalFile()) return {};
    // The path with its escapes kept as text gives the name in the shape
    // toLocalFile() gives it (a host as //host in front); undoing the
    // escapes byte by byte then keeps bytes that are not UTF-8.
    QUrl escaped = url;
    escaped.setPath(url.path(QUrl::FullyEncoded), QUrl::DecodedMode);
    names << QByteArray::fromPercentEncoding(escaped.toLocalFile().toUtf8());
  }
  return names;
}

bool ListReportView::acceptsDrag(const QMimeData* mime) const {
  const bool hasFileList = !localFilePaths(mime).isEmpty();
  return onDragOver ? onDragOver(hasFileList) : false;
}

void ListReportView::dragEnterEvent(QDragEnterEvent* e) {
  if (onDrop && acceptsDrag(e->mimeData())) e->acceptProposedAction();
  else QTableView::dragEnterEvent(e);
}

void ListReportView::dragMoveEvent(QDragMoveEvent* e) {
  if (onDrop && acceptsDrag(e->mimeData())) e->acceptProposedAction();
  else QTableView::dragMoveEvent(e);
}

void ListReportView::dropEvent(QDropEvent* e) {
  if (onDrop && acceptsDrag(e->mimeData())) {
    e->acceptProposedAction();
    onDrop(localFilePaths(e->mimeData()), localFileNames(e->mimeData()));
  } else {
    QTableView::dropEvent(e);
  }
}

// ---- adaptor ---------------------------------------------------------------

void QtListView::throwOutOfBounds() { throw Failure(QStringLiteral("Index out of bounds"), 35600); }

int QtListView::columnCount() const { return model_.columnCount(); }

QString QtListView::columnHeader(int column) const {
  if (column < 1 || column > model_.columnCount()) throwOutOfBounds();
  return model_.headers().at(column - 1);
}

void QtListView::addColumn(const QString& header) { model_.addColumn(header); }

void QtListView::setColumnWidth(int column, int twips) {
  if (column < 1 || column > model_.columnCount()) throwOutOfBounds();
  view_.setColumnWidth(column - 1, twips / 15);
}

int QtListView::rowCount() const { return model_.size(); }
int QtListView::addRow(const QString& text) { return model_.addRow(text) + 1; }
QString QtListView::text(int row) const { return model_.row(rowIndex(row)).text; }
void QtListView::setText(int row, const QString& text) { model_.setText(rowIndex(row), text); }

QString QtListView::subItem(int row, int index) const { return model_.subItem(rowIndex(row), index); }

void QtListView::setSubItem(int row, int index, const QString& text) {
  const int r = rowIndex(row);
  if (index < 1) throwOutOfBounds();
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
  const int r = rowIndex(row);
  model_.flush();
  view_.setCurrentIndex(model_.index(r, 0));
}

void QtListView::ensureVisible(int row) {
  const int r = rowIndex(row);
  model_.flush();
  view_.scrollTo(model_.index(r, 0));
}

}  // namespace qng
