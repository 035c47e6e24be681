// The window drawn at the scale the desktop asks for (QT_SCALE_FACTOR or
// QT_FONT_DPI, set by the test command for 1.0, 1.25, 1.5 and 2.0): the
// borders of both lists and of the progress bar are drawn whole on all four
// sides, however the scale rounds. QNG_SCREENSHOT_DIR=FOLDER keeps each
// scale's picture there, to look at.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <cmath>

#include "app/form1.h"
#include "platform/qt/qt_controls.h"
#include "platform/qt/qt_list_view.h"
#include "tests/support/fakes.h"
#include "tests/support/form_with_fakes.h"

namespace qng {
namespace {

// The darkest pixel of a band of the picture, in device pixels.
int darkest(const QImage& shot, int left, int top, int right, int bottom) {
  int least = 255;
  for (int y = std::max(0, top); y <= std::min(bottom, shot.height() - 1); ++y)
    for (int x = std::max(0, left); x <= std::min(right, shot.width() - 1); ++x)
      least = std::min(least, QColor(shot.pixel(x, y)).lightness());
  return least;
}

TEST(Scale, BordersOfTheListsAndTheProgressBarAreWhole) {
  testing::FakeContext fakes;
  Form1 form(testing::settingsAndMessagesOf(fakes));
  form.context().ListView1.addRow(QStringLiteral("/data/a.xlsx"));
  form.show();
  const QImage shot = form.grab().toImage();
  const double dpr = shot.devicePixelRatio();
  if (const QString dir = qEnvironmentVariable("QNG_SCREENSHOT_DIR"); !dir.isEmpty())
    shot.save(QDir(dir).filePath(QStringLiteral("window-at-%1.png").arg(dpr)));
  ASSERT_EQ(shot.size(), (QSizeF(form.size()) * dpr).toSize());

  // Each side's outermost logical pixel, in device pixels: the border must
  // show there, darker than the white around and inside the control.
  const auto from = [dpr](int logical) { return static_cast<int>(std::floor(logical * dpr)); };
  const auto to = [dpr](int logical) { return static_cast<int>(std::ceil(logical * dpr)) - 1; };
  constexpr int kBorder = 215;
  for (QWidget* w : {static_cast<QWidget*>(form.ListView1), static_cast<QWidget*>(form.ListView2),
                     static_cast<QWidget*>(form.ProgressBar1)}) {
    const QRect g = w->geometry();
    const std::string name = w->objectName().toStdString();
    for (double along : {0.25, 0.5, 0.75}) {
      const int x = from(g.left() + static_cast<int>(g.width() * along));
      const int y = from(g.top() + static_cast<int>(g.height() * along));
      EXPECT_LT(darkest(shot, from(g.left()), y, to(g.left() + 1), y), kBorder) << name << " left, at " << along;
      EXPECT_LT(darkest(shot, from(g.right()), y, to(g.right() + 1), y), kBorder) << name << " right, at " << along;
      EXPECT_LT(darkest(shot, x, from(g.top()), x, to(g.top() + 1)), kBorder) << name << " top, at " << along;
      EXPECT_LT(darkest(shot, x, from(g.bottom()), x, to(g.bottom() + 1)), kBorder) << name << " bottom, at " << along;
    }
  }
}

// Every caption fits its control at this scale: a text cut at the control's
// edge would show as a clipped word.
TEST(Scale, EveryCaptionFitsItsControl) {
  testing::FakeContext fakes;
  Form1 form(testing::settingsAndMessagesOf(fakes));
  form.show();
  int captions = 0;
  for (QAbstractButton* b : form.findChildren<QAbstractButton*>()) {
    if (!b->isVisible() || b->text().isEmpty()) continue;  // the lists' corner buttons
    ++captions;
    const int needed = b->fontMetrics().horizontalAdvance(b->text());
    EXPECT_LE(b->sizeHint().width(), b->width()) << b->objectName().toStdString() << " needs " << needed;
    EXPECT_LE(b->fontMetrics().height(), b->height()) << b->objectName().toStdString();
  }
  EXPECT_EQ(captions, 10);  // nine buttons and the check box
}

}  // namespace
}  // namespace qng
