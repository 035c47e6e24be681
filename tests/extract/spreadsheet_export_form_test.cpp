// "Save Results As Excel File" on the real window: Form1 offscreen with the
// built-in spreadsheet component. Workbooks built in the test are added
// through the open dialog's interface and extracted; the written workbook
// is read back and compared with the results list row by row. Also: what
// the window does while the export runs, and the desktop's opener (a
// stand-in on PATH) that fails long after the export has ended.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>
#include <fstream>

#include "app/form1.h"
#include "platform/qt/qt_controls.h"
#include "tests/support/fakes.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/form_with_fakes.h"
#include "tests/support/test_application.h"
#include "tests/support/xlsx_cells.h"
#include "tests/workbook/fixture_builders.h"

namespace qng::testing {
namespace {

const QString kCedilla = QString(QChar(0x00B8));

std::string cellName(const char* column, int row) { return column + std::to_string(row); }

class ExportForm : public ::testing::Test, protected FormFakes {
 protected:
  void SetUp() override {
    testApplication();
    ASSERT_TRUE(programFolder.isValid() && temp.isValid() && data.isValid());
    savedTemp = qgetenv("TEMP");
    qputenv("TEMP", QFile::encodeName(temp.path()));
  }
  void TearDown() override {
    form.reset();
    if (savedTemp.isNull()) qunsetenv("TEMP");
    else qputenv("TEMP", savedTemp);
  }

