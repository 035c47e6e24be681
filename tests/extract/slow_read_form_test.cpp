// A workbook that takes long to read, in the real window (offscreen) with
// the built-in component and its real event-loop yield: the reader blocks
// until the test releases it. Meanwhile the window shows the file, repaints
// and takes events; closing it ends the run at once, and the read left
// behind frees what it made when it ends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/form1.h"
#include "platform/qt/qt_controls.h"
#include "tests/support/blocking_reader.h"
#include "tests/support/fakes.h"
#include "tests/support/form_with_fakes.h"
#include "tests/support/test_application.h"

namespace qng::testing {
namespace {

class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

class SlowRead : public ::testing::Test, protected FormFakes {
 protected:
  void SetUp() override {
    testApplication();
    ASSERT_TRUE(programFolder.isValid());
    Form1Services withSlowReader;
    withSlowReader.reader = slow.reader();
    form = startForm(withSlowReader);
    ASSERT_TRUE(form);
    messages.shown.clear();
    form->context().ListView1.addRow(QStringLiteral("/data/Slow.xlsx"));
    // Painting starts once the window is on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->ProgressBar1->installEventFilter(&barPaints);
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    watchdog.start(20000);
  }

  // Runs "Start Extracting" inside the event loop; `duringRead` is called
  // once the reader has begun, on a timer, so only a window that processes
  // events during the read ever calls it.
  int runWith(std::function<void()> duringRead) {
    QTimer::singleShot(0, form.get(), [this] { form->PushButton2->click(); });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (slow.paths().empty() || !duringRead) return;
      auto act = std::move(duringRead);
      duringRead = nullptr;
      act();
    });
    poll.start(5);
    return QApplication::exec();
  }

  BlockingReader slow;
  std::unique_ptr<Form1> form;
  PaintCounter barPaints;
  QTimer watchdog;
};

TEST_F(SlowRead, TheWindowShowsTheFileAndRepaintsWhileItIsRead) {
  QString statusDuringRead;
  int paintsAtStart = -1, paintsSeen = -1;
  bool stillRunning = false;
  const int status = runWith([&] {
    statusDuringRead = form->context().ProgressBar1.text();
    stillRunning = form->ExtractionRunning;
    paintsAtStart = barPaints.paints;
    form->ProgressBar1->update();
    // Still during the read, the asked-for paint comes: the loop goes on
    // once it has (without it, the watchdog ends the loop).
    auto* painted = new QTimer(form.get());
    QObject::connect(painted, &QTimer::timeout, form.get(), [&, painted] {
      if (barPaints.paints <= paintsAtStart) return;
      painted->stop();
      paintsSeen = barPaints.paints;
      EXPECT_EQ(slow.paths().size(), 1u);
      EXPECT_TRUE(messages.shown.empty());
      slow.release();
      // The run ends with its "Done.", then this leaves the loop.
      messages.onShow = [](const FakeMessageBox::Shown&) { QCoreApplication::exit(0); };
    });
    painted->start(5);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(statusDuringRead, QStringLiteral("Processing: Slow.xlsx"));
  EXPECT_TRUE(stillRunning);
  EXPECT_GT(paintsSeen, paintsAtStart);
  EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Done.")});
  ASSERT_EQ(form->context().ListView2.rowCount(), 1);
  EXPECT_EQ(form->context().ListView2.text(1), QStringLiteral("Sheet1 - A1"));
  EXPECT_EQ(form->context().ListView2.subItem(1, 1), QStringLiteral("read"));
  ASSERT_EQ(slow.threads().size(), 1u);
  EXPECT_NE(slow.threads()[0], std::this_thread::get_id());
}

// "At once" without a clock: the run has ended, and the loop left, while
// the read is still blocked (it would go on by itself after 10 s, and a
// run that waited for it would end only then, after the read had finished).
TEST_F(SlowRead, ClosingTheWindowMidReadEndsTheRunAtOnce) {
  const int status = runWith([&] { form->close(); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(slow.finished(), 0);
  EXPECT_TRUE(form->closed());
  EXPECT_FALSE(form->ExtractionRunning);
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(form->context().ListView2.rowCount(), 0);
  // The reader is still blocked: the run did not wait for it.
  EXPECT_EQ(automation::readsRunning(), 1);
  form.reset();
  slow.release();
  EXPECT_TRUE(slow.waitAllLetGo()) << slow.holders() << " copies of the reader are still held";
}

}  // namespace
}  // namespace qng::testing
