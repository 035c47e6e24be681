#include "qt_controls.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QWidget>
#include <QWindow>

#include "platform/failure.h"

namespace qng {

// The status line is repainted once per workbook during a run, and the
// style's progress bar (gradients, rounded outlines, stripes) costs a large
// share of a run over many small workbooks. This draws the same parts
// directly: a framed groove, the filled part and the text centred over both,
// in the highlighted text colour where it lies on the filled part. A skin
// style sheet that styles the bar keeps the style's painting.
bool StatusProgressBar::event(QEvent* event) {
  const bool handled = QProgressBar::event(event);
  // Its own painting covers every pixel, so the window behind it need not be
  // painted first; a style sheet's bar may leave gaps, so not with one. (Set
  // after the base handling, which resets it.)
  if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
    setAttribute(Qt::WA_OpaquePaintEvent, !testAttribute(Qt::WA_StyleSheetTarget));
  return handled;
}

void StatusProgressBar::paintEvent(QPaintEvent* event) {
  if (testAttribute(Qt::WA_StyleSheetTarget)) {
    QProgressBar::paintEvent(event);
    return;
  }
  const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
  const QPalette& pal = palette();
  const QRect all = rect();
  QPainter p(this);

  // The outlines are filled bands rather than pen strokes: at a scale such
  // as 1.25 a stroke on the last pixel row or column falls between device
  // pixels and is lost, while a band of one pixel always covers one.
  const QRect inside = all.adjusted(1, 1, -1, -1);
  p.fillRect(all, pal.color(group, QPalette::Window).darker(140));
  p.fillRect(inside, pal.color(group, QPalette::Base));

  const int span = maximum() - minimum();
  const int done = span > 0 ? qBound(0, value() - minimum(), span) : 0;
  const int fillWidth = span > 0 ? static_cast<int>(static_cast<qint64>(inside.width()) * done / span) : 0;
  QRect filled;
  if (fillWidth > 0) {
    filled = QRect(inside.left(), inside.top(), fillWidth, inside.height());
    const QColor highlight = pal.color(group, QPalette::Highlight);
    p.fillRect(filled, highlight.darker(125));
    p.fillRect(filled.adjusted(1, 1, -1, -1), highlight);
  }

  if (!isTextVisible() || status_.isEmpty()) return;
  p.setFont(font());
  statusText_.prepare(QTransform(), font());
  const QSizeF size = statusText_.size();
  const QPointF at((all.width() - size.width()) / 2.0, (all.height() - size.height()) / 2.0);
  // Over the filled part the text takes the highlight's colour; drawn once
  // where it lies wholly on one side, twice (each clipped) where it spans.
  const QRectF textRect(at, size);
  const bool onFilled = filled.isValid() && QRectF(filled).intersects(textRect);
  const bool onEmpty = !filled.isValid() || !QRectF(filled).contains(textRect);
  if (onFilled) {
    p.save();
    if (onEmpty) p.setClipRect(filled);
    p.setPen(pal.color(group, QPalette::HighlightedText));
    p.drawStaticText(at, statusText_);
    p.restore();
  }
  if (onEmpty) {
    if (onFilled) p.setClipRegion(QRegion(all).subtracted(filled));
    p.setPen(pal.color(group, QPalette::Text));
    p.drawStaticText(at, statusText_);
  }
}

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

namespace {

// Lets go of the presses, double clicks, wheel turns and key presses that
// reach the window (its platform window or any widget in it) while it is
// installed, and of the releases of the presses and keys it let go.
// Releases of presses that were handled before are passed on, so that no
// button stays down.
class InputDiscard : public QObject {
 public:
  explicit InputDiscard(QWidget& form) : form_(form) {}

  bool eventFilter(QObject* receiver, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        if (!reachesForm(receiver)) return false;
        buttons_ |= static_cast<QMouseEvent*>(event)->button();
        return true;
      case QEvent::MouseButtonRelease: {
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        if (!buttons_.testFlag(button) || !reachesForm(receiver)) return false;
        buttons_.setFlag(button, false);
        return true;
      }
      case QEvent::KeyPress:
        if (!reachesForm(receiver)) return false;
        keys_.insert(static_cast<QKeyEvent*>(event)->key());
        return true;
      case QEvent::KeyRelease: return reachesForm(receiver) && keys_.remove(static_cast<QKeyEvent*>(event)->key());
      case QEvent::Wheel: return reachesForm(receiver);
      default: return false;
    }
  }

 private:
  bool reachesForm(QObject* receiver) const {
    if (receiver == static_cast<QObject*>(form_.windowHandle())) return true;
    if (!receiver->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(receiver);
    return widget == &form_ || form_.isAncestorOf(widget);
  }

  QWidget& form_;
  Qt::MouseButtons buttons_;
  QSet<int> keys_;
};

}  // namespace

void QtWindow::discardWaitingInput() {
  if (discarding_) return;
  discarding_ = true;
  InputDiscard discard(form_);
  QCoreApplication::instance()->installEventFilter(&discard);
  QCoreApplication::processEvents();
  QCoreApplication::instance()->removeEventFilter(&discard);
  discarding_ = false;
}

void QtWindow::setPointer(int value) {
  if (pointer_ == kPointerHourglass && value != kPointerHourglass) discardWaitingInput();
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
void QtWindow::repaint() {
  if (lastRepaint_.isValid() && lastRepaint_.elapsed() < kMinimumInterval) return;
  lastRepaint_.start();
  QCoreApplication::sendPostedEvents(form_.window(), QEvent::UpdateRequest);
}

void QtWindow::setCustomPointer(const QCursor& cursor) {
  custom_ = cursor;
  if (pointer_ == kPointerCustom) form_.setCursor(custom_);
}

namespace {

// A .cur keeps each picture's hot spot in its directory entry, where an icon
// keeps planes and bit count; the image reader drops it, so read it here.
QPoint curHotSpot(const QByteArray& head) {
  if (head.size() < 22) return {};
  auto u16 = [&](int at) {
    return static_cast<int>(static_cast<uchar>(head[at]) | static_cast<uchar>(head[at + 1]) << 8);
  };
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
    throw Failure(QStringLiteral("Invalid picture: '%1' is not a pointer picture").arg(QFileInfo(path).fileName()),
                  481);
  QPoint hot = curHotSpot(bytes.left(22));
  if (hot.x() >= image.width() || hot.y() >= image.height()) hot = {};
  return QCursor(QPixmap::fromImage(image), hot.x(), hot.y());
}

}  // namespace qng
