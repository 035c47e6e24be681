#include "extract/spreadsheet_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <ctime>

#include "platform/builtin_automation.h"
#include "tests/support/fakes.h"
#include "tests/support/xlsx_cells.h"

namespace qng::testing {
namespace {

const QString kSep = QString(QChar(0x00B8));

QStringList reportLabels(const FakeMessageBox& box) {
  QStringList out;
  for (const auto& r : box.reports()) out << r.section(QStringLiteral("at line "), 1).section(QLatin1Char('\r'), 0, 0);
  return out;
}

// The export against the program's own spreadsheet component, with "TEMP"
// pointed at a folder of the test's own.
class SpreadsheetExport : public ::testing::Test {
 protected:
  QTemporaryDir temp;
  QByteArray savedTemp = qgetenv("TEMP");
  FakeContext fakes;
  automation::BuiltinFactory builtin{{&fakes.clipboard, &fakes.shell, &fakes.messages, nullptr, {}}};
  Context ctx = (fakes.excel = &builtin, fakes.context());
  bool running = false;

  void SetUp() override {
    qputenv("TEMP", temp.path().toLocal8Bit());
    fakes.ListView2.headers = {"Cells", " Value"};
  }
  void exportRows(Context& c, size_t rowLimit = automation::kWorksheetRows) {
    PushButton12_Click(c, running, rowLimit);
  }
  void exportRows() { exportRows(ctx); }
  // The new workbook's cells, by address.
  std::map<std::string, std::string> bookCells(int k = 0) {
    if (fakes.shell.paths.size() <= k) return {{"(no workbook)", ""}};
    return readXlsxCells(fakes.shell.paths[k].toStdString()).cells;
  }
  void TearDown() override {
    if (savedTemp.isNull()) qunsetenv("TEMP");
    else qputenv("TEMP", savedTemp);
  }
  void addRow(const QString& text, const QString& value) {
    fakes.ListView2.setSubItem(fakes.ListView2.addRow(text), 1, value);
  }
  static QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QStringList leftInTemp() { return QDir(temp.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot); }
};

TEST_F(SpreadsheetExport, ResultsBecomeANewWorkbook) {
  addRow("Sheet1 - B7", "Check this");
  addRow("Sheet2 - A1", "Old");
  exportRows();

  EXPECT_TRUE(fakes.messages.shown.empty()) << fakes.messages.texts().join("|").toStdString();
  // The cells go straight into the workbook: the clipboard keeps what the
  // user had on it.
  EXPECT_EQ(fakes.clipboard.content, "(previous clipboard)");
  EXPECT_EQ(fakes.form.pointers, (QList<int>{kPointerHourglass, kPointerDefault}));
  EXPECT_FALSE(running);

  // Handed to the desktop from a folder of its own that only this user may enter.
  ASSERT_EQ(fakes.shell.paths.size(), 1);
  const QString book = fakes.shell.paths[0];
  EXPECT_TRUE(book.endsWith("/Book1.xltx")) << book.toStdString();
  const QString folder = QFileInfo(book).absolutePath();
  EXPECT_EQ(QFileInfo(folder).absolutePath(), QFileInfo(temp.path()).absoluteFilePath());
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto w = readXlsxCells(book.toStdString());
  EXPECT_EQ(w.cells, (std::map<std::string, std::string>{
                         {"A1", "Sheet1 - B7"}, {"B1", "Check this"}, {"A2", "Sheet2 - A1"}, {"B2", "Old"}}));
  EXPECT_TRUE(w.activeCell.empty() || w.activeCell == "A1") << w.activeCell;
  EXPECT_TRUE(w.isTemplate);  // opened as a new, untitled workbook
  // No temporary file: only the workbook's folder is there.
  EXPECT_EQ(leftInTemp(), QStringList{QFileInfo(folder).fileName()});
}

// A clipboard that another program holds makes no difference: the
// clipboard is not used.
TEST_F(SpreadsheetExport, BusyClipboardStillFillsTheWorkbook) {
  addRow("Sheet1 - B7", "Check this");
  fakes.clipboard.failuresLeft = 100000;
  exportRows();
  EXPECT_TRUE(fakes.messages.shown.empty()) << fakes.messages.texts().join("|").toStdString();
  EXPECT_EQ(bookCells(), (std::map<std::string, std::string>{{"A1", "Sheet1 - B7"}, {"B1", "Check this"}}));
  EXPECT_EQ(fakes.clipboard.content, "(previous clipboard)");
}

// Each row's cells arrive as the list holds them, whatever they contain: a
// cedilla (the old separator) or a line break in a sheet name, a path or a
// text splits nothing and adds no row. An empty list gives an empty
// workbook.
TEST_F(SpreadsheetExport, RowsStayWholeAndEmptyList) {
  struct Case {
    const char* what;
    QString text, value;
  };
  const Case cases[] = {
      {"cedilla in the text", "Sheet1 - B2", "a" + kSep + "b cedilla"},
      {"cedilla in the sheet name", "Notes" + kSep + "Mix - B2", "mix note"},
      {"cedilla in the path", "/data/a" + kSep + "b.xlsx - S - A1", "note"},
      {"line break in the sheet name", "Two\nLines - C3", "x"},
      {"line breaks in the text", "S - A1", "one\r\ntwo\nthree\rfour"},
      {"only cedillas", kSep + kSep, kSep},
      {"empty text", "S - A9", ""},
  };
  std::map<std::string, std::string> expected;
  int r = 0;
  for (const auto& c : cases) {
    const QString text = c.text, value = c.value;
    addRow(text, value);
    ++r;
    expected["A" + std::to_string(r)] = text.toStdString();
    if (!value.isEmpty()) expected["B" + std::to_string(r)] = value.toStdString();
  }
  exportRows();
  EXPECT_TRUE(fakes.messages.shown.empty()) << fakes.messages.texts().join("|").toStdString();
  EXPECT_EQ(bookCells(), expected);

  fakes.ListView2.rows.clear();
  exportRows();
  EXPECT_TRUE(fakes.messages.shown.empty()) << fakes.messages.texts().join("|").toStdString();
  ASSERT_EQ(fakes.shell.paths.size(), 2);
  EXPECT_TRUE(bookCells(1).empty());
}

// Nothing on the desktop opens the workbook: the user learns where it is,
// and that workbook stays however old it gets; later exports, whose
// workbooks the desktop took, clear only their own folders.
TEST_F(SpreadsheetExport, WorkbookNobodyOpensIsNotLost) {
  addRow("Sheet1 - B7", "Check this");
  fakes.shell.ok = false;
  exportRows();
  ASSERT_EQ(fakes.shell.paths.size(), 1);
  ASSERT_EQ(fakes.messages.shown.size(), 1u);
  EXPECT_TRUE(fakes.messages.reports().isEmpty());
  const QString told = fakes.shell.paths[0];
  EXPECT_EQ(fakes.messages.shown[0].text,
            "No application on this computer opened the new workbook.\r\rIt has been saved as:\r" + told);
  EXPECT_TRUE(QFile::exists(told));

  // Both folders made old; two more exports that the desktop opens.
  fakes.shell.ok = true;
  auto age = [](const QString& folder) {
    const qint64 then = ::time(nullptr) - 3600;
    struct timespec times[2] = {{then, 0}, {then, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0), 0);
  };
  exportRows();
  ASSERT_EQ(fakes.shell.paths.size(), 2);
  age(QFileInfo(told).absolutePath());
  age(QFileInfo(fakes.shell.paths[1]).absolutePath());
  exportRows();
  EXPECT_TRUE(QFile::exists(told));
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(fakes.shell.paths[1]).absolutePath()));
  EXPECT_EQ(fakes.messages.shown.size(), 1u);
}

