// The designed layout: sizes, places, captions, fonts and tab order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QHelpEvent>
#include <QImage>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleFactory>
#include <QToolTip>

#include "app/form1.h"
#include "platform/qt/qt_controls.h"
#include "platform/qt/qt_list_view.h"
#include "tests/support/fakes.h"
#include "tests/support/form_with_fakes.h"

namespace qng {
namespace {

// The window must be fixed-size: equal minimum and maximum sizes mean the user cannot resize it,
// so the designed positions below always hold as pixels and the background must be plain white.
TEST(Layout, ControlsSitWhereDesigned) {
  testing::FakeContext fakes;
  Form1 form(testing::settingsAndMessagesOf(fakes));
  EXPECT_EQ(form.size(), QSize(536, 617));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_EQ(form.palette().color(QPalette::Window), QColor(Qt::white));

  struct Place {
    QWidget* w;
    const char* caption;
    // Given in twips, as designed; px below turns each value into pixels at 15 twips per pixel
    // before comparing with the widget's geometry.
    int left, top, width, height;  // twips
  };
  const Place places[] = {
      {form.ListView1, nullptr, 120, 120, 7800, 2535},
      {form.ListView2, nullptr, 120, 5070, 7800, 2535},
      {form.PushButton6, "Save Results As Text File", 120, 7695, 3840, 405},
      {form.PushButton12, "Save Results As Excel File", 4080, 7695, 3840, 405},
      {form.PushButton9, "Clear Results", 4080, 8220, 3840, 405},
      {form.ProgressBar1, nullptr, 120, 8740, 7800, 405},
      {form.PushButton3, "Copy Results To Clipboard", 120, 8220, 3840, 405},
      {form.PushButton1, "Add Excel File(s)", 120, 2750, 3840, 405},
      {form.PushButton4, "Add All Excel File(s) In Folder", 4080, 2750, 3840, 405},
      {form.PushButton2, "Start Extracting", 120, 4575, 7800, 405},
      {form.PushButton7, "Clear List", 120, 3260, 3840, 405},
      {form.PushButton5, "Load Sample/Example Files", 4080, 3260, 3840, 405},
      {form.Frame1, nullptr, 120, 3750, 7800, 705},
      {form.Check1, nullptr, 240, 300, 4335, 255},
  };
  // Rounds to the nearest pixel rather than truncating, e.g. 120 twips gives 8 px, 3840 gives 256
  // px, and the progress bar's top of 8740 gives 582.67, so 583.
  auto px = [](int t) { return qRound(t / 15.0); };
  for (const Place& p : places) {
    const std::string name = p.w->objectName().toStdString();
    EXPECT_EQ(p.w->geometry(), QRect(px(p.left), px(p.top), px(p.width), px(p.height))) << name;
    // Only push buttons are checked for a caption and their own 11.25-point bold font; the other
    // controls have nullptr captions in the table, and their texts are checked one by one after
    // the loop.
    if (auto* b = qobject_cast<QPushButton*>(p.w)) {
      EXPECT_EQ(b->text(), QString::fromUtf8(p.caption)) << name;
      EXPECT_DOUBLE_EQ(b->font().pointSizeF(), 11.25) << name;
      EXPECT_TRUE(b->font().bold()) << name;
    }
  }
  EXPECT_EQ(form.Frame1->title(), QStringLiteral("Option"));
  EXPECT_EQ(form.Check1->text(), QStringLiteral("Include filename next to results"));
  // Check1's place (240, 300 twips) is measured inside the frame, not the window, because
  // geometry() is relative to the parent and the check box is the frame's child.
  EXPECT_EQ(form.Check1->parentWidget(), form.Frame1);
  EXPECT_EQ(form.ProgressBar1->text(), QStringLiteral("Progress Bar"));
  EXPECT_EQ(form.font().family(), QStringLiteral("Arial"));
  EXPECT_EQ(form.font().pointSize(), 9);
  EXPECT_TRUE(form.font().bold());
  EXPECT_EQ(form.ListView1->toolTip(), kListView1Hint);
  EXPECT_TRUE(form.ListView1->acceptDrops());

  // Tab order, from the input list round to the check box.
  const QList<QWidget*> order = {form.ListView1,   form.ListView2,   form.PushButton6, form.PushButton12,
                                 form.PushButton9, form.PushButton3, form.PushButton1, form.PushButton4,
                                 form.PushButton2, form.PushButton7, form.PushButton5, form.Check1};
  // From each control the focus chain is walked past widgets without Tab focus (viewports, the
  // frame, the form), so only the Tab stops themselves must come in the listed order; any other
  // Tab stop in between fails the check.
  for (int i = 0; i + 1 < order.size(); ++i) {
    QWidget* next = order[i]->nextInFocusChain();
    while (next != order[i + 1] && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
    EXPECT_EQ(next, order[i + 1]) << order[i]->objectName().toStdString();
  }
}

// The help event goes straight to the viewport, as the platform would send it, first over the only
// row and then in the empty space below it, so the hint must come from the viewport as a whole,
// not per row.
TEST(Layout, InputListShowsItsHoverHintOverRowsAndEmptySpace) {
  testing::FakeContext fakes;
  Form1Services s;
  s.settings = &fakes.settings;
  s.messages = &fakes.messages;
  s.excel = &fakes.noExcel;
  s.shell = &fakes.shell;  // the vendor page draw must never open a browser here
  Form1 form(s);
  form.Form_Load();
  form.context().ListView1.addRow(QStringLiteral("/data/a.xlsx"));
  form.show();
  QWidget* viewport = form.ListView1->viewport();
  const QPoint overRow = form.ListView1->visualRect(form.ListView1->model()->index(0, 0)).center();
  // The second point is 10 px above the viewport's bottom, below the single row; hideText first
  // makes sure a tip still showing from the first point cannot pass the check.
  for (QPoint at : {overRow, QPoint(20, viewport->height() - 10)}) {
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &help);
    EXPECT_TRUE(QToolTip::isVisible()) << at.y();
    EXPECT_EQ(QToolTip::text(), kListView1Hint) << at.y();
  }
}

// The window is white whatever the desktop's theme, and so every text on
// it is dark: under a dark palette (Fusion, as a dark theme gives it) the
// captions, the frame's title, the check box and the lists' text stay
// readable. QNG_SCREENSHOT=FILE keeps the window as drawn, to look at.
TEST(Layout, TextsStayDarkOnWhiteUnderADarkTheme) {
  // The application palette is process-wide, so it is kept here and put back at the end; otherwise
  // the dark palette would carry into later tests of the same run.
  const QPalette before = QApplication::palette();
  // Light text on dark backgrounds: each widget below must still report dark text and light
  // backgrounds, which only holds if the form sets its own palette instead of inheriting this one.
  QPalette dark(QColor(53, 53, 53), QColor(35, 35, 35));
  dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
  dark.setColor(QPalette::Text, QColor(235, 235, 235));
  dark.setColor(QPalette::ButtonText, QColor(235, 235, 235));
  dark.setColor(QPalette::Base, QColor(25, 25, 25));
  QApplication::setPalette(dark);
  {
    testing::FakeContext fakes;
    Form1 form(testing::settingsAndMessagesOf(fakes));
    form.context().ListView1.addRow(QStringLiteral("/data/a.xlsx"));
    const auto lightness = [](const QColor& c) { return c.lightness(); };
    const QList<QWidget*> widgets = {&form,          form.Frame1,      form.Check1,      form.ListView1,
                                     form.ListView2, form.PushButton1, form.PushButton2, form.ProgressBar1};
    for (QWidget* w : widgets) {
      const std::string name = w->objectName().toStdString();
      const QPalette& p = w->palette();
      for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        EXPECT_LT(lightness(p.color(QPalette::Active, role)), 80) << name << " text role " << role;
      for (auto role : {QPalette::Window, QPalette::Button, QPalette::Base})
        EXPECT_GT(lightness(p.color(QPalette::Active, role)), 200) << name << " background role " << role;
    }
    form.show();
    const QImage shot = form.grab().toImage();
    if (const QByteArray file = qgetenv("QNG_SCREENSHOT"); !file.isEmpty()) shot.save(QString::fromLocal8Bit(file));
    // Drawn: the frame's title and the check box's text have dark pixels,
    // and the frame's inside is as white as the window.
    const auto darkest = [&](QRect r) {
      // Starts at white, so a band without any darker pixel reports 255 and fails the under-80
      // checks.
      int least = 255;
      for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) least = std::min(least, QColor(shot.pixel(x, y)).lightness());
      return least;
    };
    const QRect frame = form.Frame1->geometry();
    // The frame's top 14 pixels hold its title.
    EXPECT_LT(darkest(QRect(frame.left(), frame.top(), frame.width(), 14)), 80) << "the frame's title";
    // Check1's geometry is in the frame's coordinates, so it is moved by the frame's top-left into
    // the grabbed window's coordinates.
    EXPECT_LT(darkest(form.Check1->geometry().translated(frame.topLeft())), 80) << "the check box's text";
    // A spot 20 px in from the frame's right and 6 px up from its bottom, clear of the check box
    // and of the frame's border.
    EXPECT_EQ(QColor(shot.pixel(frame.right() - 20, frame.bottom() - 6)), QColor(Qt::white)) << "inside the frame";
  }
  QApplication::setPalette(before);
}

}  // namespace
}  // namespace qng
