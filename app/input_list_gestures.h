// Reordering and removing rows of the input list with the mouse and the
// keyboard. Form1 forwards ListView1's events here.
#pragma once

#include <QPoint>

#include "platform/context.h"

class QAbstractItemView;

namespace qng {

class InputListGestures {
 public:
  InputListGestures(Context& ctx, QAbstractItemView* view) : ctx_(ctx), view_(view) {}

  void mouseDown();
  void itemClicked(int row);  // 1-based row under a click
  void mouseMove(const QPoint& posInViewport);
  void mouseUp();
  void keyDown(int keyCode);  // 46 is Delete
  void doubleClick();

 private:
  Context& ctx_;
  QAbstractItemView* view_;
};

}  // namespace qng