// No spreadsheet component at all: line 120 is reported once, nothing
// else (every later step would only fail again), and nothing is left.
TEST_F(SpreadsheetExport, ComponentThatCannotStart) {
  fakes.excel = &fakes.noExcel;
  Context noExcel = fakes.context();
  addRow("Sheet1 - B7", "Check this");
  exportRows(noExcel);
  EXPECT_EQ(reportLabels(fakes.messages), QStringList{"120"});
  EXPECT_TRUE(fakes.messages.reports()[0].startsWith(
      "No spreadsheet component\r\nin Quillmark2021/08/31.Form1.PushButton12_Click at line 120\r\r"));
  EXPECT_TRUE(leftInTemp().isEmpty()) << leftInTemp().join(",").toStdString();
  EXPECT_EQ(fakes.form.p, kPointerDefault);
  EXPECT_FALSE(running);
}

// A component whose new sheet takes no cells (its ranges lack setValues):
// the first refusal is reported once and the workbook, which would hold
// part of the results, is never shown.
class SheetThatTakesNoCells : public automation::Factory {
 public:
  struct Range : automation::Range {
    QString address() override { return "$A$1"; }
    void copy() override {}
    void select() override {}
  };
  struct Sheet : automation::Worksheet {
    QString name() override { return "Sheet1"; }
    std::shared_ptr<automation::Comments> comments() override { throw Failure("no comments"); }
    std::shared_ptr<automation::Range> usedRange() override { return std::make_shared<Range>(); }
    std::shared_ptr<automation::Range> range(const QString&) override { return std::make_shared<Range>(); }
    void paste() override {}
  };
  struct Book : automation::Workbook {
    QString name() override { return "Book1"; }
    std::shared_ptr<automation::Worksheets> worksheets() override { throw Failure("no sheets"); }
    std::shared_ptr<automation::Worksheet> activeSheet() override { return std::make_shared<Sheet>(); }
  };
  struct Books : automation::Workbooks {
    int count() override { return 0; }
    std::shared_ptr<automation::Workbook> item(int) override { throw Failure("no workbook"); }
    std::shared_ptr<automation::Workbook> open(const QString&) override { throw Failure("no opening"); }
    std::shared_ptr<automation::Workbook> openText(const QString&, int, const QString&) override {
      throw Failure("no opening");
    }
    std::shared_ptr<automation::Workbook> add() override { return std::make_shared<Book>(); }
  };
  struct App : automation::Application {
    explicit App(int& shown) : shown_(shown) {}
    QString defaultValue() override { return "stand-in"; }
    std::shared_ptr<automation::Workbooks> workbooks() override { return std::make_shared<Books>(); }
    std::shared_ptr<automation::Workbook> activeWorkbook() override { return std::make_shared<Book>(); }
    bool displayAlerts() override { return false; }
    void setDisplayAlerts(bool) override {}
    void setVisible(bool on) override { shown_ += on; }
    void quit() override {}
    int& shown_;
  };
  std::shared_ptr<automation::Application> create() override { return std::make_shared<App>(shown); }
  std::shared_ptr<automation::Application> attach() override { throw Failure("none running"); }
  int shown = 0;
};

