#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <thread>

#include "platform/failure.h"
#include "platform/qt/qt_controls.h"
#include "platform/qt/qt_services.h"

namespace qng {
namespace {

TEST(QtMessageBox, ShowsBareCarriageReturnsAsLineBreaksAndKeepsTheTitleRules) {
  QtMessageBox boxes(nullptr, [] { return QStringLiteral("Quillet Note Gleaner"); });
  const QString built = QStringLiteral("Type mismatch\r\nin X at line 140\r\rPlease email");
  auto box = boxes.build(built, MsgButtons::Ok, MsgIcon::Warning, QStringLiteral("Application Error"));
  EXPECT_EQ(box->text(), QStringLiteral("Type mismatch\nin X at line 140\n\nPlease email"));
  EXPECT_EQ(built.count(QLatin1Char('\r')), 3);  // what the caller built is untouched
  EXPECT_EQ(box->windowTitle(), QStringLiteral("Application Error"));
  EXPECT_EQ(box->icon(), QMessageBox::Warning);
  EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);

  auto question = boxes.build(QStringLiteral("Proceed?"), MsgButtons::YesNo, MsgIcon::None, QString());
  EXPECT_EQ(question->windowTitle(), QStringLiteral("Quillet Note Gleaner"));
  EXPECT_EQ(question->icon(), QMessageBox::NoIcon);
  EXPECT_EQ(question->standardButtons(), QMessageBox::Yes | QMessageBox::No);
}

// A box shown before the window is (a start-up error) is centred on the
// screen, where the window will appear; once the window shows, on it.
TEST(QtMessageBox, IsCentredOnTheScreenBeforeTheWindowShowsAndOnTheWindowAfter) {
  QWidget window;
  window.resize(536, 617);
  QtMessageBox boxes(&window, [] { return QStringLiteral("Quillet Note Gleaner"); });
  const auto shownCentre = [&] {
    QPoint centre;
    QTimer::singleShot(0, [&] {
      if (QWidget* box = QApplication::activeModalWidget()) {
        centre = box->frameGeometry().center();
        box->close();
      }
    });
    boxes.show(QStringLiteral("The settings file is damaged"), MsgButtons::Ok, MsgIcon::Warning, QString());
    return centre;
  };
  const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
  const QPoint before = shownCentre();
  EXPECT_LE((before - screenCentre).manhattanLength(), 4) << before.x() << "," << before.y();

  window.move(40, 30);
  window.show();
  const QPoint after = shownCentre();
  const QPoint windowCentre = window.frameGeometry().center();
  EXPECT_LE((after - windowCentre).manhattanLength(), 4) << after.x() << "," << after.y();
}

TEST(OpenDialogResult, OneFileSeveralFilesAndTooMany) {
  EXPECT_EQ(openDialogResult({}, true), QString());
  EXPECT_EQ(openDialogResult({QStringLiteral("/data/a.xls")}, true), QStringLiteral("/data/a.xls"));
  const QString nul(QChar(u'\0'));
  EXPECT_EQ(openDialogResult(
                {QStringLiteral("/data/a.xls"), QStringLiteral("/data/b.xls"), QStringLiteral("/data/c.xls")}, true),
            QStringLiteral("/data") + nul + QStringLiteral("a.xls") + nul + QStringLiteral("b.xls") + nul +
                QStringLiteral("c.xls"));
  // The root folder keeps its own separator; the caller's clean-up removes the doubled one.
  EXPECT_EQ(openDialogResult({QStringLiteral("/a.xls"), QStringLiteral("/b.xls")}, true),
            QStringLiteral("/") + nul + QStringLiteral("a.xls") + nul + QStringLiteral("b.xls"));

  QStringList many;
  for (int i = 0; i < 2000; ++i) many << QStringLiteral("/data/workbook-number-%1.xlsx").arg(i);
  try {
    openDialogResult(many, true);
    ADD_FAILURE() << "a selection past the buffer must fail";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), 20476);
  }
  // Just at the capacity it still fits.
  const QString exact = QStringLiteral("/") + QString(kDialogNameCapacity - 1, QLatin1Char('n'));
  EXPECT_EQ(openDialogResult({exact}, true), exact);
  EXPECT_THROW(openDialogResult({exact + QLatin1Char('n')}, true), Failure);
}

