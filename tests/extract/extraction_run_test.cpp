/*
 * Tests PushButton2_Click, the extraction run, against FakeContext widgets and a FakeExcel that
 * stands in for the spreadsheet application. Each test fills ListView1 with input paths and
 * usually registers matching fake workbooks. It then calls run and reads back the results list
 * ListView2, the progress bar, the message box and FakeExcel's log of created, opened and quit
 * instances. fakes.events.onYield is called with a running count each time the run yields, which
 * lets tests add rows, tick the box, click again or throw mid-run. The running flag handed to the
 * run must be false again after every run.
 */
#include <gtest/gtest.h>

#include "extract/comment_walk.h"
#include "extract/extraction_run.h"
#include "tests/extract/comment_walk_fake_excel.h"
#include "tests/support/fakes.h"

namespace qng::testing {
namespace {

const QString kSep(kCommentSeparator);
// Prefix of the reports raised by the click handler itself, just before the statement label.
const QString kTag = QStringLiteral("in Quillmark2021/08/31.Form1.PushButton2_Click ");

// Builds QStrings from UTF-8 literals for texts holding the separator or non-ASCII characters.
QString s(const char* utf8) { return QString::fromUtf8(utf8); }

// The line labels named by the error reports shown so far, in order.
QList<int> reportedLines(const FakeMessageBox& box) {
  QList<int> out;
  for (const auto& r : box.reports()) {
    const auto at = r.indexOf(QStringLiteral("at line "));
    out << r.mid(at + 8, r.indexOf(QLatin1Char('\r'), at) - at - 8).toInt();
  }
  return out;
}

class ExtractionRun : public ::testing::Test {
 protected:
  // The run builds its instances through this FakeExcel.
  ExtractionRun() { fakes.excel = &excel; }

  void addInput(const QString& path) { fakes.ListView1.addRow(path); }
  // Registers the workbook with the fake component and lists its path. addInput alone lists a path
  // the fake does not know.
  void addBook(const QString& path, std::vector<FakeSheet> sheets = {}) {
    excel.add(path, std::move(sheets));
    addInput(path);
  }
  void run() {
    auto ctx = fakes.context();
    PushButton2_Click(ctx, running);
  }
  QStringList column2() const {
    QStringList out;
    for (int r = 1; r <= fakes.ListView2.rowCount(); ++r) out << fakes.ListView2.subItem(r, 1);
    return out;
  }
  // Counts "Done." messages, one per completed run.
  int doneCount() const { return static_cast<int>(fakes.messages.texts().count(QStringLiteral("Done."))); }

