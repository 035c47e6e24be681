// Reordering and removing rows of the input list with the mouse and the
// keyboard. Form1 forwards ListView1's events here.
//
// A reorder drag starts when a row is pressed (the row becomes DraggedItem
// and the list shows the drag pointer); while the button is down, each move
// over another row exchanges the two rows' texts, so the carried text moves
// with the pointer; the release ends it. Delete or a double click removes
// the selected row unless the window is busy.
#pragma once

#include <QMetaObject>
#include <QPersistentModelIndex>
#include <QPoint>
#include <functional>

#include "platform/context.h"

namespace qng {

class ListReportView;

class InputListGestures {
 public:
  // The pointer's position on the screen, in pixels from the top-left corner.
  using CursorPosition = std::function<QPoint()>;

  // `view` shows ctx.ListView1: the gestures hit-test and set the pointer on
  // the view and read and write rows through ctx.ListView1. They listen to
  // the view's press on a row themselves (see itemClicked). The view selects
  // the pressed row at the press; every other change the mouse makes to the
  // selection is theirs.
  InputListGestures(Context& ctx, ListReportView* view);
  ~InputListGestures();
  InputListGestures(const InputListGestures&) = delete;
  InputListGestures& operator=(const InputListGestures&) = delete;

  void mouseDown();
  // A row was clicked: starts the reorder drag with the selected row. The
  // drag needs it at the press, before the moves, so the view's `pressed`
  // signal calls it; a second call at the release (`clicked`) changes
  // nothing that the release itself does not set again.
  void itemClicked(int row);  // 1-based row under the click
  void mouseMove(const QPoint& posInViewport);
  void mouseUp();
  void keyDown(int keyCode);  // 46 is Delete
  void doubleClick();

  bool DragActive() const { return dragActive_; }
  // The carried row's number, 0 for none. A row that has been removed, or a
  // list that has been cleared since, counts as none.
  int DraggedItem() const;
  // The row under the pointer during one move; none between moves.
  int TargetItem() const { return target_; }

  // The list's own pointer value: 0 default, 1 arrow, 99 the drag picture.
  int listPointer() const { return listPointer_; }
  void setCursorPosition(CursorPosition source) { cursorPosition_ = std::move(source); }

 private:
  void setListPointer(int value);
  void removeSelectedRow();

  Context& ctx_;
  ListReportView* view_;
  bool dragActive_ = false;
  // Follows its row when rows above it are removed, and becomes invalid
  // when the row itself is removed or the list cleared.
  QPersistentModelIndex dragged_;
  int target_ = 0;
  int listPointer_ = kPointerDefault;
  CursorPosition cursorPosition_;
  QMetaObject::Connection pressed_;
};

}  // namespace qng