TEST(DialogFilter, BarSeparatedPairsBecomeQtFilters) {
  EXPECT_EQ(dialogFilterForQt(QStringLiteral("Excel Files (*.xl*)|*.xl*|")), QStringLiteral("Excel Files (*.xl*)"));
  EXPECT_EQ(dialogFilterForQt(QStringLiteral("Excel Files (*.xl*)|*.xl*|Spreadsheets (*.xlsx *.ods *.xml)|"
                                             "*.xlsx;*.ods;*.xml|")),
            QStringLiteral("Excel Files (*.xl*);;Spreadsheets (*.xlsx *.ods *.xml)"));
  EXPECT_EQ(dialogFilterForQt(QStringLiteral("Text Files|*.txt;*.csv|All Files|*.*")),
            QStringLiteral("Text Files (*.txt *.csv);;All Files (*.*)"));
}

TEST(QtSettingsStore, AbsentValuesGiveTheDefaultTextSavedValuesReadBack) {
  QtSettingsStore store;
  const QString name = QStringLiteral("Check1");
  EXPECT_EQ(store.get(name, QStringLiteral("0")), QStringLiteral("0"));
  EXPECT_EQ(store.get(name, QStringLiteral("False")), QStringLiteral("False"));
  store.save(name, QStringLiteral("C:|x|@odd text"));
  EXPECT_EQ(store.get(name, QStringLiteral("0")), QStringLiteral("C:|x|@odd text"));
  store.save(name, QString());
  EXPECT_EQ(store.get(name, QStringLiteral("0")), QString());  // stored empty is not absent
  // Never the user's own settings: the test main points them at a temporary folder.
  EXPECT_EQ(store.location(),
            qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Brackwell/Quillet Note Gleaner Kit.ini"));
}

TEST(QtProgressBar, TextIsTheStatusLineAndValuesPastFullShowFull) {
  StatusProgressBar bar;
  QtProgressBar progress(bar);
  EXPECT_EQ(progress.text(), QStringLiteral("Progress Bar"));
  EXPECT_EQ(bar.text(), QStringLiteral("Progress Bar"));
  progress.setText(QStringLiteral("Reading 100%p %v.xlsx"));  // no placeholders in a status line
  EXPECT_EQ(bar.text(), QStringLiteral("Reading 100%p %v.xlsx"));
  progress.setValue(250);
  EXPECT_EQ(progress.value(), 250);
  EXPECT_EQ(bar.value(), 100);
  progress.setValue(42.7);
  EXPECT_EQ(bar.value(), 42);
}

// The bar paints itself: the filled part follows the value (past full shows
// full), and the status text is drawn over both parts.
TEST(StatusProgressBar, PaintsTheFilledPartAndTheText) {
  StatusProgressBar bar;
  QtProgressBar progress(bar);
  bar.resize(200, 24);
  const QRgb highlight = bar.palette().color(QPalette::Highlight).rgb();
  const QRgb base = bar.palette().color(QPalette::Base).rgb();
  progress.setText(QString());
  const struct {
    double value;
    bool quarterFilled, threeQuartersFilled;
  } cases[] = {{0, false, false}, {50, true, false}, {250, true, true}};
  for (const auto& c : cases) {
    progress.setValue(c.value);
    const QImage image = bar.grab().toImage();
    EXPECT_EQ(image.pixel(50, 12), c.quarterFilled ? highlight : base) << c.value;
    EXPECT_EQ(image.pixel(150, 12), c.threeQuartersFilled ? highlight : base) << c.value;
  }
  progress.setValue(50);
  const QImage blank = bar.grab().toImage();
  progress.setText(QStringLiteral("Processing: a.xlsx"));
  const QImage withText = bar.grab().toImage();
  bool textOnFilled = false, textOnEmpty = false;
  for (int y = 0; y < blank.height(); ++y)
    for (int x = 0; x < blank.width(); ++x)
      if (blank.pixel(x, y) != withText.pixel(x, y)) (x < 100 ? textOnFilled : textOnEmpty) = true;
  EXPECT_TRUE(textOnFilled);
  EXPECT_TRUE(textOnEmpty);
}

TEST(QtCheckBox, TakesZeroOrOne) {
  QCheckBox box;
  QtCheckBox check(box);
  check.setValue(1);
  EXPECT_TRUE(box.isChecked());
  EXPECT_EQ(check.value(), 1);
  check.setValue(0);
  EXPECT_EQ(check.value(), 0);
  EXPECT_THROW(check.setValue(7), Failure);
  EXPECT_FALSE(box.isChecked());
}

TEST(QtWindow, PointerValuesMapToCursors) {
  QWidget form;
  QtWindow window(form);
  window.setPointer(kPointerHourglass);
  EXPECT_TRUE(window.busy());
  EXPECT_EQ(form.cursor().shape(), Qt::WaitCursor);
  window.setPointer(kPointerCustom);
  EXPECT_EQ(form.cursor().shape(), Qt::ArrowCursor);  // no picture yet
  window.setCustomPointer(loadPointerPicture(QStringLiteral(QNG_RESOURCES_DIR "/HAND-M.CUR")));
  EXPECT_EQ(form.cursor().shape(), Qt::BitmapCursor);
  window.setPointer(kPointerDefault);
  EXPECT_FALSE(window.busy());
  EXPECT_EQ(form.cursor().shape(), Qt::ArrowCursor);
}

// Counts the paints each watched widget receives.
class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints[o];
    return false;
  }
  void watch(QWidget* w) { w->installEventFilter(this); }
  QHash<QObject*, int> paints;
};

