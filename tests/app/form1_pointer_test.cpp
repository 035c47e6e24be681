// Pointer feedback: mouse moves over the window's parts, idle and busy.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>

#include "app/form1.h"
#include "platform/qt/qt_controls.h"
#include "platform/qt/qt_list_view.h"
#include "tests/support/fakes.h"

namespace qng {
namespace {

// Delivered the way the platform delivers it: to the widget under the
// pointer, passed on to its parents when it does not take it.
void moveOver(QWidget* w, QPoint at = {}) {
  // A null point stands for the widget's centre, so a caller cannot ask for the exact top-left
  // corner.
  if (at.isNull()) at = QPoint(w->width() / 2, w->height() / 2);
  QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  // sendEvent is synchronous, so the window's pointer state already reflects this move when it
  // returns.
  QApplication::sendEvent(w, &move);
}

class PointerFeedback : public ::testing::Test {
 protected:
  // Only the services these tests need are given; the program folder does not exist, so no hand
  // picture is loaded and the hand state draws as the default arrow.
  PointerFeedback() {
    Form1Services s;
    s.excel = &fakes.noExcel;
    s.settings = &fakes.settings;
    s.messages = &fakes.messages;
    s.shell = &fakes.shell;
    s.programFolder = QStringLiteral("/nonexistent");
    form = std::make_unique<Form1>(s);
  }
  // The pointer state the window records, read apart from the Qt cursor shape it draws.
  int pointer() { return form->window().pointer(); }

  testing::FakeContext fakes;
  std::unique_ptr<Form1> form;
};

TEST_F(PointerFeedback, HandOverButtonsDefaultOverListsFrameAndBackground) {
  const QList<QPushButton*> buttons = {form->PushButton1, form->PushButton2, form->PushButton3,
                                       form->PushButton4, form->PushButton5, form->PushButton6,
                                       form->PushButton7, form->PushButton9, form->PushButton12};
  const QList<QWidget*> plain = {form.get(), static_cast<QWidget*>(form->Frame1), form->ListView1->viewport(),
                                 form->ListView2->viewport(), form->ListView2->header()};
  for (QPushButton* b : buttons) {
    // Each button is entered from the background, so the default state is set again before every
    // hover and a custom reading comes from that button alone.
    moveOver(form.get(), QPoint(2, 2));  // the background, clear of every control
    ASSERT_EQ(pointer(), kPointerDefault);
    moveOver(b);
    EXPECT_EQ(pointer(), kPointerCustom) << b->objectName().toStdString();
    EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);  // no hand picture loaded: the default look
  }
  for (QWidget* w : plain) {
    // Starting from a button puts the pointer in its custom state, so a default reading proves the
    // plain part itself resets it.
    moveOver(form->PushButton2);
    // Spots clear of any child: the background's corner, the frame's right part.
    const QPoint at = w == form.get()     ? QPoint(2, 2)
                      : w == form->Frame1 ? QPoint(w->width() - 5, w->height() / 2)
                                          : QPoint();
    moveOver(w, at);
    EXPECT_EQ(pointer(), kPointerDefault) << w->objectName().toStdString();
  }
}

// Neither control sets a state of its own: each keeps what it had on entry, custom after a button
// and default after the results list.
TEST_F(PointerFeedback, CheckBoxAndProgressBarLeaveThePointerAlone) {
  for (QWidget* w : {static_cast<QWidget*>(form->Check1), static_cast<QWidget*>(form->ProgressBar1)}) {
    moveOver(form->PushButton1);
    moveOver(w);
    EXPECT_EQ(pointer(), kPointerCustom) << w->objectName().toStdString();
    moveOver(form->ListView2->viewport());
    moveOver(w);
    EXPECT_EQ(pointer(), kPointerDefault) << w->objectName().toStdString();
  }
}

TEST_F(PointerFeedback, HourglassStaysWhileBusy) {
  // Setting the hourglass makes the window busy; no move over any part may replace it, and the
  // drawn cursor stays the wait shape.
  form->window().setPointer(kPointerHourglass);
  for (QWidget* w : {static_cast<QWidget*>(form->PushButton6), static_cast<QWidget*>(form.get()),
                     static_cast<QWidget*>(form->ListView1->viewport()),
                     static_cast<QWidget*>(form->ListView2->viewport()), static_cast<QWidget*>(form->Frame1)}) {
    moveOver(w, w == form.get() ? QPoint(2, 2) : QPoint());
    EXPECT_EQ(pointer(), kPointerHourglass) << w->objectName().toStdString();
    EXPECT_TRUE(form->window().busy());
    EXPECT_EQ(form->cursor().shape(), Qt::WaitCursor);
  }
  // Once the pointer is back to default, a button shows the hand again, so hover handling was only
  // held while busy.
  form->window().setPointer(kPointerDefault);
  moveOver(form->PushButton6);
  EXPECT_EQ(pointer(), kPointerCustom);
}

}  // namespace
}  // namespace qng