TEST_F(SpreadsheetExport, WorkbookThatTakesNoCellsIsNeverShown) {
  SheetThatTakesNoCells component;
  fakes.excel = &component;
  Context c = fakes.context();
  for (int i = 1; i <= 25000; ++i) addRow(QStringLiteral("S - A%1").arg(i), "x");
  exportRows(c);
  EXPECT_EQ(reportLabels(fakes.messages), QStringList{"130"});
  EXPECT_TRUE(fakes.messages.reports()[0].startsWith("Object doesn't support this property or method\r\n"))
      << fakes.messages.reports()[0].toStdString();
  EXPECT_EQ(component.shown, 0);
  EXPECT_EQ(fakes.ProgressBar1.t, "Progress Bar");
  EXPECT_EQ(fakes.form.p, kPointerDefault);
}

// The window closed while the export yields: the temporary file goes too.
TEST_F(SpreadsheetExport, ClosingTheWindowMidwayLeavesNoFile) {
  addRow("A1", "x");
  addRow("A2", "y");
  fakes.events.onYield = [](int n) {
    if (n == 2) throw ProgramEnding{};
  };
  EXPECT_THROW(exportRows(), ProgramEnding);
  EXPECT_TRUE(leftInTemp().isEmpty()) << leftInTemp().join(",").toStdString();
}