TEST(QtWindow, RepaintPaintsTheChangedStatusAtOnceAndLeavesTheRestAlone) {
  QWidget form;
  form.resize(300, 100);
  auto* bar = new StatusProgressBar(&form);
  bar->setGeometry(10, 60, 280, 25);
  auto* button = new QPushButton(QStringLiteral("Start"), &form);
  button->setGeometry(10, 10, 280, 30);
  QtProgressBar progress(*bar);
  QtWindow window(form);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QCoreApplication::processEvents();
  PaintCounter counter;
  counter.watch(&form);
  counter.watch(bar);
  counter.watch(button);

  progress.setText(QStringLiteral("Processing: a.xlsx"));
  window.repaint();  // no event processing in between, as in the comment walk
  EXPECT_EQ(counter.paints.value(bar), 1);
  EXPECT_EQ(counter.paints.value(button), 0);
  EXPECT_EQ(counter.paints.value(&form), 0);  // the bar covers its own area
  window.repaint();                           // nothing changed since: nothing to paint
  EXPECT_EQ(counter.paints.value(bar), 1);

  // Asked again within the interval: the new text waits for the next
  // repaint after it, or for the next event processing.
  QElapsedTimer since;
  since.start();
  progress.setText(QStringLiteral("Processing: b.xlsx"));
  window.repaint();
  if (since.elapsed() < QtWindow::kMinimumInterval) {
    EXPECT_EQ(counter.paints.value(bar), 1);
  }
  QThread::msleep(QtWindow::kMinimumInterval + 5);  // no event processing meanwhile
  window.repaint();
  EXPECT_EQ(counter.paints.value(bar), 2);
  progress.setText(QStringLiteral("Processing: c.xlsx"));
  window.repaint();
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.paints.value(bar), 3);
}