  // A workbook built from `book` under `name` in the test's data folder.
  QString writeBook(const QString& name, const fixture::Book& book) {
    const QString path = data.filePath(name);
    std::ofstream out(QFile::encodeName(path).toStdString(), std::ios::binary);
    const std::string bytes = fixture::xlsx(book);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // Every row of the results list against the written workbook: column A
  // the row's text, column B its text cut to what a cell holds, nothing
  // else in the sheet.
  void expectWorkbookHoldsTheList(const QString& book) {
    ListView& list = form->context().ListView2;
    std::map<std::string, std::string> want;
    for (int r = 1; r <= list.rowCount(); ++r) {
      want[cellName("A", r)] = list.text(r).toStdString();
      const QString text = list.subItem(r, 1).left(32767);
      if (!text.isEmpty()) want[cellName("B", r)] = text.toStdString();
    }
    const auto got = readXlsxCells(book.toStdString()).cells;
    EXPECT_EQ(got.size(), want.size());
    for (int r = 1; r <= list.rowCount(); ++r) {
      for (const char* column : {"A", "B"}) {
        const auto w = want.find(cellName(column, r));
        const auto g = got.find(cellName(column, r));
        EXPECT_EQ(g == got.end() ? std::string("(none)") : g->second,
                  w == want.end() ? std::string("(none)") : w->second)
            << "cell " << cellName(column, r);
      }
    }
  }

  QTemporaryDir temp, data;
  QByteArray savedTemp;
  std::unique_ptr<Form1> form;
};

// Cedillas and line breaks in file names, sheet names and texts, and one
// 40,000-character note: extracted in the window with the file name shown,
// exported, and every row of the written workbook is the list's row.
TEST_F(ExportForm, WorkbookHoldsEveryRowOfTheList) {
  form = startForm();
  ASSERT_TRUE(form);
  const std::string cedilla = "\xC2\xB8";
  const QString first = writeBook(
      "Notes" + kCedilla + "Book.xlsx",
      {{"Notes" + cedilla + "Mix",
        false,
        {{0, 0, "A", "a" + cedilla + "b cedilla"}, {1, 1, "A", "line one\nline two"}, {2, 2, "A", "carriage\rreturn"}}},
       {"Two\rLines", false, {{3, 0, "A", "under a broken name"}}}});
  const QString second =
      writeBook("Plain.xlsx", {{"Long", false, {{0, 0, "A", std::string(40000, 'n')}, {1, 0, "A", "after"}}}});
  dialog.result = QStringList{data.path(), QFileInfo(first).fileName(), QFileInfo(second).fileName()}.join(QChar(0));
  form->PushButton1->click();
  form->Check1->setChecked(true);
  form->PushButton2->click();
  ListView& list = form->context().ListView2;
  ASSERT_EQ(list.rowCount(), 6) << messages.texts().join("|").toStdString();
  EXPECT_TRUE(list.text(1).startsWith(first + " - Notes" + kCedilla + "Mix - ")) << list.text(1).toStdString();
  messages.shown.clear();

  form->PushButton12->click();
  ASSERT_EQ(shell.paths.size(), 1);
  expectWorkbookHoldsTheList(shell.paths[0]);
  EXPECT_EQ(messages.texts(),
            QStringList{"1 cell was longer than the 32767 characters a cell can hold and was cut to that length."});
  EXPECT_FALSE(form->window().busy());
  EXPECT_FALSE(form->ExportRunning);
  EXPECT_EQ(form->context().ProgressBar1.text(), "Progress Bar");
}

// A disk that fills up while the workbook is written: the report says why,
// nothing is handed to the opener, and no cut-short workbook is left.
TEST_F(ExportForm, WorkbookCutShortIsReportedAndNeverOpened) {
  form = startForm();
  ASSERT_TRUE(form);
  std::vector<fixture::Note> notes;
  for (uint32_t r = 0; r < 3000; ++r) notes.push_back({r, 0, "A", "note number " + std::to_string(r)});
  const QString book = writeBook("Many.xlsx", {{"Many", false, notes}});
  dialog.result = book;
  form->PushButton1->click();
  form->PushButton2->click();
  ASSERT_EQ(form->context().ListView2.rowCount(), 3000);
  messages.shown.clear();

  {
    FileSizeLimit limit(20000);
    ASSERT_TRUE(limit.ok());
    form->PushButton12->click();
  }

  EXPECT_TRUE(shell.paths.isEmpty()) << shell.paths.join("|").toStdString();
  // The library's temporary copy of the sheet is what was cut here, which
  // leaves no reason behind: the sentence says what happened instead.
  EXPECT_TRUE(messages.texts().join("|").contains("could not be written: the file was cut short while it was written"))
      << messages.texts().join("|").toStdString();
  QStringList workbooks;
  for (const QFileInfo& f : QDir(temp.path()).entryInfoList(QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot))
    if (f.isDir()) workbooks += QDir(f.filePath()).entryList({"*.xlsx"}, QDir::Files);
    else if (f.suffix() == "xlsx") workbooks += f.fileName();
  EXPECT_TRUE(workbooks.isEmpty()) << workbooks.join("|").toStdString();
  EXPECT_FALSE(form->window().busy());
  EXPECT_FALSE(form->ExportRunning);
}

// While the export runs (at its yields): the pointer is the hourglass, the
// progress bar counts rows, and a second press of the export and "Clear
// Results" do nothing. One workbook with every row, no error boxes, and
// the list still full afterwards.
TEST_F(ExportForm, SecondPressAndClearResultsAreIgnoredWhileItRuns) {
  FakeEventLoop events;
  Form1Services services;
  services.events = &events;
  form = startForm(services);
  ASSERT_TRUE(form);
  ListView& list = form->context().ListView2;
  for (int i = 1; i <= 25000; ++i) list.setSubItem(list.addRow(QStringLiteral("S - A%1").arg(i)), 1, "note");
  QList<int> pointers;
  QStringList progress;
  events.onYield = [&](int) {
    pointers << form->window().pointer();
    progress << form->context().ProgressBar1.text();
    form->PushButton12->click();
    form->PushButton9->click();
  };
  form->PushButton12->click();
  events.onYield = nullptr;

  EXPECT_TRUE(messages.shown.empty()) << messages.texts().join("|").toStdString();
  ASSERT_EQ(shell.paths.size(), 1);
  EXPECT_EQ(list.rowCount(), 25000);
  expectWorkbookHoldsTheList(shell.paths[0]);
  ASSERT_FALSE(pointers.isEmpty());
  EXPECT_EQ(pointers, QList<int>(pointers.size(), kPointerHourglass));
  EXPECT_EQ(progress, (QStringList{"Writing workbook: row 1 of 25000", "Writing workbook: row 10001 of 25000",
                                   "Writing workbook: row 20001 of 25000", "Saving workbook"}));
  EXPECT_FALSE(form->window().busy());
  EXPECT_FALSE(form->ExportRunning);

  form->PushButton9->click();  // idle again: "Clear Results" clears
  EXPECT_EQ(list.rowCount(), 0);
}

// The desktop's opener, a stand-in on PATH, fails (exit 3) only after the
// export has ended and the window went on: the user is still told where
// the workbook is. That workbook is never removed by later exports, while
// the folder of one the opener took is, once it is old.
TEST_F(ExportForm, OpenerThatFailsLateIsReportedAndItsWorkbookStays) {
  QTemporaryDir bin;
  const QString go = bin.filePath("go"), code = bin.filePath("code");
  QFile script(bin.filePath("xdg-open"));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  // Waits for the test's word (at most 20 s), then ends with the code it is given.
  script.write(QByteArray("#!/bin/sh\nn=0\nwhile [ ! -e '") + QFile::encodeName(go) +
               "' ] && [ $n -lt 200 ]; do sleep 0.1; n=$((n+1)); done\nexit $(cat '" + QFile::encodeName(code) +
               "')\n");
  script.close();
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  auto setCode = [&](const char* c) {
    QFile f(code);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c);
  };
  auto letEnd = [&] {
    QFile f(go);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  };
  auto waitForMessages = [&](size_t n) {
    QElapsedTimer waited;
    waited.start();
    while (messages.shown.size() < n && waited.elapsed() < 20000) QTest::qWait(20);
  };
  const QByteArray savedPath = qgetenv("PATH");
  qputenv("PATH", QFile::encodeName(bin.path()) + ":" + savedPath);

