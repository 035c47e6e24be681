#include "input_list_gestures.h"

#include <QCursor>
#include <QPixmap>

#include "platform/qt/qt_list_view.h"

namespace qng {

namespace {

constexpr int kDeleteKey = 46;
// Screen rows above and below which an exchange scrolls the neighbour of the
// target into view; measured on the whole screen, not the list.
constexpr int kScrollUpBelowY = 305;
constexpr int kScrollDownAboveY = 364;

}  // namespace

InputListGestures::InputListGestures(Context& ctx, ListReportView* view)
    : ctx_(ctx), view_(view), cursorPosition_([] { return QCursor::pos(); }) {
  // Left to the view, a press on the selected row would leave the
  // selecting to the release, and each move of a drag would select the row
  // under the pointer and make it the current row, beside the exchanges:
  // the highlight would leave the carried row (onto a row with the same
  // text, or once the list scrolls under a still pointer), and Delete would
  // act on another row than the one shown, or on none. And the first click
  // of a double click on the empty area would clear the selection that the
  // double click is to remove.
  view_->setGesturesOwnSelection(true);
  pressed_ = QObject::connect(view_, &QAbstractItemView::pressed, view_,
                              [this](const QModelIndex& index) { itemClicked(index.row() + 1); });
}

InputListGestures::~InputListGestures() { QObject::disconnect(pressed_); }

int InputListGestures::DraggedItem() const {
  return dragged_.isValid() && dragged_.model() == view_->model() ? dragged_.row() + 1 : 0;
}

void InputListGestures::setListPointer(int value) {
  listPointer_ = value;
  QWidget* surface = view_->viewport();
  if (value == kPointerCustom) {
    // A missing or unreadable picture leaves the plain arrow; the drag
    // itself goes on as usual.
    const QPixmap picture(ctx_.programFolder + QStringLiteral("/drag.ico"));
    surface->setCursor(picture.isNull() ? QCursor(Qt::ArrowCursor) : QCursor(picture));
  } else if (value == kPointerArrow) {
    surface->setCursor(Qt::ArrowCursor);
  } else {
    surface->unsetCursor();
  }
}

void InputListGestures::mouseDown() { dragActive_ = true; }

void InputListGestures::itemClicked(int) {
  setListPointer(kPointerCustom);
  // Rows are moved by the gestures only; the view never drags them out.
  view_->setDragEnabled(false);
  const int selected = ctx_.ListView1.selectedRow();
  dragged_ = selected > 0 ? QPersistentModelIndex(view_->model()->index(selected - 1, 0)) : QPersistentModelIndex();
}

void InputListGestures::mouseMove(const QPoint& posInViewport) {
  if (!dragActive_) return;
  const QModelIndex hit = view_->indexAt(posInViewport);
  target_ = hit.isValid() ? hit.row() + 1 : 0;
  const int dragged = DraggedItem();
  ListView& list = ctx_.ListView1;
  if (target_ != 0 && dragged != 0 && list.text(target_) != list.text(dragged)) {
    const QString carried = list.text(dragged);
    list.setText(dragged, list.text(target_));
    list.setText(target_, carried);
    list.setSelectedRow(target_);
    dragged_ = QPersistentModelIndex(view_->model()->index(target_ - 1, 0));
    const int y = cursorPosition_().y();
    if (y < kScrollUpBelowY && target_ > 1) list.ensureVisible(target_ - 1);
    else if (y > kScrollDownAboveY && list.rowCount() >= target_ + 1) list.ensureVisible(target_ + 1);
  }
  target_ = 0;
}

void InputListGestures::mouseUp() {
  dragActive_ = false;
  setListPointer(kPointerArrow);
}

void InputListGestures::keyDown(int keyCode) {
  if (keyCode == kDeleteKey) removeSelectedRow();
}

void InputListGestures::doubleClick() { removeSelectedRow(); }

void InputListGestures::removeSelectedRow() {
  if (ctx_.form.busy()) return;
  ListView& list = ctx_.ListView1;
  if (list.rowCount() == 0) return;
  const int selected = list.selectedRow();
  if (selected == 0) return;
  list.removeRow(selected);
}

}  // namespace qng
