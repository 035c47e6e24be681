#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>

#include "output/text_export.h"
#include "results_fixture.h"
#include "tests/support/full_disk.h"

namespace qng::testing {
namespace {

class TextExport : public ::testing::Test {
 protected:
  FakeContext fakes;
  Context ctx = fakes.context();
  QTemporaryDir dir;
  QString path(const QString& name = QStringLiteral("r.txt")) { return dir.filePath(name); }
};

// The worked example, then the same list with row 2 unticked: the widths
// still count the unticked row.
TEST_F(TextExport, WritesAlignedTableOfTickedRows) {
  fillResults(fakes.ListView2, {{"Sheet1 - A1", "hello"}, {"Sheet1 - B10", "a longer note"}});
  SaveListviewProperlySpaced(ctx, fakes.ListView2, path(), &fakes.ProgressBar1);
  EXPECT_EQ(readAll(path()),
            "Cells       \t Value\t\r\n"
            "Sheet1 - A1 \thello\t\r\n"
            "Sheet1 - B10\ta longer note\t\r\n");

  fakes.ListView2.setChecked(2, false);
  SaveListviewProperlySpaced(ctx, fakes.ListView2, path(), &fakes.ProgressBar1);
  EXPECT_EQ(readAll(path()),
            "Cells       \t Value\t\r\n"
            "Sheet1 - A1 \thello\t\r\n");
  EXPECT_TRUE(fakes.messages.shown.empty());
}

TEST_F(TextExport, EdgeCasesOfTheTable) {
  struct Case {
    const char* what;
    std::initializer_list<ResultsRow> rows;
    QByteArray expected;
  };
  const Case cases[] = {
      {"empty list: header alone, no blanks", {}, "Cells\t Value\t\r\n"},
      {"header longer than every cell", {{"A1", "x"}}, "Cells\t Value\t\r\nA1   \tx\t\r\n"},
      {"empty sub-item", {{"Sheet1 - A1", ""}}, "Cells      \t Value\t\r\nSheet1 - A1\t\t\r\n"},
      {"text ending in blanks keeps them", {{"S - A1", "note  "}}, "Cells \t Value\t\r\nS - A1\tnote  \t\r\n"},
      {"tab and CR inside a cell written as they stand (the results list holds none)",
       {{"S - A1", "a\tb\rc"}},
       "Cells \t Value\t\r\nS - A1\ta\tb\rc\t\r\n"},
      {"16-bit units count, bytes in the locale's encoding",
       {{"S - \u00e9", "x"}, {"S - A10", "\u00e9t\u00e9"}},
       "Cells  \t Value\t\r\nS - \xc3\xa9  \tx\t\r\nS - A10\t\xc3\xa9t\xc3\xa9\t\r\n"},
      {"a character outside the BMP counts two units",
       {{"S\U0001F600", "x"}, {"S - A1", "y"}},
       "Cells \t Value\t\r\nS\xf0\x9f\x98\x80   \tx\t\r\nS - A1\ty\t\r\n"},
      {"a long text among short ones widens no line",
       {{"S - A1", QString(5000, u'x')}, {"S - A2", "y"}, {"S - A3", "z"}},
       "Cells \t Value\t\r\nS - A1\t" + QByteArray(5000, 'x') + "\t\r\nS - A2\ty\t\r\nS - A3\tz\t\r\n"},
      {"lone surrogates, one ending a cell and one starting the next, each become U+FFFD",
       {{"S - A1", QString(QChar(0xD83D))}, {QString(QChar(0xDE00)), "b"}},
       "Cells \t Value\t\r\nS - A1\t\xef\xbf\xbd\t\r\n\xef\xbf\xbd     \tb\t\r\n"},
  };
  for (const auto& c : cases) {
    fakes.ListView2.rows.clear();
    fillResults(fakes.ListView2, c.rows);
    SaveListviewProperlySpaced(ctx, fakes.ListView2, path(), nullptr);
    EXPECT_EQ(readAll(path()), c.expected) << c.what;
  }
}

TEST_F(TextExport, ProgressForTwoThousandRows) {
  fillResults(fakes.ListView2, {});
  for (int i = 1; i <= 2000; ++i) fakes.ListView2.setSubItem(fakes.ListView2.addRow(QString::number(i)), 1, "v");
  SaveListviewProperlySpaced(ctx, fakes.ListView2, path(), &fakes.ProgressBar1);

  const auto& v = fakes.ProgressBar1.values;
  ASSERT_EQ(v.size(), 3 + 2000 + 2);
  EXPECT_EQ(v.mid(0, 3), (QList<double>{1, 10, 20}));
  EXPECT_DOUBLE_EQ(v[3], 2.0 / 2000 * 100);            // (1 + 2000 \ 2000) / 2000
  EXPECT_DOUBLE_EQ(v[3 + 1999], 2001.0 / 2000 * 100);  // 100.05 for the last row
  EXPECT_EQ(v.mid(2003), (QList<double>{100, 0}));
  EXPECT_EQ(fakes.ProgressBar1.texts,
            (QStringList{"Writing file: r.txt", "Writing file: r.txt", "Writing file: r.txt",
                         "Writing file: r.txt (1000)", "Writing file: r.txt (2000)", "Done.", "Progress Bar"}));

  // Row 1000 unticked: its count is not shown, and it moves no progress.
  fakes.ProgressBar1.texts.clear();
  fakes.ProgressBar1.values.clear();
  fakes.ListView2.setChecked(1000, false);
  SaveListviewProperlySpaced(ctx, fakes.ListView2, path(), &fakes.ProgressBar1);
  EXPECT_FALSE(fakes.ProgressBar1.texts.contains("Writing file: r.txt (1000)"));
  EXPECT_EQ(fakes.ProgressBar1.values.size(), 3 + 1999 + 2);
}

// The file cannot be created (a missing folder, a folder in its place):
// one report, and the save stops; the progress still ends idle.
TEST_F(TextExport, FileThatCannotBeCreatedReportsOnce) {
  fillResults(fakes.ListView2, {{"A1", "x"}, {"A2", "y", false}, {"A3", "z"}});
  for (const QString& target : {path("missing/r.txt"), dir.path()}) {
    fakes.messages.shown.clear();
    SaveListviewProperlySpaced(ctx, fakes.ListView2, target, &fakes.ProgressBar1);
    EXPECT_EQ(reportLabels(fakes.messages), QStringList{"156"}) << target.toStdString();
    ASSERT_FALSE(fakes.messages.reports().isEmpty());
    EXPECT_TRUE(fakes.messages.reports()[0].startsWith("The file '" + target + "' could not be created: "))
        << fakes.messages.reports()[0].toStdString();
    EXPECT_TRUE(fakes.messages.reports()[0].contains(
        "\r\nin Quillmark2021/08/31.ExcelExtract.SaveListviewProperlySpaced at line 156\r\r"));
    EXPECT_EQ(fakes.ProgressBar1.v, 0);
    EXPECT_EQ(fakes.ProgressBar1.t, "Progress Bar");
    EXPECT_FALSE(fakes.ProgressBar1.texts.contains("Done."));
  }
}

// The disk fills up while a long list is written, or while the last lines
// go out at the close: one report naming the file, the save stops, the file
// that was there keeps its content and no partial file is left beside it.
TEST_F(TextExport, FullDiskReportsOnceAndKeepsTheOldFile) {
  fillResults(fakes.ListView2, {});
  for (int i = 1; i <= 240000; ++i)
    fakes.ListView2.setSubItem(fakes.ListView2.addRow(QStringLiteral("Sheet1 - A%1").arg(i)), 1, "a note");
  struct Case {
    const char* what;
    int rows;
    QString label;
  };
  const Case cases[] = {{"many rows: the disk refuses a row's write", 240000, "222"},
                        {"a few rows: the disk refuses them at the close", 3, "232"}};
  for (const auto& c : cases) {
    fakes.ListView2.rows.resize(static_cast<size_t>(c.rows));
    QFile old(path());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
    old.write("the old results\r\n");
    old.close();
    fakes.messages.shown.clear();
    fakes.ProgressBar1.texts.clear();
    {
      FullDisk disk(40);
      SaveListviewProperlySpaced(ctx, fakes.ListView2, path(), &fakes.ProgressBar1);
      EXPECT_EQ(disk.refused, 1) << c.what;
    }
    EXPECT_EQ(reportLabels(fakes.messages), QStringList{c.label}) << c.what;
    ASSERT_FALSE(fakes.messages.reports().isEmpty());
    EXPECT_TRUE(fakes.messages.reports()[0].startsWith("The file '" + path() +
                                                       "' could not be written: No space left on device\r\n"))
        << fakes.messages.reports()[0].toStdString();
    EXPECT_EQ(readAll(path()), "the old results\r\n") << c.what;
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"r.txt"}) << c.what;
    EXPECT_EQ(fakes.ProgressBar1.v, 0);
    EXPECT_EQ(fakes.ProgressBar1.t, "Progress Bar");
    // "Done." comes before the close, as it always has; a row that fails
    // stops the save before it.
    if (c.label == "222") {
      EXPECT_FALSE(fakes.ProgressBar1.texts.contains("Done."));
    }
  }
}