  // The window's own shell, not the fake one.
  Form1Services services;
  services.dialog = &dialog;
  services.messages = &messages;
  services.settings = &settings;
  services.clipboard = &clipboard;
  services.programFolder = programFolder.path();
  services.secondsSinceMidnight = [] { return 1; };
  settings.values.insert(QStringLiteral("Snapshot"), QStringLiteral("none"));
  form = std::make_unique<Form1>(services);
  ASSERT_TRUE(form->Form_Load());
  ListView& list = form->context().ListView2;
  list.setSubItem(list.addRow("Sheet1 - B7"), 1, "Check this");
  auto books = [&] {
    QStringList out;
    for (const QString& f : QDir(temp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
      for (const QString& b : QDir(temp.filePath(f)).entryList({"*.xltx"}, QDir::Files))
        out << temp.filePath(f) + "/" + b;
    return out;
  };

  setCode("3");
  form->PushButton12->click();
  EXPECT_TRUE(messages.shown.empty());  // the opener still runs; the window goes on
  EXPECT_FALSE(form->window().busy());
  letEnd();
  waitForMessages(1);
  ASSERT_EQ(books().size(), 1);
  const QString told = books()[0];
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text,
            "No application on this computer opened the new workbook.\r\rIt has been saved as:\r" + told);

  // An export the opener takes (exit 0): nothing is said.
  QFile::remove(go);
  setCode("0");
  form->PushButton12->click();
  letEnd();
  QElapsedTimer waited;
  waited.start();
  while (books().size() < 2 && waited.elapsed() < 20000) QTest::qWait(20);
  QStringList both = books();
  both.removeOne(told);
  ASSERT_EQ(both.size(), 1);
  const QString taken = both[0];
  waited.restart();
  while (!QFileInfo::exists(QFileInfo(taken).absolutePath() + "/.opened") && waited.elapsed() < 20000) QTest::qWait(20);
  EXPECT_EQ(messages.shown.size(), 1u) << messages.texts().join("|").toStdString();

  // An hour later, a third export: the taken folder goes, the told one stays.
  for (const QString& book : {told, taken}) {
    const qint64 then = ::time(nullptr) - 3600;
    struct timespec times[2] = {{then, 0}, {then, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(QFileInfo(book).absolutePath()).constData(), times, 0), 0);
  }
  form->PushButton12->click();
  EXPECT_TRUE(QFile::exists(told));
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(taken).absolutePath()));
  letEnd();
  QTest::qWait(300);
  qputenv("PATH", savedPath);
}

}  // namespace
}  // namespace qng::testing
