#include "qt_controls.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QWidget>

#include "platform/failure.h"

namespace qng {

QtProgressBar::QtProgressBar(StatusProgressBar& bar) : bar_(bar) {
  bar_.setRange(0, 100);
  bar_.setTextVisible(true);
  bar_.setAlignment(Qt::AlignCenter);
  setValue(0);
  setText(QStringLiteral("Progress Bar"));
}

void QtProgressBar::setValue(double v) {
  value_ = v;
  const int shown = v >= 100 ? 100 : v <= 0 ? 0 : static_cast<int>(v);
  bar_.setValue(shown);
}

void QtProgressBar::setText(const QString& t) {
  text_ = t;
  bar_.setStatus(t);
}

int QtCheckBox::value() const { return box_.isChecked() ? 1 : 0; }

void QtCheckBox::setValue(int v) {
  if (v != 0 && v != 1) throw Failure(QStringLiteral("Invalid property value"), 380);
  box_.setChecked(v == 1);
}

void QtWindow::setPointer(int value) {
  pointer_ = value;
  switch (value) {
    case kPointerHourglass: form_.setCursor(Qt::WaitCursor); break;
    case kPointerCustom: form_.setCursor(custom_); break;
    case kPointerArrow: form_.setCursor(Qt::ArrowCursor); break;
    default: form_.unsetCursor(); break;
  }
}

// Paints now what changed since the last paint (the status text, as a rule)
// and nothing else: all of the window takes milliseconds, which a walk that
// repaints per workbook would pay a thousand times. Changed widgets have
// asked their window for a paint; that request is carried out at once.
void QtWindow::repaint() { QCoreApplication::sendPostedEvents(form_.window(), QEvent::UpdateRequest); }

void QtWindow::setCustomPointer(const QCursor& cursor) {
  custom_ = cursor;
  if (pointer_ == kPointerCustom) form_.setCursor(custom_);
}

namespace {

// A .cur keeps each picture's hot spot in its directory entry, where an icon
// keeps planes and bit count; the image reader drops it, so read it here.
QPoint curHotSpot(const QByteArray& head) {
  if (head.size() < 22) return {};
  auto u16 = [&](int at) { return static_cast<int>(static_cast<uchar>(head[at]) | static_cast<uchar>(head[at + 1]) << 8); };
  if (u16(0) != 0 || u16(2) != 2 || u16(4) < 1) return {};
  return {u16(6 + 4), u16(6 + 6)};
}

}  // namespace

QCursor loadPointerPicture(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw Failure(QStringLiteral("The pointer picture '%1' cannot be read: %2").arg(path, file.errorString()), 53);
  const QByteArray bytes = file.readAll();
  QImage image;
  if (!image.loadFromData(bytes) || image.isNull())
    throw Failure(QStringLiteral("Invalid picture: '%1' is not a pointer picture").arg(QFileInfo(path).fileName()), 481);
  QPoint hot = curHotSpot(bytes.left(22));
  if (hot.x() >= image.width() || hot.y() >= image.height()) hot = {};
  return QCursor(QPixmap::fromImage(image), hot.x(), hot.y());
}

}  // namespace qng