// The window closed halfway through a save: nothing takes the file's place.
TEST_F(TextExport, ClosingTheWindowMidwayKeepsTheOldFile) {
  fillResults(fakes.ListView2, {{"A1", "x"}, {"A2", "y"}});
  QFile old(path());
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old");
  old.close();
  fakes.events.onYield = [&](int) {
    if (fakes.ProgressBar1.v == 50) throw ProgramEnding{};  // row 1 written
  };
  EXPECT_THROW(SaveListviewProperlySpaced(ctx, fakes.ListView2, path(), &fakes.ProgressBar1), ProgramEnding);
  EXPECT_EQ(readAll(path()), "old");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"r.txt"});
}

// A new file gets the usual permissions, an existing one keeps its own.
TEST_F(TextExport, PermissionsOfTheWrittenFile) {
  fillResults(fakes.ListView2, {{"A1", "x"}});
  const mode_t mask = ::umask(0);
  ::umask(mask);
  SaveListviewProperlySpaced(ctx, fakes.ListView2, path(), nullptr);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
  ::chmod(QFile::encodeName(path()).constData(), 0640);
  SaveListviewProperlySpaced(ctx, fakes.ListView2, path(), nullptr);
  ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_TRUE(fakes.messages.shown.empty());
}

// A row removed while the save yields: its reads fail and are reported, the
// rest of the file is still written.
TEST_F(TextExport, RowRemovedDuringTheSave) {
  fillResults(fakes.ListView2, {{"A1", "x"}, {"A2", "y"}});
  bool removed = false;
  fakes.events.onYield = [&](int) {
    if (!removed && fakes.ProgressBar1.v == 50) {  // row 1 written
      removed = true;
      fakes.ListView2.removeRow(2);
    }
  };
  SaveListviewProperlySpaced(ctx, fakes.ListView2, path(), &fakes.ProgressBar1);
  EXPECT_TRUE(removed);
  EXPECT_EQ(reportLabels(fakes.messages), (QStringList{"188", "196", "202"}));
  // The unreadable row is written as ticked, without its cells.
  EXPECT_EQ(readAll(path()), "Cells\t Value\t\r\nA1   \tx\t\r\n\r\n");
}

