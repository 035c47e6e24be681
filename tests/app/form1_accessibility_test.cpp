// What a screen reader and a keyboard user meet: every control's accessible
// name, and the input list reached with Tab and emptied with Delete.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "app/form1.h"
#include "platform/qt/qt_controls.h"
#include "platform/qt/qt_list_view.h"
#include "tests/support/fakes.h"
#include "tests/support/form_with_fakes.h"

namespace qng {
namespace {

TEST(Accessibility, EveryControlIsNamedByItsCaption) {
  testing::FakeContext fakes;
  Form1 form(testing::settingsAndMessagesOf(fakes));
  const std::pair<QWidget*, const char*> names[] = {
      {form.ListView1, "Excel File(s)"},
      {form.ListView2, "Results"},
      {form.PushButton6, "Save Results As Text File"},
      {form.PushButton12, "Save Results As Excel File"},
      {form.PushButton9, "Clear Results"},
      {form.ProgressBar1, "Progress Bar"},
      {form.PushButton3, "Copy Results To Clipboard"},
      {form.PushButton1, "Add Excel File(s)"},
      {form.PushButton4, "Add All Excel File(s) In Folder"},
      {form.PushButton2, "Start Extracting"},
      {form.PushButton7, "Clear List"},
      {form.PushButton5, "Load Sample/Example Files"},
      {form.Frame1, "Option"},
      {form.Check1, "Include filename next to results"},
  };
  for (const auto& [widget, name] : names) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(a, nullptr) << widget->objectName().toStdString();
    EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8(name)) << widget->objectName().toStdString();
  }
  EXPECT_EQ(QAccessible::queryAccessibleInterface(form.ListView1)->text(QAccessible::Description), kListView1Hint);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&form)->role(), QAccessible::Window);
}

// Tab wraps from the last control (the check box) to the first (the input
// list); the arrows select a row (the list's first focus only marks row 1
// as current) and Delete removes it.
TEST(Accessibility, KeyboardReachesTheInputListAndRemovesARow) {
  testing::FakeContext fakes;
  Form1 form(testing::settingsAndMessagesOf(fakes));
  ListView& list = form.context().ListView1;
  list.addColumn(QStringLiteral("Excel File(s)"));
  for (const char* path : {"/w/a.xlsx", "/w/b.xlsx", "/w/c.xlsx"}) list.addRow(QString::fromUtf8(path));
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  form.PushButton5->setFocus();

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form.Check1);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), form.ListView1);
  QTest::keyClick(form.ListView1, Qt::Key_Down);
  QTest::keyClick(form.ListView1, Qt::Key_Up);
  QTest::keyClick(form.ListView1, Qt::Key_Delete);
  ASSERT_EQ(list.rowCount(), 2);
  EXPECT_EQ(list.text(1), QStringLiteral("/w/b.xlsx"));
  EXPECT_EQ(list.text(2), QStringLiteral("/w/c.xlsx"));
}

// The control that has the keyboard is marked all round in the highlight
// colour, the empty results list and the check box in its frame included,
// and the mark goes with the keyboard.
TEST(Accessibility, TheControlWithTheKeyboardIsAlwaysMarked) {
  testing::FakeContext fakes;
  Form1 form(testing::settingsAndMessagesOf(fakes));
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  const QColor mark = form.palette().color(QPalette::Active, QPalette::Highlight);
  // The four sides' middles, two pixels out from the control.
  const auto markedSides = [&](QWidget* w) {
    const QImage shot = form.grab().toImage();
    const QRect g(w->mapTo(&form, QPoint(0, 0)), w->size());
    const QPoint sides[] = {{g.left() - 2, g.center().y()},
                            {g.right() + 2, g.center().y()},
                            {g.center().x(), g.top() - 2},
                            {g.center().x(), g.bottom() + 2}};
    int marked = 0;
    for (const QPoint& at : sides) marked += QColor(shot.pixel(at)) == mark ? 1 : 0;
    return marked;
  };
  ASSERT_EQ(form.context().ListView2.rowCount(), 0);
  form.ListView2->setFocus();
  EXPECT_EQ(markedSides(form.ListView2), 4) << "the empty results list";
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), form.PushButton6);
  EXPECT_EQ(markedSides(form.PushButton6), 4) << "a button";
  EXPECT_EQ(markedSides(form.ListView2), 0) << "the list it left";
  form.Check1->setFocus();
  EXPECT_EQ(markedSides(form.Check1), 4) << "the check box";
  EXPECT_EQ(markedSides(form.PushButton6), 0) << "the button it left";
}

}  // namespace
}  // namespace qng