TEST(PointerPicture, ShippedHandLoadsWithItsHotSpotOthersFailNamingTheFile) {
  const QCursor hand = loadPointerPicture(QStringLiteral(QNG_RESOURCES_DIR "/HAND-M.CUR"));
  EXPECT_EQ(hand.pixmap().size(), QSize(32, 32));
  EXPECT_EQ(hand.hotSpot(), QPoint(5, 0));

  QTemporaryDir dir;
  const QString junk = dir.filePath(QStringLiteral("HAND-M.CUR"));
  QFile f(junk);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not a picture");
  f.close();
  try {
    loadPointerPicture(junk);
    ADD_FAILURE() << "a file that is no picture must fail";
  } catch (const Failure& e) {
    EXPECT_EQ(e.number(), 481);
    EXPECT_TRUE(e.description().contains(QStringLiteral("HAND-M.CUR")));
  }
}

TEST(QtEventLoop, YieldThrowsOnceTheWindowIsClosed) {
  QtEventLoop loop;
  EXPECT_NO_THROW(loop.yield());
  EXPECT_NO_THROW(loop.yield());  // within 15 ms: skipped, still fine
  loop.windowClosed();
  EXPECT_THROW(loop.yield(), ProgramEnding);  // at once, not when next due
  EXPECT_THROW(loop.yield(), ProgramEnding);
}

// The loop as the test sees it: whether its yields are being skipped.
class WatchedEventLoop : public QtEventLoop {
 public:
  bool quiet() const { return quiet_->load(); }
};

// A processing raises the quiet flag, and the loop lowers it by itself
// later: the yields between return at once, and a later one processes
// again. The skipping shows in the counts, without measuring any time: of
// a run of yields made as fast as they go, each posting an event, fewer
// process than are made.
TEST(QtEventLoop, SkipsYieldsWhileQuietAndProcessesAgainLater) {
  WatchedEventLoop loop;
  int delivered = 0;
  QObject target;
  auto post = [&] {
    QMetaObject::invokeMethod(
        &target, [&] { ++delivered; }, Qt::QueuedConnection);
  };
  EXPECT_FALSE(loop.quiet());
  post();
  loop.yield();  // the first yield processes
  EXPECT_EQ(delivered, 1);

  // Liveness: the flag comes down by itself, and the next yield processes.
  // (A loop that never lowered it would end the test by its timeout.)
  post();
  while (loop.quiet()) std::this_thread::yield();
  loop.yield();
  EXPECT_EQ(delivered, 2);

  constexpr int kYields = 1000;
  int processed = 0;
  for (int i = 0; i < kYields; ++i) {
    const int before = delivered;
    post();
    loop.yield();
    processed += delivered - before;
  }
  QCoreApplication::processEvents();  // what the skipped yields left
  EXPECT_LT(processed, kYields);
  EXPECT_EQ(delivered, 2 + kYields);
}

}  // namespace
}  // namespace qng