// No folder for the workbook can be made: one report that names the
// folder, nothing opened, the window idle again.
TEST_F(SpreadsheetExport, TemporaryFolderThatDoesNotExist) {
  qputenv("TEMP", temp.filePath("missing").toLocal8Bit());
  addRow("A1", "x");
  exportRows();
  EXPECT_EQ(reportLabels(fakes.messages), QStringList{"140"});
  ASSERT_FALSE(fakes.messages.reports().isEmpty());
  EXPECT_TRUE(fakes.messages.reports()[0].startsWith("No folder for the new workbook could be made in '" +
                                                     temp.filePath("missing") + "'"))
      << fakes.messages.reports()[0].toStdString();
  EXPECT_TRUE(fakes.shell.paths.isEmpty());
  EXPECT_EQ(fakes.form.p, kPointerDefault);
}

// More ticked rows than a worksheet holds (the limit made small here; the
// window's is 1,048,576): said at once, before anything is made, and
// nothing is opened. Unticked rows do not count; exactly the limit goes.
TEST_F(SpreadsheetExport, MoreTickedRowsThanASheetHoldsOpenNothing) {
  struct Case {
    const char* what;
    int rows, unticked;
    bool exported;
  };
  const Case cases[] = {
      {"one row too many", 4, 0, false}, {"too many, one unticked", 4, 1, true}, {"exactly the limit", 3, 0, true}};
  for (const auto& c : cases) {
    fakes.ListView2.rows.clear();
    fakes.shell.paths.clear();
    fakes.messages.shown.clear();
    fakes.events.yields = 0;
    for (int i = 1; i <= c.rows; ++i) addRow(QStringLiteral("S - A%1").arg(i), "x");
    for (int i = 1; i <= c.unticked; ++i) fakes.ListView2.setChecked(i, false);
    const QStringList before = leftInTemp();
    exportRows(ctx, 3);
    if (c.exported) {
      EXPECT_TRUE(fakes.messages.shown.empty()) << c.what << ": " << fakes.messages.texts().join("|").toStdString();
      EXPECT_EQ(fakes.shell.paths.size(), 1) << c.what;
    } else {
      ASSERT_EQ(fakes.messages.shown.size(), 1u) << c.what;
      EXPECT_EQ(fakes.messages.shown[0].text,
                "4 rows are ticked, more than the 3 rows a worksheet can hold.\r\rNo workbook was made. Untick rows "
                "until no more than 3 are left, or save the results as a text file.");
      EXPECT_TRUE(fakes.shell.paths.isEmpty()) << c.what;
      EXPECT_EQ(leftInTemp(), before) << c.what;    // no folder, no workbook
      EXPECT_EQ(fakes.events.yields, 0) << c.what;  // said before any work
    }
    EXPECT_EQ(fakes.form.p, kPointerDefault) << c.what;
    EXPECT_FALSE(running) << c.what;
  }
}

