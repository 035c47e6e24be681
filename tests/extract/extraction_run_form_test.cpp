// The window's main job on real workbooks: Form1 offscreen with the built-in
// spreadsheet component, files added through the open dialog's interface,
// "Start Extracting" pressed, and the results list compared with the
// corpus's reference answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>

#include "app/form1.h"
#include "extract/comment_walk.h"
#include "platform/qt/qt_controls.h"
#include "tests/support/fakes.h"
#include "tests/support/form_with_fakes.h"
#include "tests/support/test_application.h"

namespace qng::testing {
namespace {

// Creates or returns the shared QApplication that the widgets and the event loop need.
QApplication& application() { return testApplication(); }

// Set at build time; SetUp skips every test when its files folder is absent.
const QString kCorpus = QStringLiteral(QNG_CORPUS_DIR);
QString corpusFile(const QString& name) { return kCorpus + QStringLiteral("/files/") + name; }

// Undoes the reference files' backslash escapes. "\n", "\r" and "\t" become the control
// characters, any other escaped character stands for itself, and a backslash at the very end is
// kept. For example, "a\\tb" becomes "a", a tab and "b".
QString unescape(const QString& field) {
  QString out;
  out.reserve(field.size());
  for (qsizetype k = 0; k < field.size(); ++k) {
    if (field[k] != QLatin1Char('\\') || k + 1 == field.size()) {
      out += field[k];
      continue;
    }
    const QChar c = field[++k];
    out += c == QLatin1Char('n')   ? QChar(u'\n')
           : c == QLatin1Char('r') ? QChar(u'\r')
           : c == QLatin1Char('t') ? QChar(u'\t')
                                   : c;
  }
  return out;
}

// One results row as "location TAB text".
using Rows = QStringList;

// The reference answer of one workbook as the results list must show it:
// blocks of rows per sheet, in sheet order; within a sheet any order.
QList<Rows> expectedBlocks(const QString& file, const QString& prefix) {
  // One .tsv per workbook, named after the workbook.
  QFile f(kCorpus + QStringLiteral("/expected/") + file + QStringLiteral(".tsv"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
  QList<Rows> blocks;
  QString sheet;
  // Each line is sheet name, address and text, tab-separated. A line with another field count is
  // reported as a failure and skipped.
  for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QStringList fields = line.split(QLatin1Char('\t'));
    EXPECT_EQ(fields.size(), 3) << line.toStdString();
    if (fields.size() != 3) continue;
    const QString name = unescape(fields[0]);
    // Line feeds are removed as the walk removes them, so the expected text matches what the list
    // shows.
    const QString text = unescape(fields[2]).remove(QLatin1Char('\n'));
    // A new block starts whenever the sheet name differs from the previous line's, so each sheet's
    // lines must be grouped together in the file.
    if (blocks.isEmpty() || name != sheet) blocks.append(Rows());
    sheet = name;
    // The address is taken as the reference writes it. The prefix lets a test expect the path in
    // front.
    blocks.last() << prefix + name + QStringLiteral(" - ") + fields[1] + QLatin1Char('\t') + text;
  }
  return blocks;
}

class FormRun : public ::testing::Test, protected FormFakes {
 protected:
  void SetUp() override {
    if (!QFileInfo(kCorpus + QStringLiteral("/files")).isDir())
      GTEST_SKIP() << "The workbook corpus is not at " << kCorpus.toStdString() << "; these tests need it.";
    // The application must exist before the form is built.
    application();
    ASSERT_TRUE(programFolder.isValid());
    form = startForm();
    ASSERT_TRUE(form);
    // Startup messages are dropped so each test counts only what its own actions show.
    messages.shown.clear();
  }

  // "Add Excel File(s)" with these corpus files chosen in one folder.
  void addThroughDialog(const QStringList& names) {
    QStringList answer{kCorpus + QStringLiteral("/files")};
    answer += names;
    // One file is answered as its full path. Several are answered as the folder followed by the
    // bare names, joined by NUL characters.
    dialog.result = names.size() == 1 ? corpusFile(names[0]) : answer.join(QChar(0));
    form->PushButton1->click();
  }

  Rows results() const {
    Rows out;
    ListView& list = form->context().ListView2;
    // List rows are 1-based. Location and second column are joined by a tab, like the reference
    // rows.
    for (int r = 1; r <= list.rowCount(); ++r) out << list.text(r) + QLatin1Char('\t') + list.subItem(r, 1);
    return out;
  }

  // The results rows from `first` on match the reference blocks in order.
  void expectBlocks(const Rows& rows, qsizetype first, const QList<Rows>& blocks, const QString& file) {
    SCOPED_TRACE(file.toStdString());
    qsizetype at = first;
    for (Rows want : blocks) {
      // ASSERT ends the comparison when rows run short instead of reading past the end.
      ASSERT_LE(at + want.size(), rows.size());
      Rows got = rows.mid(at, want.size());
      // Both sides are sorted, so only each sheet's set of rows and the order of the blocks are
      // checked.
      std::sort(want.begin(), want.end());
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, want);
      at += want.size();
    }
  }

  std::unique_ptr<Form1> form;
};

TEST_F(FormRun, ResultsListMatchesTheReferenceAnswers) {
  const QStringList files{QStringLiteral("sheetjs__comments_stress_test.xlsx"),
                          QStringLiteral("poi__commentTest.xlsx"),
                          QStringLiteral("lotest__filter-with-notes.ods"),
                          QStringLiteral("roo__comments.ods"),
                          QStringLiteral("poi__36947.xls"),
                          QStringLiteral("sheetjs__biff5_comments_stress_test.xls")};
  addThroughDialog(files);
  ListView& input = form->context().ListView1;
  ASSERT_EQ(input.rowCount(), files.size());
  EXPECT_EQ(input.text(1), corpusFile(files[0]));

  form->PushButton2->click();
  // After the run the window is idle again: the flag is cleared, the progress text is reset and
  // the window is not busy.
  EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Done.")});
  EXPECT_FALSE(form->ExtractionRunning);
  EXPECT_EQ(form->context().ProgressBar1.text(), QStringLiteral("Progress Bar"));
  EXPECT_FALSE(form->window().busy());

  const Rows rows = results();
  qsizetype at = 0;
  for (const QString& f : files) {
    const auto blocks = expectedBlocks(f, QString());
    expectBlocks(rows, at, blocks, f);
    // The next workbook's rows begin right after this one's.
    for (const auto& b : blocks) at += b.size();
  }
  // No rows beyond those of all the reference answers.
  EXPECT_EQ(rows.size(), at);
  // Rows start ticked, so an untouched list is exported whole.
  ListView& list = form->context().ListView2;
  for (int r = 1; r <= list.rowCount(); ++r) ASSERT_TRUE(list.checked(r)) << r;
}

TEST_F(FormRun, IncludeFilenameCheckBoxPutsThePathInFront) {
  const QString file = QStringLiteral("poi__comments.xlsx");
  form->Check1->setChecked(true);
  addThroughDialog({file});
  form->PushButton2->click();
  // With the box ticked, every location starts with the full corpus path and " - ".
  expectBlocks(results(), 0, expectedBlocks(file, corpusFile(file) + QStringLiteral(" - ")), file);
}

TEST_F(FormRun, DamagedWorkbookBetweenTwoGoodOnesIsReportedOnceAtLine122) {
  const QString good1 = QStringLiteral("poi__comments.xlsx"), bad = QStringLiteral("poi__xlsx-corrupted.xlsx"),
                good2 = QStringLiteral("roo__comments.ods");
  addThroughDialog({good1, bad, good2});
  form->PushButton2->click();

  const QStringList reports = messages.reports();
  ASSERT_EQ(reports.size(), 1) << reports.join(QStringLiteral("\n---\n")).toStdString();
  EXPECT_TRUE(reports[0].contains(bad)) << reports[0].toStdString();
  // The damaged file is reported by the form's click handler, not inside the walk.
  EXPECT_TRUE(reports[0].contains(QStringLiteral("in Quillmark2021/08/31.Form1.PushButton2_Click at line 122\r\r")));
  EXPECT_EQ(messages.texts().last(), QStringLiteral("Done."));

  const Rows rows = results();
  const auto blocks1 = expectedBlocks(good1, QString());
  expectBlocks(rows, 0, blocks1, good1);
  // n1, good1's row count, is where good2's rows must begin, so the bad file added nothing between
  // them.
  qsizetype n1 = 0;
  for (const auto& b : blocks1) n1 += b.size();
  expectBlocks(rows, n1, expectedBlocks(good2, QString()), good2);
}

// Closing the window during a run ends the program: the run stops at its next
// yield, shows nothing more and adds no further row, and the event loop quits.
TEST_F(FormRun, ClosingTheWindowDuringARunQuits) {
  addThroughDialog({QStringLiteral("lotest__filter-with-notes.ods"), QStringLiteral("poi__36947.xls")});
  // Ends the loop with code 2 after 20 seconds, so a run that never stops fails the exec check
  // instead of hanging.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(2); });
  watchdog.start(20000);
  // Both steps are queued. The outer callback starts the run, and the close, queued before the
  // click, runs only once the run yields to the event loop.
  QTimer::singleShot(0, form.get(), [&] {
    QTimer::singleShot(0, form.get(), [&] { form->close(); });
    form->PushButton2->click();
  });
  // 0 means the loop ended through the close, not through the watchdog.
  EXPECT_EQ(application().exec(), 0);
  EXPECT_TRUE(form->closed());
  EXPECT_FALSE(form->ExtractionRunning);
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(form->context().ListView2.rowCount(), 0);
}

}  // namespace
}  // namespace qng::testing