namespace qng {
namespace {

// The desktop's opener stood in for by a script on PATH: a failure it
// reports (nothing opens that kind of file) or its absence makes openPath
// answer false, so the caller can tell the user where the file is; one that
// succeeds, or is still busy when the watch ends, counts as opened: the
// busy one runs until the test releases it, so an answer given while it
// still runs shows that openPath did not wait for it.
TEST(QtShell, OpenPathAnswersWhatTheOpenerReports) {
  QTemporaryDir bin;
  const QByteArray savedPath = qgetenv("PATH");
  const QString seen = bin.filePath("seen");
  const QString release = bin.filePath("release"), ended = bin.filePath("ended");
  // Busy until released (or, should openPath wait for it, for 20 s at most,
  // so that such a test fails instead of hanging).
  const QByteArray busy = "i=0; while [ ! -e '" + QFile::encodeName(release) +
                          "' ] && [ $i -lt 200 ]; do /bin/sleep 0.1; i=$((i+1)); done; : > '" +
                          QFile::encodeName(ended) + "'";
  struct Case {
    const char* what;
    const char* script;  // nullptr: no opener at all
    bool opened;
  };
  const Case cases[] = {
      {"opener succeeds", "exit 0", true},
      {"nothing opens this kind of file", "exit 3", false},
      {"opener is missing", nullptr, false},
      {"opener still busy when the watch ends", busy.constData(), true},
  };
  for (const auto& c : cases) {
    QFile::remove(bin.filePath("xdg-open"));
    QFile::remove(seen);
    QFile::remove(release);
    if (c.script) {
      QFile f(bin.filePath("xdg-open"));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(QByteArray("#!/bin/sh\nprintf '%s' \"$1\" > '") + QFile::encodeName(seen) + "'\n" + c.script + "\n");
      f.close();
      f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    qputenv("PATH", QFile::encodeName(bin.path()));
    QtShell shell(500);
    EXPECT_EQ(shell.openPath(QStringLiteral("/tmp/some folder/Book1.xltx")), c.opened) << c.what;
    EXPECT_FALSE(QFile::exists(ended)) << c.what;  // answered while the busy opener runs
    QFile releasing(release);
    EXPECT_TRUE(releasing.open(QIODevice::WriteOnly)) << c.what;
    qputenv("PATH", savedPath);
    if (c.script) {
      QFile f(seen);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.what;
      EXPECT_EQ(f.readAll(), "/tmp/some folder/Book1.xltx") << c.what;  // one argument, as given
    }
  }
}

// The watched opening: the call returns at once, while the opener runs;
// the answer comes when the opener ends (here when the test lets it), its
// failure as false, its success as true; no opener at all is false at
// once, and an opener still running when the watch ends counts as opened.
// A shell that is gone tells no one.
TEST(QtShell, OpenPathWatchedAnswersWhenTheOpenerEnds) {
  QTemporaryDir bin;
  const QByteArray savedPath = qgetenv("PATH");
  const QString go = bin.filePath("go");
  struct Case {
    const char* what;
    const char* exit;  // nullptr: no opener at all
    bool letEnd;       // the test lets the opener end
    bool opened;
  };
  const Case cases[] = {
      {"nothing opens this kind of file", "exit 3", true, false},
      {"opener succeeds", "exit 0", true, true},
      {"opener is missing", nullptr, false, false},
      {"opener still busy when the watch ends", "exit 0", false, true},
  };
  for (const auto& c : cases) {
    QFile::remove(bin.filePath("xdg-open"));
    QFile::remove(go);
    if (c.exit) {
      QFile f(bin.filePath("xdg-open"));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      // Waits for the test's word, at most 20 s.
      f.write(QByteArray("#!/bin/sh\nn=0\nwhile [ ! -e '") + QFile::encodeName(go) +
              "' ] && [ $n -lt 200 ]; do sleep 0.1; n=$((n+1)); done\n" + c.exit + "\n");
      f.close();
      f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    qputenv("PATH", QFile::encodeName(bin.path()));
    QtShell shell(500, c.letEnd ? 60000 : 300);
    std::optional<bool> answer;
    int answers = 0;
    shell.openPathWatched(QStringLiteral("/tmp/some folder/Book1.xltx"), [&](bool opened) {
      answer = opened;
      ++answers;
    });
    qputenv("PATH", savedPath);
    if (c.exit) {
      EXPECT_FALSE(answer.has_value()) << c.what;  // the window goes on meanwhile
    }
    if (c.letEnd) {
      QFile f(go);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QElapsedTimer waited;
    waited.start();
    while (!answer && waited.elapsed() < 20000) QTest::qWait(20);
    ASSERT_TRUE(answer.has_value()) << c.what;
    EXPECT_EQ(*answer, c.opened) << c.what;
    QFile f(go);
    (void)f.open(QIODevice::WriteOnly);  // a busy opener may end now
    QTest::qWait(300);
    EXPECT_EQ(answers, 1) << c.what;
  }

  // The shell goes before its opener ends: nobody is told.
  {
    QFile::remove(go);
    qputenv("PATH", QFile::encodeName(bin.path()));
    bool told = false;
    {
      QtShell shell;
      shell.openPathWatched(QStringLiteral("/tmp/Book1.xltx"), [&](bool) { told = true; });
    }
    qputenv("PATH", savedPath);
    QFile f(go);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QTest::qWait(1000);
    EXPECT_FALSE(told);
  }
}

}  // namespace
}  // namespace qng
