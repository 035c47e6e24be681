// The progress bar, the check box and the window pointer as the logic sees
// them, over real widgets.
#pragma once

#include <QCursor>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QStaticText>

#include "platform/controls.h"

class QCheckBox;
class QWidget;

namespace qng {

// A progress bar that draws a free text, the status line, instead of a
// percentage. (A format string would read "%p" and the like in file names.)
class StatusProgressBar : public QProgressBar {
  Q_OBJECT
 public:
  explicit StatusProgressBar(QWidget* parent = nullptr) : QProgressBar(parent) {
    statusText_.setTextFormat(Qt::PlainText);  // file names are never markup
  }
  QString text() const override { return status_; }
  void setStatus(const QString& text) {
    status_ = text;
    statusText_.setText(text);
    update();
  }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString status_;
  // The status laid out once for both of its colours.
  QStaticText statusText_;
};

class QtProgressBar : public ProgressBar {
 public:
  explicit QtProgressBar(StatusProgressBar& bar);
  double value() const override { return value_; }
  void setValue(double v) override;
  QString text() const override { return text_; }
  void setText(const QString& t) override;

 private:
  StatusProgressBar& bar_;
  double value_ = 0;
  QString text_;
};

class QtCheckBox : public CheckBox {
 public:
  explicit QtCheckBox(QCheckBox& box) : box_(box) {}
  int value() const override;
  // 0 or 1; any other value is refused as an invalid property value.
  void setValue(int v) override;

 private:
  QCheckBox& box_;
};

// The window pointer. Child widgets that keep no cursor of their own show
// the window's, which is what lets one setting govern the whole window.
//
// The pointer also carries the busy state. Clicks and keys that come while
// the window is busy are handled in the long operation's yields, where
// "Clear List" and the removals refuse to act; what comes between two
// yields, or after the last, waits in the event queue. When the hourglass
// goes, that waiting input is let go, while the hourglass still shows,
// instead of being carried out once the window is no longer busy: presses,
// double clicks, wheel turns and key presses, with the releases of the
// presses let go. Everything else waiting (paints, timers, a close
// request) is processed then as usual.
class QtWindow : public Window {
 public:
  explicit QtWindow(QWidget& form) : form_(form), custom_(Qt::ArrowCursor) {}
  int pointer() const override { return pointer_; }
  void setPointer(int value) override;
  // Paints what changed now, at most once per interval: a run over many
  // small workbooks asks for thousands a second, more than any screen
  // shows. What a skipped repaint would have painted waits for the next
  // one or the next event processing (the yields), which comes as soon.
  void repaint() override;
  static constexpr qint64 kMinimumInterval = 15;  // ms, as the yields
  // The picture behind pointer 99; the platform's arrow until one is loaded.
  void setCustomPointer(const QCursor& cursor);

 private:
  void discardWaitingInput();

  QWidget& form_;
  QCursor custom_;
  int pointer_ = kPointerDefault;
  bool discarding_ = false;
  QElapsedTimer lastRepaint_;
};

// Reads a pointer picture (.cur; .ico and other pictures too) with its hot
// spot. Throws a Failure naming the file when it is not a loadable picture.
QCursor loadPointerPicture(const QString& path);

}  // namespace qng
