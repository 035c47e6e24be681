// The results outputs on the real window: Form1 offscreen with the built-in
// spreadsheet component, a corpus workbook extracted, then "Save Results As
// Text File", "Copy Results To Clipboard", "Save Results As Excel File" and
// "Clear Results" pressed, their outputs compared with the expected bytes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/form1.h"
#include "platform/qt/qt_controls.h"
#include "results_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/form_with_fakes.h"
#include "tests/support/test_application.h"
#include "tests/support/xlsx_cells.h"

namespace qng::testing {
namespace {

QApplication& application() { return testApplication(); }

const QString kCorpus = QStringLiteral(QNG_CORPUS_DIR);
// Three notes on one sheet; each note's text ends in a line feed, which the
// comment walk drops.
const QString kWorkbook = QStringLiteral("poi__comments.xlsx");

class ResultsOutputForm : public ::testing::Test, protected FormFakes {
 protected:
  void SetUp() override {
    if (!QFileInfo::exists(kCorpus + QStringLiteral("/files/") + kWorkbook))
      GTEST_SKIP() << "The workbook corpus is not at " << kCorpus.toStdString() << "; this test needs it.";
    application();
    ASSERT_TRUE(programFolder.isValid() && out.isValid());
    savedTemp = qgetenv("TEMP");
    qputenv("TEMP", out.path().toLocal8Bit());
    form = startForm();
    ASSERT_TRUE(form);

    dialog.result = kCorpus + QStringLiteral("/files/") + kWorkbook;
    form->PushButton1->click();
    form->PushButton2->click();
    messages.shown.clear();
  }
  void TearDown() override {
    if (savedTemp.isNull()) qunsetenv("TEMP");
    else qputenv("TEMP", savedTemp);
  }

  QTemporaryDir out;
  QByteArray savedTemp;
  std::unique_ptr<Form1> form;
};

TEST_F(ResultsOutputForm, SaveCopyExportAndClear) {
  ASSERT_EQ(form->context().ListView2.rowCount(), 3);

  dialog.result = out.filePath(QStringLiteral("results.txt"));
  form->PushButton6->click();
  EXPECT_EQ(dialog.title, "Save");
  EXPECT_EQ(readAll(dialog.result),
            "Cells      \t Value\t\r\n"
            "Sheet1 - A1\tcomment top row1 (index0)\t\r\n"
            "Sheet1 - A3\tcomment top row3 (index2)\t\r\n"
            "Sheet1 - A4\tcomment top row4 (index3)\t\r\n");
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(form->context().ProgressBar1.text(), "Progress Bar");
  EXPECT_FALSE(form->window().busy());

  form->PushButton3->click();
  EXPECT_EQ(clipboard.content,
            "Sheet1 - A1\tcomment top row1 (index0)\r\n"
            "Sheet1 - A3\tcomment top row3 (index2)\r\n"
            "Sheet1 - A4\tcomment top row4 (index3)\r\n");
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_TRUE(messages.shown[0].text.startsWith("Results have been copied to the clipboard.\r\r"));

  form->PushButton12->click();
  EXPECT_EQ(messages.shown.size(), 1u) << messages.texts().join("\n---\n").toStdString();
  ASSERT_EQ(shell.paths.size(), 1);
  EXPECT_EQ(readXlsxCells(shell.paths[0].toStdString()).cells,
            (std::map<std::string, std::string>{{"A1", "Sheet1 - A1"},
                                                {"B1", "comment top row1 (index0)"},
                                                {"A2", "Sheet1 - A3"},
                                                {"B2", "comment top row3 (index2)"},
                                                {"A3", "Sheet1 - A4"},
                                                {"B3", "comment top row4 (index3)"}}));

  form->PushButton9->click();
  EXPECT_EQ(form->context().ListView2.rowCount(), 0);
  EXPECT_EQ(form->context().ListView2.columnCount(), 2);
}

// "Save Results As Text File" onto a disk that fills up midway (here the
// process's file size limit): the one report names the system's reason,
// never "Unknown error", and the window is idle again.
class TextFileForm : public ::testing::Test, protected FormFakes {};

TEST_F(TextFileForm, FileThatStopsGrowingNamesTheReason) {
  application();
  QTemporaryDir out;
  auto form = startForm();
  ASSERT_TRUE(form);
  ListView& list = form->context().ListView2;
  for (int i = 1; i <= 2000; ++i) list.setSubItem(list.addRow(QStringLiteral("Sheet1 - A%1").arg(i)), 1, "a note");
  dialog.result = out.filePath(QStringLiteral("results.txt"));

  {
    FileSizeLimit limit(1000);
    ASSERT_TRUE(limit.ok());
    form->PushButton6->click();
  }

  const QStringList reports = messages.reports();
  ASSERT_EQ(reports.size(), 1) << messages.texts().join("\n---\n").toStdString();
  EXPECT_TRUE(reports[0].startsWith("The file '" + dialog.result + "' could not be written: File too large\r\n"))
      << reports[0].toStdString();
  EXPECT_FALSE(QFileInfo::exists(dialog.result));
  EXPECT_EQ(form->context().ProgressBar1.text(), "Progress Bar");
  EXPECT_FALSE(form->window().busy());
}

}  // namespace
}  // namespace qng::testing