// The export works on the rows ticked when it starts. While it runs (here
// at each of its yields) the pointer is the hourglass, a second start does
// nothing, and a list emptied or unticked under it changes nothing: no
// reports, one workbook with every row. The progress bar counts the rows
// written and goes back to idle.
TEST_F(SpreadsheetExport, SnapshotAndProgressWhileItRuns) {
  const int n = 25000;
  std::map<std::string, std::string> expected;
  for (int i = 1; i <= n; ++i) {
    addRow(QStringLiteral("S - A%1").arg(i), QStringLiteral("note %1").arg(i));
    expected["A" + std::to_string(i)] = QStringLiteral("S - A%1").arg(i).toStdString();
    expected["B" + std::to_string(i)] = QStringLiteral("note %1").arg(i).toStdString();
  }
  QList<int> pointers;
  fakes.events.onYield = [&](int k) {
    pointers << fakes.form.p;
    EXPECT_TRUE(running);
    exportRows();  // a second press: refused
    if (k == 1) fakes.ListView2.setChecked(5, false);
    if (k == 2) fakes.ListView2.rows.clear();
  };
  exportRows();
  fakes.events.onYield = nullptr;
  EXPECT_TRUE(fakes.messages.shown.empty()) << fakes.messages.texts().join("|").toStdString();
  ASSERT_EQ(fakes.shell.paths.size(), 1);
  EXPECT_EQ(bookCells(), expected);
  EXPECT_EQ(pointers, QList<int>(pointers.size(), kPointerHourglass));
  EXPECT_GE(pointers.size(), 3);
  EXPECT_EQ(fakes.ProgressBar1.texts,
            (QStringList{"Writing workbook: row 1 of 25000", "Writing workbook: row 10001 of 25000",
                         "Writing workbook: row 20001 of 25000", "Saving workbook", "Progress Bar"}));
  EXPECT_EQ(fakes.ProgressBar1.values, (QList<double>{0, 40, 80, 100, 0}));
  EXPECT_EQ(fakes.form.p, kPointerDefault);
  EXPECT_FALSE(running);
}

// Only the ticked rows go into the workbook, as into the text file and the
// clipboard.
TEST_F(SpreadsheetExport, TickedRowsOnly) {
  addRow("Sheet1 - A1", "kept");
  addRow("Sheet1 - A2", "left out");
  addRow("Sheet1 - A3", "kept too");
  fakes.ListView2.setChecked(2, false);
  exportRows();
  EXPECT_TRUE(fakes.messages.shown.empty()) << fakes.messages.texts().join("|").toStdString();
  ASSERT_EQ(fakes.shell.paths.size(), 1);
  EXPECT_EQ(readXlsxCells(fakes.shell.paths[0].toStdString()).cells,
            (std::map<std::string, std::string>{
                {"A1", "Sheet1 - A1"}, {"B1", "kept"}, {"A2", "Sheet1 - A3"}, {"B2", "kept too"}}));
}

// A 40,000-character note is cut to what a cell holds, every row still
// arrives, and one message after the export says how many cells were cut;
// a note that looks escaped reads back as written.
// One cell cut: the message in the singular names the limit.
TEST_F(SpreadsheetExport, OneCellCutNamesTheLimit) {
  addRow("Sheet1 - A1", QString(32768, QLatin1Char('n')));
  addRow("Sheet1 - A2", "short");
  exportRows();
  EXPECT_TRUE(fakes.messages.reports().isEmpty()) << fakes.messages.texts().join("|").toStdString();
  ASSERT_EQ(fakes.messages.shown.size(), 1u);
  EXPECT_EQ(fakes.messages.shown[0].text,
            "1 cell was longer than the 32767 characters a cell can hold and was cut to that length.");
}

