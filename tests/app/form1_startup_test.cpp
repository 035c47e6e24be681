// Form_Load driven with fakes: settings, boxes, shell, spreadsheet component
// and a private program folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/form1.h"
#include "platform/builtin_automation.h"
#include "platform/error_trap.h"
#include "platform/qt/qt_controls.h"
#include "platform/qt/qt_list_view.h"
#include "tests/support/fakes.h"

namespace qng {
namespace {

using testing::FakeContext;

// The prefix every error report from Form_Load carries before "at line N"; tests find a report's
// source line by matching this text.
const QString kTag = QStringLiteral("in Quillmark2021/08/31.Form1.Form_Load ");

// Hands every request to the built-in automation factory, so Form_Load finds a working spreadsheet
// component.
class WorkingComponent : public automation::Factory {
 public:
  std::shared_ptr<automation::Application> create() override { return builtin.create(); }
  std::shared_ptr<automation::Application> attach() override { return builtin.attach(); }
  automation::BuiltinFactory builtin;
};

class StartUp : public ::testing::Test {
 protected:
  // A draw that never opens the vendor page unless a test picks the second.
  std::unique_ptr<Form1> makeForm(int seconds = -1) {
    Form1Services s;
    s.excel = component;
    s.settings = &fakes.settings;
    s.messages = &fakes.messages;
    s.prompt = &fakes.prompt;
    s.dialog = &fakes.dialog;
    s.folders = &fakes.folders;
    s.clipboard = &fakes.clipboard;
    s.shell = &fakes.shell;
    s.events = &fakes.events;
    s.programFolder = folder.path();
    if (seconds < 0) seconds = quietSecond();
    // The clock is fixed, so the vendor page draw Form_Load makes gives the same result on every
    // run.
    s.secondsSinceMidnight = [seconds] { return seconds; };
    return std::make_unique<Form1>(s);
  }
  static int quietSecond() {
    // Counts up from second 0 and returns the first miss; VendorPageOpensOnlyOnTheLuckyDraw checks
    // that only about one second in a hundred hits, so a miss comes soon.
    for (int t = 0;; ++t)
      if (VendorPageDraw(t) != kVendorPageNumber) return t;
  }
  void writeFile(const QString& relative, const QByteArray& bytes) {
    const QString path = folder.filePath(relative);
    // Parent folders are made first, so nested paths such as x/o.cjs can be written under the
    // temporary program folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }

  // The window's font (Arial 9 bold) on the window and every control that
  // does not set its own.
  static void expectTheWindowsFont(Form1& form) {
    for (QWidget* w : {static_cast<QWidget*>(&form), static_cast<QWidget*>(form.ListView1),
                       static_cast<QWidget*>(form.ListView2), static_cast<QWidget*>(form.Frame1),
                       static_cast<QWidget*>(form.Check1), static_cast<QWidget*>(form.ProgressBar1)}) {
      const std::string name = w->objectName().toStdString();
      EXPECT_EQ(w->font().family(), QStringLiteral("Arial")) << name;
      EXPECT_EQ(w->font().pointSize(), 9) << name;
      EXPECT_TRUE(w->font().bold()) << name;
    }
  }

  FakeContext fakes;
  WorkingComponent working;
  // A pointer, so a test can swap in the missing component before calling makeForm.
  automation::Factory* component = &working;
  QTemporaryDir folder;
};

TEST_F(StartUp, Check1IsRestoredFromItsSetting) {
  struct Case {
    const char* stored;  // nullptr: absent
    bool ticked;
    bool reported;
    int saves;  // the box's notification stores the value when it changes
  };
  const Case cases[] = {
      {"1", true, false, 1}, {"0", false, false, 0}, {nullptr, false, false, 0}, {"x", false, true, 0}};
  for (const Case& c : cases) {
    // The fakes are shared by all cases, so values, save counts and shown messages are emptied
    // before each case.
    fakes.settings.values.clear();
    fakes.settings.saves.clear();
    fakes.messages.shown.clear();
    if (c.stored) fakes.settings.values.insert(QStringLiteral("Check1"), QString::fromLatin1(c.stored));
    auto form = makeForm();
    ASSERT_TRUE(form->Form_Load());
    const QString name = c.stored ? QString::fromLatin1(c.stored) : QStringLiteral("absent");
    EXPECT_EQ(form->Check1->isChecked(), c.ticked) << name.toStdString();
    EXPECT_EQ(fakes.settings.saves.value(QStringLiteral("Check1")), c.saves) << name.toStdString();
    const QStringList reports = fakes.messages.reports();
    if (c.reported) {
      ASSERT_EQ(reports.size(), 1) << name.toStdString();
      // The report ends with the tag, the failing line, two carriage returns and the request to
      // send a screenshot to the support address.
      EXPECT_TRUE(reports[0].endsWith(QStringLiteral("\r\n") + kTag + QStringLiteral("at line 140\r\r") +
                                      QStringLiteral("Please email screenshot of this message to ") +
                                      QLatin1String(kSupportEmail)));
    } else {
      EXPECT_TRUE(reports.isEmpty()) << reports.join(QLatin1Char('|')).toStdString();
    }
    if (c.ticked) {
      EXPECT_EQ(fakes.settings.values.value(QStringLiteral("Check1")), QStringLiteral("1"));
    }
  }
}

TEST_F(StartUp, TickingTheBoxStoresItsState) {
  auto form = makeForm();
  ASSERT_TRUE(form->Form_Load());
  form->Check1->click();
  EXPECT_EQ(fakes.settings.values.value(QStringLiteral("Check1")), QStringLiteral("1"));
  form->Check1->click();
  EXPECT_EQ(fakes.settings.values.value(QStringLiteral("Check1")), QStringLiteral("0"));
}

// The click keeps the box ticked even though the store failed: only the failure is shown, as a
// message.
TEST_F(StartUp, AStoreThatFailsWhileTheBoxIsClickedIsShownNotFatal) {
  auto form = makeForm();
  ASSERT_TRUE(form->Form_Load());
  fakes.settings.failing = true;
  form->Check1->click();  // an exception escaping a Qt slot would end the program
  ASSERT_EQ(fakes.messages.shown.size(), 1u);
  EXPECT_EQ(fakes.messages.shown[0].text, QStringLiteral("The settings store cannot be written"));
  EXPECT_TRUE(form->Check1->isChecked());
}

// No skin file in the program folder: the window keeps its white background, gets no style sheet
// and keeps the window's font on every control.
TEST_F(StartUp, WithoutSkinTheWindowStaysWhite) {
  auto form = makeForm();
  ASSERT_TRUE(form->Form_Load());
  EXPECT_TRUE(fakes.messages.shown.empty());
  EXPECT_EQ(form->palette().color(QPalette::Window), QColor(Qt::white));
  EXPECT_TRUE(form->styleSheet().isEmpty());
  expectTheWindowsFont(*form);
}

// A skin at x/o.cjs under the program folder becomes the window's style sheet word for word, and
// the window, the frame and the check box take the application's button face as background instead
// of white.
TEST_F(StartUp, SkinFileIsAppliedAsStyleSheet) {
  const QByteArray sheet = "QPushButton { color: #123456; }";
  writeFile(QStringLiteral("x/o.cjs"), sheet);
  auto form = makeForm();
  ASSERT_TRUE(form->Form_Load());
  EXPECT_TRUE(fakes.messages.shown.empty());
  EXPECT_EQ(form->styleSheet(), QString::fromLatin1(sheet));
  const QColor face = QApplication::palette().color(QPalette::Button);
  EXPECT_EQ(form->palette().color(QPalette::Window), face);
  EXPECT_EQ(form->Frame1->palette().color(QPalette::Window), face);
  EXPECT_EQ(form->Check1->palette().color(QPalette::Window), face);
}

TEST_F(StartUp, BadSkinIsReportedAtLine100AndTheStartUpGoesOn) {
  // A cut-off rule and bytes that are not text; the second is built with an explicit length of 7
  // because it holds a NUL byte.
  for (const QByteArray& bad : {QByteArray("QPushButton { color: "), QByteArray("\xff\xfe\x00junk", 7)}) {
    fakes.messages.shown.clear();
    writeFile(QStringLiteral("x/o.cjs"), bad);
    auto form = makeForm();
    ASSERT_TRUE(form->Form_Load());
    const QStringList reports = fakes.messages.reports();
    ASSERT_EQ(reports.size(), 1) << bad.toStdString();
    EXPECT_TRUE(reports[0].contains(kTag + QStringLiteral("at line 100\r\r")));
    EXPECT_TRUE(reports[0].contains(QStringLiteral("o.cjs")));
    // The button-face background set before the failure stays; the later steps ran.
    EXPECT_EQ(form->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
    // The results list got its two columns, a step after the skin, so the start-up went on past
    // the failure.
    EXPECT_EQ(form->context().ListView2.columnCount(), 2);
    // Only the skin is dropped: every control keeps the window's font, and
    // the buttons their own.
    expectTheWindowsFont(*form);
    EXPECT_DOUBLE_EQ(form->PushButton2->font().pointSizeF(), 11.25);
    EXPECT_TRUE(form->PushButton2->font().bold());
  }
}

// HAND-M.CUR in the program folder supplies the hand pointer; three cases: absent, the shipped
// picture, and a file that is not a picture.
TEST_F(StartUp, HandPointerPicture) {
  {  // absent: no message, the hand shows as the default arrow
    auto form = makeForm();
    ASSERT_TRUE(form->Form_Load());
    EXPECT_TRUE(fakes.messages.shown.empty());
    form->window().setPointer(kPointerCustom);
    EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);
  }
  {  // the shipped picture
    // QNG_RESOURCES_DIR comes from the build, giving the folder where the picture is kept.
    QFile shipped(QStringLiteral(QNG_RESOURCES_DIR "/HAND-M.CUR"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    writeFile(QStringLiteral("HAND-M.CUR"), shipped.readAll());
    auto form = makeForm();
    ASSERT_TRUE(form->Form_Load());
    EXPECT_TRUE(fakes.messages.shown.empty());
    form->window().setPointer(kPointerCustom);
    EXPECT_EQ(form->cursor().shape(), Qt::BitmapCursor);
  }
  {  // present but not a picture
    writeFile(QStringLiteral("HAND-M.CUR"), "not a pointer");
    auto form = makeForm();
    ASSERT_TRUE(form->Form_Load());
    const QStringList reports = fakes.messages.reports();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].contains(kTag + QStringLiteral("at line 106\r\r")));
  }
}

// Column widths are designed in twips and turned into pixels by integer division: 7000 / 15 gives
// 466 px, 3500 / 15 gives 233 px.
TEST_F(StartUp, CaptionShortTitleAndColumns) {
  auto form = makeForm();
  ASSERT_TRUE(form->Form_Load());
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Quillet Note Gleaner Kit"));
  EXPECT_EQ(form->context().shortTitle, QStringLiteral("Quillet Note Gleaner"));
  EXPECT_FALSE(form->windowIcon().isNull());
  Context& ctx = form->context();
  ASSERT_EQ(ctx.ListView1.columnCount(), 1);
  EXPECT_EQ(ctx.ListView1.columnHeader(1), QStringLiteral("Excel File(s)"));
  EXPECT_EQ(form->ListView1->columnWidth(0), 7000 / 15);
  ASSERT_EQ(ctx.ListView2.columnCount(), 2);
  EXPECT_EQ(ctx.ListView2.columnHeader(1), QStringLiteral("Cells"));
  EXPECT_EQ(ctx.ListView2.columnHeader(2), QStringLiteral(" Value"));
  EXPECT_EQ(form->ListView2->columnWidth(0), 3500 / 15);
  EXPECT_EQ(form->ListView2->columnWidth(1), 3500 / 15);
}

// A title of one word keeps that word whole; longer titles lose their last word, then keep losing
// words while over forty characters.
TEST(ShortTitle, DropsTheLastWordThenCutsToForty) {
  EXPECT_EQ(ShortTitleOf(QStringLiteral("Quillet Note Gleaner Kit")), QStringLiteral("Quillet Note Gleaner"));
  EXPECT_EQ(ShortTitleOf(QStringLiteral("Alpha Beta")), QStringLiteral("Alpha"));
  EXPECT_EQ(ShortTitleOf(QStringLiteral("Onlyword")), QStringLiteral("Onlyword"));
  // 45 characters: the first cut leaves 43, the second exactly 40, where cutting stops.
  EXPECT_EQ(ShortTitleOf(QStringLiteral("Twelve chars Twelve chars Twelve chars x yy z")),
            QStringLiteral("Twelve chars Twelve chars Twelve chars x"));
}

// The Snapshot setting is written once, at a start that finds it empty; once it holds a value,
// later starts do not save it again.
TEST_F(StartUp, SnapshotIsRecordedOnlyWhileEmpty) {
  {
    auto form = makeForm();
    ASSERT_TRUE(form->Form_Load());
    EXPECT_EQ(fakes.settings.saves.value(QStringLiteral("Snapshot")), 1);
  }
  fakes.settings.saves.clear();
  fakes.settings.values.insert(QStringLiteral("Snapshot"), QStringLiteral("recorded"));
  auto form = makeForm();
  ASSERT_TRUE(form->Form_Load());
  EXPECT_EQ(fakes.settings.saves.value(QStringLiteral("Snapshot")), 0);
}

// Every second of a day is drawn, and each draw must lie from 1 to 100.
TEST_F(StartUp, VendorPageOpensOnlyOnTheLuckyDraw) {
  int lucky = -1, hits = 0;
  for (int t = 0; t < 86400; ++t) {
    const int n = VendorPageDraw(t);
    ASSERT_GE(n, 1);
    ASSERT_LE(n, 100);
    if (n == kVendorPageNumber) {
      ++hits;
      if (lucky < 0) lucky = t;
    }
  }
  // The share of hitting seconds must lie between 0.008 and 0.012.
  EXPECT_NEAR(hits / 86400.0, 0.01, 0.002);  // about one start in a hundred
  ASSERT_GE(lucky, 0);
  {
    auto form = makeForm(lucky);
    ASSERT_TRUE(form->Form_Load());
    // On a hitting second Form_Load opens the vendor page through the shell, exactly once.
    EXPECT_EQ(fakes.shell.urls, QStringList{kVendorPageAddress});
  }
  fakes.shell.urls.clear();
  auto form = makeForm(quietSecond());
  ASSERT_TRUE(form->Form_Load());
  EXPECT_TRUE(fakes.shell.urls.isEmpty());
}

// Without a spreadsheet component Form_Load returns false, the window never shows, and exactly one
// advice box appears, with an OK button and no icon.
TEST_F(StartUp, WithoutSpreadsheetComponentTheAdviceIsShownAndTheProgramEnds) {
  component = &fakes.noExcel;
  auto form = makeForm();
  EXPECT_FALSE(form->Form_Load());
  EXPECT_FALSE(form->isVisible());
  ASSERT_EQ(fakes.messages.shown.size(), 1u);
  const auto& advice = fakes.messages.shown[0];
  const QString gap = QStringLiteral("\r\n\r\n");
  EXPECT_EQ(advice.text,
            QStringLiteral("Error 842001. A normal instance of Excel could not be created.") + gap +
                QStringLiteral("1. Please make sure Excel is installed on this computer.") + gap +
                QStringLiteral("2. Please open Excel normally and make sure a blank spreadsheet opens immediately "
                               "without any interrupting window (such as an Excel file recovery window).") +
                gap +
                QStringLiteral("3. Please make sure that when you double-click on a XLS or XLSX file that Excel "
                               "opens normally without any interrupting messages.") +
                gap +
                QStringLiteral("4. All versions of Excel are supported by this software except for the rare Excel "
                               "Starter and Student editions."));
  EXPECT_EQ(advice.buttons, MsgButtons::Ok);
  EXPECT_EQ(advice.icon, MsgIcon::None);
  EXPECT_TRUE(advice.title.isEmpty());  // the short title
}

// No events service is given, so the form yields to the real event loop; after the window closes,
// yield throws ProgramEnding, which ends a long handler.
TEST_F(StartUp, ClosingTheWindowEndsARunningHandlerAtItsNextYield) {
  Form1Services s;
  s.excel = &working;
  s.settings = &fakes.settings;
  s.messages = &fakes.messages;
  s.programFolder = folder.path();
  Form1 form(s);  // with the real event-loop yield
  EXPECT_NO_THROW(form.context().events.yield());
  form.close();
  EXPECT_THROW(form.context().events.yield(), ProgramEnding);
}

// The close at i == 3 makes that yield throw ProgramEnding, which handle absorbs without a
// message, so no later pass runs; once closed, handle runs no further handlers.
TEST_F(StartUp, ClosingDuringAHandlerEndsItWithoutQuestionAndNoLaterHandlerRuns) {
  Form1Services s;
  s.excel = &working;
  s.settings = &fakes.settings;
  s.messages = &fakes.messages;
  s.shell = &fakes.shell;  // the vendor page draw must never open a browser here
  s.programFolder = folder.path();
  Form1 form(s);
  ASSERT_TRUE(form.Form_Load());
  form.show();
  bool ranOn = false, laterRan = false;
  form.handle([&] {
    for (int i = 0; i < 1000; ++i) {
      if (i == 3) form.close();  // the user closes the window while the handler yields
      form.context().events.yield();
      if (i > 3) ranOn = true;
    }
  });
  EXPECT_FALSE(ranOn);
  EXPECT_TRUE(form.closed());
  form.handle([&] { laterRan = true; });
  EXPECT_FALSE(laterRan);
  EXPECT_TRUE(fakes.messages.shown.empty());
}

}  // namespace
}  // namespace qng
