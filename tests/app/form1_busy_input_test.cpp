// Clicks and keys that reach the window while it is busy (the hourglass
// shows), in the real window (offscreen) with the real event-loop yield:
// "Add All Excel File(s) In Folder" collects a real folder while the input
// is queued, as the platform queues what a user does meanwhile. Queued
// before the walk's first yield, the input is handled in that yield, while
// busy; queued after the last one (the file loop does not yield), it waits
// until the collection ends. Either way the list stays as the collection
// left it: "Clear List" and the removals refuse to act while busy, and what
// is still waiting when the hourglass goes is let go, not carried out then.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <functional>
#include <utility>

#include "app/form1.h"
#include "platform/qt/qt_list_view.h"
#include "tests/support/fakes.h"
#include "tests/support/form_with_fakes.h"
#include "tests/support/test_application.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace qng::testing {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The folder dialog that also lets the test act as it is answered: just
// before the hourglass and the walk.
class AnsweringFolders : public FakeFolderDialog {
 public:
  QString browseForFolder(const QString& title, const QString& initial) override {
    if (onAsk) std::exchange(onAsk, nullptr)();
    return FakeFolderDialog::browseForFolder(title, initial);
  }
  std::function<void()> onAsk;
};

class BusyInput : public ::testing::Test, protected FormFakes {
 protected:
  void SetUp() override {
    testApplication();
    ASSERT_TRUE(programFolder.isValid() && files.isValid());
    for (const char* name : {"a.xlsx", "b.xlsx", "c.xlsx"}) {
      QFile f(files.filePath(QString::fromLatin1(name)));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    Form1Services asking;
    asking.prompt = &prompt;
    asking.folders = &folders;
    form = startForm(asking);
    ASSERT_TRUE(form);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }

  ListView& list() { return form->context().ListView1; }
  QStringList texts() {
    QStringList out;
    for (int r = 1; r <= list().rowCount(); ++r) out << list().text(r);
    return out;
  }
  QWindow* window() { return form->windowHandle(); }
  QPoint centreOf(QWidget* w) { return w->mapTo(form.get(), w->rect().center()); }
  QPoint rowCentre(int row) {
    ListReportView* view = form->ListView1;
    const QPoint inViewport = view->visualRect(view->model()->index(row - 1, 0)).center();
    return view->viewport()->mapTo(form.get(), inViewport);
  }

  // A click on "Add All Excel File(s) In Folder", answered with the folder;
  // `queue` is called before the walk (early) or from its file loop, as the
  // first file goes into the list (late).
  void collect(bool late, const std::function<void()>& queue) {
    prompt.answers = {QStringLiteral("xlsx")};
    folders.answers = {files.path()};
    if (!late) folders.onAsk = queue;
    bool queued = false;
    const QMetaObject::Connection duringFileLoop =
        QObject::connect(form->ListView1->model(), &QAbstractItemModel::rowsInserted, form.get(), [&] {
          if (late && !std::exchange(queued, true)) queue();
        });
    QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(form->PushButton4));
    QObject::disconnect(duringFileLoop);
  }

  QTemporaryDir files;
  FakePrompt prompt;
  AnsweringFolders folders;
  std::unique_ptr<Form1> form;
};

TEST_F(BusyInput, InputWhileTheHourglassShowsLeavesTheListAsTheCollectionMadeIt) {
  struct Input {
    const char* name;
    std::function<void()> send;
  } inputs[] = {
      {"a click on Clear List",
       [this] { QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(form->PushButton7)); }},
      {"Delete on the list",
       [this] {
         form->ListView1->setFocus();  // as after a click on the list
         QTest::keyClick(window(), Qt::Key_Delete);
       }},
      {"a double click on the first row", [this] { QTest::mouseDClick(window(), Qt::LeftButton, {}, rowCentre(1)); }},
  };
  const QString before = QStringLiteral("/data/before.xlsx");
  const QStringList expected = {before, files.filePath(QStringLiteral("a.xlsx")),
                                files.filePath(QStringLiteral("b.xlsx")), files.filePath(QStringLiteral("c.xlsx"))};
  for (const Input& input : inputs) {
    for (bool late : {false, true}) {
      const std::string name = input.name + std::string(late ? ", after the last yield" : ", before the walk");
      list().clear();
      list().addRow(before);
      list().setSelectedRow(1);
      // The yields process events at most every few milliseconds; the
      // walk's first yield is to process them.
      QTest::qWait(50);
      // The input goes into the event queue: it is sent when events are next processed.
      int rowsWhenSent = -1;
      collect(late, [&] {
        QMetaObject::invokeMethod(
            form.get(),
            [&] {
              rowsWhenSent = list().rowCount();
              input.send();
            },
            Qt::QueuedConnection);
      });
      QCoreApplication::processEvents();
      EXPECT_EQ(rowsWhenSent, late ? 4 : 1) << name;  // handled in the walk's first yield, or once all rows are in
      EXPECT_THAT(texts(), ElementsAreArray(expected)) << name;
      EXPECT_FALSE(form->context().form.busy()) << name;
    }
  }
  EXPECT_THAT(messages.shown, IsEmpty());

  // Not busy, the window takes clicks as ever.
  QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(form->PushButton7));
  EXPECT_THAT(texts(), IsEmpty());
}

// What is let go at the end is input only: a close request that waited
// meanwhile still ends the program.
TEST_F(BusyInput, AClosingRequestedDuringTheCollectionStillEndsTheProgram) {
  collect(true, [&] {
    QMetaObject::invokeMethod(
        window(), [&] { window()->close(); }, Qt::QueuedConnection);
  });
  QCoreApplication::processEvents();
  EXPECT_TRUE(form->closed());
}

}  // namespace
}  // namespace qng::testing