TEST_F(SpreadsheetExport, LongNotesAndEscapedLookingTexts) {
  addRow("Sheet1 - A1", QString(40000, QLatin1Char('n')));
  addRow("Sheet1 - A2", "_x0041_");
  addRow("Sheet1 - A3", QString(32768, QLatin1Char('m')));
  addRow("Sheet1 - A4", "last");
  exportRows();
  EXPECT_TRUE(fakes.messages.reports().isEmpty()) << fakes.messages.texts().join("|").toStdString();
  ASSERT_EQ(fakes.messages.shown.size(), 1u);
  EXPECT_EQ(fakes.messages.shown[0].text,
            "2 cells were longer than the 32767 characters a cell can hold and were cut to that length.");
  ASSERT_EQ(fakes.shell.paths.size(), 1);
  EXPECT_EQ(readXlsxCells(fakes.shell.paths[0].toStdString()).cells,
            (std::map<std::string, std::string>{{"A1", "Sheet1 - A1"},
                                                {"B1", std::string(32767, 'n')},
                                                {"A2", "Sheet1 - A2"},
                                                {"B2", "_x0041_"},
                                                {"A3", "Sheet1 - A3"},
                                                {"B3", std::string(32767, 'm')},
                                                {"A4", "Sheet1 - A4"},
                                                {"B4", "last"}}));
}

// Leftovers of earlier exports go at the start of the next one: old
// temporary files and workbook folders of this program. A young one (an
// export may still be under way), a folder that the spreadsheet program
// still uses (its lock file) or that holds something else, and other
// names stay.
TEST_F(SpreadsheetExport, LeftoversOfEarlierExportsAreRemoved) {
  auto make = [&](const QString& name, const QStringList& files, bool old) {
    const QString at = temp.filePath(name);
    if (files.isEmpty()) {
      QFile f(at);
      EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    } else {
      EXPECT_TRUE(QDir().mkdir(at));
      for (const QString& file : files) {
        QFile f(at + "/" + file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
      }
    }
    if (old) {
      const QDateTime then = QDateTime::currentDateTime().addSecs(-3600);
      struct timespec times[2] = {{then.toSecsSinceEpoch(), 0}, {then.toSecsSinceEpoch(), 0}};
      EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(at).constData(), times, 0), 0);
    }
  };
  const QString mark = automation::kHandedOverMark;  // the desktop took the workbook
  make("quillet-results-a1B2c3.txt", {}, true);
  make("quillet-Ab12Cd", {"Book1.xltx", mark}, true);
  make("quillet-Ef34Gh", {"Book1.xlsx", "Book2.xltx", mark}, true);
  make("quillet-results-young1.txt", {}, false);
  make("quillet-Young1", {"Book1.xltx", mark}, false);
  make("quillet-Lock12", {"Book1.xlsx", ".~lock.Book1.xlsx#", mark}, true);
  make("quillet-Mine12", {"Book1.xltx", "notes.txt", mark}, true);
  make("quillet-Told12", {"Book1.xltx"}, true);  // named in a message: no mark
  make("quillet-notes.txt", {}, true);
  make("other-Ab12Cd", {"Book1.xltx", mark}, true);

  addRow("Sheet1 - A1", "x");
  exportRows();
  ASSERT_EQ(fakes.shell.paths.size(), 1);
  QStringList left = leftInTemp();
  left.removeOne(QFileInfo(fakes.shell.paths[0]).absoluteDir().dirName());  // this export's
  left.sort();
  EXPECT_EQ(left, (QStringList{"other-Ab12Cd", "quillet-Lock12", "quillet-Mine12", "quillet-Told12", "quillet-Young1",
                               "quillet-notes.txt", "quillet-results-young1.txt"}));
}