  FakeContext fakes;
  FakeExcel excel;
  bool running = false;
};

TEST_F(ExtractionRun, EmptyListSaysNoFilesAddedAndChangesNothing) {
  // The stale row shows that an empty input list leaves the results untouched instead of clearing
  // them.
  fakes.ListView2.addRow(QStringLiteral("earlier"));
  run();
  EXPECT_EQ(fakes.messages.texts(), QStringList{QStringLiteral("No files added.")});
  EXPECT_EQ(fakes.messages.shown[0].title, QString());
  EXPECT_EQ(fakes.ListView2.texts(), QStringList{QStringLiteral("earlier")});
  // Nothing is created before the empty check.
  EXPECT_EQ(excel.log.created, 0);
  EXPECT_FALSE(running);
}

TEST_F(ExtractionRun, RowLayoutFollowsTheCheckBox) {
  for (int tick : {0, 1}) {
    SCOPED_TRACE(tick);
    fakes.ListView2.clear();
    fakes.ListView1.clear();
    fakes.Check1.v = tick;
    addBook(QStringLiteral("/data/Book1.xlsx"),
            {{QStringLiteral("Sheet1"), {{QStringLiteral("$B$7"), QStringLiteral("Check this")}}}});
    run();
    // The "$" signs of "$B$7" are removed, and a ticked box puts the path and " - " in front.
    EXPECT_EQ(fakes.ListView2.texts(),
              QStringList{tick ? QStringLiteral("/data/Book1.xlsx - Sheet1 - B7") : QStringLiteral("Sheet1 - B7")});
    EXPECT_EQ(column2(), QStringList{QStringLiteral("Check this")});
    // New rows are added ticked.
    EXPECT_TRUE(fakes.ListView2.checked(1));
  }
}

// Only the cell address loses its "$" signs: a sheet name keeps them, so
// 'Cost$' does not turn into another sheet's name. The row is cut at the
// separator the walk put after the address: a cedilla in a sheet name or a
// text stays where it is, and the text shows whole.
TEST_F(ExtractionRun, SplitAndDollarRemoval) {
  struct Case {
    QString sheet, address, text, location;
  };
  // A "$" in a sheet name or text survives, and separators in the text stay. A separator in the
  // sheet name stays before " - C3". The fourth case puts " - $" shapes and separators in both
  // name and text, yet only the address after the walk's own separator is cleaned. An empty text
  // still gives a row.
  const QList<Case> cases{
      {s("Cost$"), s("$A$1"), s("Price in $"), s("Cost$ - A1")},
      {s("Sheet1"), s("$AB$12"), s("a") + kSep + s("b") + kSep + s("c"), s("Sheet1 - AB12")},
      {s("a") + kSep + s("b"), s("$C$3"), s("text"), s("a") + kSep + s("b - C3")},
      {s("x - $y") + kSep, s("$B$2"), kSep + s(" - $A$1") + kSep, s("x - $y") + kSep + s(" - B2")},
      {s("Sheet1"), s("$D$4"), QString(), s("Sheet1 - D4")},
  };
  std::vector<FakeSheet> sheets;
  for (const Case& c : cases) sheets.push_back({c.sheet, {{c.address, c.text}}});
  // The path holds a "$" too, which the second run checks.
  addBook(s("/data/$Book.xlsx"), sheets);
  run();
  QStringList locations, texts;
  for (const Case& c : cases) {
    locations << c.location;
    texts << c.text;
  }
  EXPECT_EQ(fakes.ListView2.texts(), locations);
  EXPECT_EQ(column2(), texts);
  EXPECT_TRUE(fakes.messages.reports().isEmpty());

  // The path stays exactly as the input list holds it, its "$" included.
  fakes.Check1.v = 1;
  // The second run appends five more rows, so its first is row cases.size() + 1.
  run();
  EXPECT_EQ(fakes.ListView2.text(static_cast<int>(cases.size()) + 1), s("/data/$Book.xlsx - Cost$ - A1"));
}

// A results row is one line with its columns in place, wherever it is
// copied or saved: a line break or tab in the path, the sheet name or the
// text is one blank (the text's own line feeds are removed by the walk).
TEST_F(ExtractionRun, LineBreaksAndTabsInARowAreBlanks) {
  fakes.Check1.v = 1;
  addBook(s("/data/a\nb\tc.xlsx"),
          {{s("L\nB\rT\tE"), {{s("$A$1"), s("o\tt\r\nth\vv\ff")}, {s("$A$2"), s("n\u0085l\u2028p\u2029.")}}}});
  run();
  EXPECT_EQ(fakes.ListView2.texts(),
            (QStringList{s("/data/a b c.xlsx - L B T E - A1"), s("/data/a b c.xlsx - L B T E - A2")}));
  // The walk drops "\n" from "o\tt\r\nth\vv\ff". The "\r" left behind becomes a blank like the
  // tab, vertical tab and form feed, giving "o t th v f".
  EXPECT_EQ(column2(), (QStringList{s("o t th v f"), s("n l p .")}));
  EXPECT_TRUE(fakes.messages.reports().isEmpty());
}

TEST_F(ExtractionRun, WorkbookWithoutCommentsStartsAndQuitsItsInstanceAndAddsNoRows) {
  addBook(QStringLiteral("/data/plain.xlsx"), {{QStringLiteral("Sheet1"), {}}});
  run();
  EXPECT_EQ(fakes.ListView2.rowCount(), 0);
  // One instance per workbook, created and then quit, with none left alive.
  EXPECT_EQ(excel.log.created, 1);
  EXPECT_EQ(excel.log.quits, 1);
  EXPECT_EQ(excel.log.alerts, QList<bool>{true});
  EXPECT_EQ(excel.log.alive, 0);
  // Progress reaches 100 for the single file, then resets to 0.
  EXPECT_EQ(fakes.ProgressBar1.values, QList<double>({100, 0}));
  EXPECT_EQ(doneCount(), 1);
}

TEST_F(ExtractionRun, ProgressForFourFilesAndTheStateAfterTheRun) {
  for (auto name : {"a", "b", "c", "d"}) addBook(QStringLiteral("/in/%1.xlsx").arg(QLatin1String(name)));
  QList<int> pointerDuringRun;
  fakes.events.onYield = [&](int) { pointerDuringRun << fakes.form.pointer(); };
  run();
  // Progress is k/4*100 after each of the four files, then 0.
  EXPECT_EQ(fakes.ProgressBar1.values, QList<double>({25, 50, 75, 100, 0}));
  EXPECT_TRUE(fakes.ProgressBar1.texts.contains(QStringLiteral("Processing: c.xlsx")));
  // Eight yields, two per workbook since these have no comments, each with the hourglass showing.
  EXPECT_EQ(pointerDuringRun, QList<int>(8, kPointerHourglass));
  EXPECT_EQ(fakes.ProgressBar1.v, 0);
  EXPECT_EQ(fakes.ProgressBar1.t, QStringLiteral("Progress Bar"));
  EXPECT_EQ(fakes.form.p, kPointerDefault);
  EXPECT_EQ(fakes.messages.texts(), QStringList{QStringLiteral("Done.")});
  EXPECT_EQ(excel.log.opened, QStringList({s("/in/a.xlsx"), s("/in/b.xlsx"), s("/in/c.xlsx"), s("/in/d.xlsx")}));
  EXPECT_EQ(excel.log.quits, 4);
  EXPECT_FALSE(running);
}

TEST_F(ExtractionRun, RowsAddedDuringTheRunMoveTheProgressTarget) {
  addBook(QStringLiteral("/in/a.xlsx"));
  addBook(QStringLiteral("/in/b.xlsx"));
  fakes.events.onYield = [&](int n) {
    // Adds a third input at the first yield.
    if (n == 1) fakes.ListView1.addRow(QStringLiteral("/in/late.xlsx"));
  };
  run();
  // n was read once (2), m anew each time (3): the late row is not worked on.
  EXPECT_EQ(fakes.ProgressBar1.values, QList<double>({1.0 / 3 * 100, 2.0 / 3 * 100, 0}));
  EXPECT_EQ(excel.log.opened.size(), 2);
}

TEST_F(ExtractionRun, SecondClickDuringTheRunIsRefusedAndTwoRunsAccumulate) {
  addBook(QStringLiteral("/in/a.xlsx"), {{QStringLiteral("S"), {{QStringLiteral("$A$1"), QStringLiteral("x")}}}});
  int nested = 0;
  // The nested click comes while the first run is still going, and it must return at once.
  fakes.events.onYield = [&](int n) {
    if (n == 1) {
      ++nested;
      run();
    }
  };
  run();
  EXPECT_EQ(nested, 1);
  // The nested run added no row and created no instance.
  EXPECT_EQ(fakes.ListView2.rowCount(), 1);
  EXPECT_EQ(excel.log.created, 1);
  EXPECT_EQ(doneCount(), 1);

  fakes.events.onYield = nullptr;
  run();
  // The second run appends its row after the first run's; results are not cleared between runs.
  EXPECT_EQ(fakes.ListView2.texts(), QStringList({QStringLiteral("S - A1"), QStringLiteral("S - A1")}));
  EXPECT_EQ(doneCount(), 2);
}

// Yields: two per workbook, then one before each row.
TEST_F(ExtractionRun, CheckBoxTickedMidRunChangesOnlyLaterRows) {
  addBook(QStringLiteral("/in/a.xlsx"), {{QStringLiteral("S"),
                                          {{QStringLiteral("$A$1"), QStringLiteral("1")},
                                           {QStringLiteral("$A$2"), QStringLiteral("2")},
                                           {QStringLiteral("$A$3"), QStringLiteral("3")}}}});
  // Yields 1 and 2 belong to the workbook, 3 comes before A1 and 4 before A2, so ticking at 4
  // changes A2 and A3 only.
  fakes.events.onYield = [&](int n) {
    if (n == 4) fakes.Check1.v = 1;
  };
  run();
  EXPECT_EQ(fakes.ListView2.texts(), QStringList({s("S - A1"), s("/in/a.xlsx - S - A2"), s("/in/a.xlsx - S - A3")}));
}

TEST_F(ExtractionRun, DamagedWorkbookBetweenTwoGoodOnesGivesOneReportAndNoRow) {
  addBook(QStringLiteral("/in/good1.xlsx"), {{QStringLiteral("S"), {{QStringLiteral("$A$1"), QStringLiteral("g1")}}}});
  addBook(QStringLiteral("/in/bad.xlsx"));
  // openError makes opening this path fail with the given description.
  excel.books[QStringLiteral("/in/bad.xlsx")].openError =
      QStringLiteral("'bad.xlsx' is damaged: the zip directory is truncated.");
  addBook(QStringLiteral("/in/good2.xlsx"), {{QStringLiteral("S"), {{QStringLiteral("$B$2"), QStringLiteral("g2")}}}});
  run();
  // One report, at the click handler's statement label 122, and the run still goes on to good2.
  ASSERT_EQ(reportedLines(fakes.messages), QList<int>{122});
  EXPECT_TRUE(fakes.messages.reports()[0].startsWith(
      QStringLiteral("'bad.xlsx' is damaged: the zip directory is truncated.\r\n") + kTag +
      QStringLiteral("at line 122\r\r")));
  EXPECT_EQ(fakes.ListView2.texts(), QStringList({s("S - A1"), s("S - B2")}));
  EXPECT_EQ(column2(), QStringList({s("g1"), s("g2")}));
  // The instance opened for the bad workbook is quit as well.
  EXPECT_EQ(excel.log.alive, 0);
  EXPECT_EQ(doneCount(), 1);
  EXPECT_FALSE(running);
}

// Once a workbook is open, the component learns which one comes next, so it
// may read it while this one's rows are added; after the last, that nothing
// more comes. A workbook that fails to open hints the next one all the same.
TEST_F(ExtractionRun, EachOpenedWorkbookNamesTheNextOneAndTheLastNamesNone) {
  addBook(QStringLiteral("/in/a.xlsx"), {{QStringLiteral("S"), {{QStringLiteral("$A$1"), QStringLiteral("a")}}}});
  addInput(QStringLiteral("/in/missing.xlsx"));
  addBook(QStringLiteral("/in/c.xlsx"));
  run();
  // "ahead" logs the hinted path, and an empty name means none follows. The failed open of
  // missing.xlsx still hints c.xlsx.
  EXPECT_EQ(excel.log.sequence,
            QStringList({s("open /in/a.xlsx"), s("ahead /in/missing.xlsx"), s("open /in/missing.xlsx"),
                         s("ahead /in/c.xlsx"), s("open /in/c.xlsx"), s("ahead "), s("ahead ")}));
  EXPECT_EQ(reportedLines(fakes.messages), QList<int>{122});
  EXPECT_EQ(doneCount(), 1);
}

TEST_F(ExtractionRun, EachMissingWorkbookIsOneReport) {
  for (int k = 0; k < 10; ++k) addInput(QStringLiteral("/gone/%1.xlsx").arg(k));
  run();
  // Ten separate reports, none merged, and still one "Done.".
  EXPECT_EQ(reportedLines(fakes.messages), QList<int>(10, 122));
  EXPECT_EQ(fakes.ListView2.rowCount(), 0);
  EXPECT_EQ(doneCount(), 1);
}

TEST_F(ExtractionRun, UnreadableCommentReportsItsLinesAndAddsNoRow) {
  for (int tick : {0, 1}) {
    SCOPED_TRACE(tick);
    fakes.messages.shown.clear();
    fakes.ListView2.clear();
    fakes.ListView1.clear();
    fakes.Check1.v = tick;
    addBook(QStringLiteral("/in/a.xlsx"), {{QStringLiteral("S"),
                                            {{QStringLiteral("$A$1"), QStringLiteral("one")},
                                             {QStringLiteral("$A$2"), QString(), true},
                                             {QStringLiteral("$A$3"), QStringLiteral("three")}}}});
    run();
    // 114 is the walk's own report; then the run's for the empty element.
    EXPECT_EQ(reportedLines(fakes.messages), QList<int>({114, tick ? 148 : 146, 150}));
    // The empty element gives no row; the rows for A1 and A3 remain.
    EXPECT_EQ(fakes.ListView2.rowCount(), 2);
    EXPECT_EQ(column2(), QStringList({s("one"), s("three")}));
  }
}

TEST_F(ExtractionRun, UserInstanceRunningAsksOnceAndNoAbandonsTheRun) {
  addBook(QStringLiteral("/in/a.xlsx"), {{QStringLiteral("S"), {{QStringLiteral("$A$1"), QStringLiteral("x")}}}});
  addBook(QStringLiteral("/in/b.xlsx"));
  // Makes the running-instance check find a user's instance, so the question is asked.
  excel.userInstanceRunning = true;
  fakes.messages.answers = {MsgResult::No};
  run();
  ASSERT_EQ(fakes.messages.shown.size(), 1u);
  EXPECT_EQ(fakes.messages.shown[0].buttons, MsgButtons::YesNo);
  // On No nothing is created and the input list is kept.
  EXPECT_EQ(excel.log.created, 0);
  EXPECT_EQ(fakes.ListView1.rowCount(), 2);
  EXPECT_EQ(fakes.ListView2.rowCount(), 0);
  EXPECT_FALSE(running);

  fakes.messages.shown.clear();
  fakes.messages.answers = {MsgResult::Yes};
  run();
  EXPECT_EQ(fakes.messages.texts().size(), 2);  // the question, then "Done."
  EXPECT_EQ(fakes.ListView2.rowCount(), 1);
  // The user's instance is never quit.
  EXPECT_EQ(excel.userLog.quits, 0);
}

TEST_F(ExtractionRun, ClosingTheWindowMidRunEndsItWithNoFurtherMessageOrRow) {
  addBook(QStringLiteral("/in/a.xlsx"),
          {{QStringLiteral("S"),
            {{QStringLiteral("$A$1"), QStringLiteral("1")}, {QStringLiteral("$A$2"), QStringLiteral("2")}}}});
  addBook(QStringLiteral("/in/b.xlsx"), {{QStringLiteral("S"), {{QStringLiteral("$A$1"), QStringLiteral("3")}}}});
  fakes.events.onYield = [&](int n) {
    // Yields 1 and 2 open a.xlsx and 3 comes before A1, so throwing at 4 stops the run after A1
    // and before A2.
    if (n == 4) throw ProgramEnding{};
  };
  EXPECT_THROW(run(), ProgramEnding);
  // Only A1 was added and b.xlsx was never opened. a's instance was still quit and the flag
  // cleared, even though the exception leaves the run.
  EXPECT_EQ(fakes.ListView2.rowCount(), 1);
  EXPECT_TRUE(fakes.messages.shown.empty());
  EXPECT_EQ(excel.log.opened.size(), 1);
  EXPECT_EQ(excel.log.alive, 0);
  EXPECT_FALSE(running);
}

}  // namespace
}  // namespace qng::testing