// A column added while the save yields has no width: each of its cells is
// reported and left out, the rest of every line is written.
TEST_F(TextExport, ColumnAddedDuringTheSave) {
  fillResults(fakes.ListView2, {{"A1", "x"}, {"A2", "y"}});
  fakes.events.onYield = [&](int) {
    if (fakes.ProgressBar1.v == 20 && fakes.ListView2.columnCount() == 2) {  // header written
      fakes.ListView2.addColumn(QStringLiteral("Extra"));
      fakes.ListView2.setSubItem(1, 2, QStringLiteral("not in the file"));
    }
  };
  SaveListviewProperlySpaced(ctx, fakes.ListView2, path(), &fakes.ProgressBar1);
  EXPECT_EQ(reportLabels(fakes.messages), (QStringList{"204", "204"}));
  EXPECT_EQ(readAll(path()), "Cells\t Value\t\r\nA1   \tx\t\r\nA2   \ty\t\r\n");
}

class SaveButton : public TextExport {
 protected:
  void SetUp() override { fillResults(fakes.ListView2, {{"Sheet1 - A1", "hello"}}); }
  const QByteArray kFile = "Cells      \t Value\t\r\nSheet1 - A1\thello\t\r\n";
};

TEST_F(SaveButton, AsksForTheFileAndWritesIt) {
  fakes.dialog.result = path("results");  // typed without an extension
  PushButton6_Click(ctx);
  EXPECT_EQ(fakes.dialog.flags, 2621953);
  EXPECT_EQ(fakes.dialog.title, "Save");
  EXPECT_EQ(fakes.dialog.filter, "Text Files (*.txt)|*.txt|All Files (*.*)|*.*|");
  EXPECT_EQ(fakes.dialog.saves, 1);
  EXPECT_EQ(readAll(path("results")), kFile);
  EXPECT_FALSE(QFile::exists(path("results.txt")));
  EXPECT_TRUE(fakes.messages.shown.empty());  // no question for a new file, no message on success
  EXPECT_EQ(fakes.form.pointers, (QList<int>{kPointerHourglass, kPointerDefault}));
}

TEST_F(SaveButton, CancelDoesNothing) {
  fakes.dialog.name = "left over";
  PushButton6_Click(ctx);
  EXPECT_EQ(fakes.dialog.saves, 1);
  EXPECT_TRUE(fakes.messages.shown.empty());
  EXPECT_TRUE(fakes.form.pointers.isEmpty());
  EXPECT_TRUE(fakes.ProgressBar1.values.isEmpty());
}

TEST_F(SaveButton, AsksBeforeOverwriting) {
  for (MsgResult answer : {MsgResult::No, MsgResult::Yes}) {
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("old");
    f.close();
    fakes.messages.shown.clear();
    fakes.messages.answers = {answer};
    fakes.dialog.result = path();
    PushButton6_Click(ctx);
    ASSERT_EQ(fakes.messages.shown.size(), 1u);
    const auto& q = fakes.messages.shown[0];
    EXPECT_EQ(q.text, "Are you sure you wish to overwrite " + path() + " ?");
    EXPECT_EQ(q.buttons, MsgButtons::YesNo);
    EXPECT_EQ(q.icon, MsgIcon::None);
    EXPECT_TRUE(q.title.isEmpty());  // the short title
    EXPECT_EQ(readAll(path()), answer == MsgResult::Yes ? kFile : QByteArray("old"));
  }
}

TEST_F(SaveButton, UnwritableFileStillRestoresThePointer) {
  fakes.dialog.result = path("missing/r.txt");
  PushButton6_Click(ctx);
  EXPECT_EQ(reportLabels(fakes.messages), QStringList{"156"});
  EXPECT_EQ(fakes.form.p, kPointerDefault);
}

}  // namespace
}  // namespace qng::testing