// The same clean-up on a file system of the test's own, where leftovers
// can be another user's or refuse to go: those stay (a folder keeps what
// would not go), links are never followed, and the export goes on.
TEST_F(SpreadsheetExport, LeftoversThatAreNotOursOrWillNotGoStay) {
  using E = FileSystem::FolderEntry;
  const qint64 old = ::time(nullptr) - 3600, young = ::time(nullptr) - 60;
  const QString t = temp.path();
  auto& files = fakes.files;
  files.listings[t] = {
      {"quillet-results-a1B2c3.txt", E::File, true, old}, {"quillet-results-other1.txt", E::File, false, old},
      {"quillet-results-stays1.txt", E::File, true, old}, {"quillet-results-young1.txt", E::File, true, young},
      {"quillet-results-link12.txt", E::Link, true, old}, {"quillet-Ab12Cd", E::Folder, true, old},
      {"quillet-Other1", E::Folder, false, old},          {"quillet-Stays1", E::Folder, true, old},
      {"quillet-Link12", E::Folder, true, old},           {"quillet-Pipe12", E::Folder, true, old},
      {"quillet-Empty1", E::Folder, true, old},
  };
  const E mark{automation::kHandedOverMark, E::File, true, old};
  files.listings[t + "/quillet-Ab12Cd"] = {
      {"Book1.xltx", E::File, true, old}, {"Book2.xlsx", E::File, true, old}, mark};
  files.listings[t + "/quillet-Other1"] = {{"Book1.xltx", E::File, false, old}, mark};
  files.listings[t + "/quillet-Stays1"] = {
      {"Book1.xltx", E::File, true, old}, {"Book2.xltx", E::File, true, old}, mark};
  files.listings[t + "/quillet-Link12"] = {{"Book1.xltx", E::Link, true, old}};
  files.listings[t + "/quillet-Pipe12"] = {{"Book1.xltx", E::Other, true, old}};
  files.listings[t + "/quillet-Empty1"] = {};
  files.unremovable = {t + "/quillet-results-stays1.txt", t + "/quillet-Stays1/Book1.xltx"};

  addRow("Sheet1 - A1", "x");
  exportRows();
  EXPECT_TRUE(fakes.messages.shown.empty()) << fakes.messages.texts().join("|").toStdString();
  ASSERT_EQ(fakes.shell.paths.size(), 1);
  EXPECT_EQ(readXlsxCells(fakes.shell.paths[0].toStdString()).cells,
            (std::map<std::string, std::string>{{"A1", "Sheet1 - A1"}, {"B1", "x"}}));
  EXPECT_EQ(files.removed,
            (QStringList{t + "/quillet-results-a1B2c3.txt", t + "/quillet-Ab12Cd/Book1.xltx",
                         t + "/quillet-Ab12Cd/Book2.xlsx", t + "/quillet-Ab12Cd/.opened", t + "/quillet-Ab12Cd",
                         t + "/quillet-Stays1/Book2.xltx", t + "/quillet-Stays1/.opened", t + "/quillet-Empty1"}));
  QStringList left;
  for (const auto& e : files.listings[t]) left << e.name;
  EXPECT_EQ(left, (QStringList{"quillet-results-other1.txt", "quillet-results-stays1.txt", "quillet-results-young1.txt",
                               "quillet-results-link12.txt", "quillet-Other1", "quillet-Stays1", "quillet-Link12",
                               "quillet-Pipe12"}));
  EXPECT_EQ(files.listings[t + "/quillet-Stays1"].size(), 1u);
}

TEST(DeleteFileForced, RemovesReadOnlyFilesInReadOnlyFolders) {
  QTemporaryDir dir;
  const QString folder = dir.filePath("locked");
  ASSERT_TRUE(QDir().mkdir(folder));
  const QString file = folder + "/1.txt";
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  ::chmod(QFile::encodeName(file).constData(), 0400);
  ::chmod(QFile::encodeName(folder).constData(), 0500);

  FakeContext fakes;
  Context ctx = fakes.context();
  DeleteFileForced(ctx, file);
  EXPECT_FALSE(QFile::exists(file));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0500u);  // the folder is closed again
  EXPECT_EQ(fakes.events.yields, 1);

  DeleteFileForced(ctx, file);  // already gone: nothing reported
  EXPECT_TRUE(fakes.messages.shown.empty());
  EXPECT_THROW(ctx.files.deleteFile(file), Failure);
  ::chmod(QFile::encodeName(folder).constData(), 0700);
}

}  // namespace
}  // namespace qng::testing
