// The window's folder button and note-gleaner-cli over one nested tree: the
// same workbooks in the same order, and for each comment the same location
// and text, in the results list and in the tool's tsv and text formats.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/form1.h"
#include "tests/support/form_with_fakes.h"
#include "tests/support/test_application.h"
#include "tests/support/xml_spreadsheet.h"

namespace qng::testing {
namespace {

QString s(const char* utf8) { return QString::fromUtf8(utf8); }

struct Row {
  QString location, text;
  bool operator==(const Row&) const = default;
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.location.toStdString() << " | " << r.text.toStdString(); }

QByteArray runTool(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral(QNG_BIN_DIR "/note-gleaner-cli"), args);
  EXPECT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return p.readAllStandardOutput();
}

TEST(FrontEnds, FolderButtonAndCommandLineTakeTheSameFilesAndShowTheSameRows) {
  testApplication();
  QTemporaryDir programFolder, tree;
  ASSERT_TRUE(programFolder.isValid() && tree.isValid());
  const QString root = tree.path();
  // Names whose case-blind order differs from their byte order, on three
  // levels; a hidden file, "~" files and a "~" folder, a file of another
  // extension, and a link back up that must not walk anything twice.
  int n = 0;
  const auto book = [&](const QString& relative, const QString& sheet = s("Sheet1")) {
    ++n;
    writeXmlSpreadsheet(root + u'/' + relative, sheet,
                        {s("note %1 of ").arg(n) + relative, s("two\nlines $%1 ¸ end").arg(n)});
  };
  for (const char* f : {"b.xml", "A.xml", "a2.XML", "Zeta/z.xml", "alpha/a.xml", "alpha/Deep/d.xml",
                        "alpha/deep2/e.xml", "beta/B.xml", "beta/a.xml", "~tmp/t.xml", ".dot/h.xml", "Zeta/_u.xml"})
    book(s(f));
  book(s("cost.xml"), s("Cost$"));
  book(s(".hidden.xml"));
  book(s("~$lock.xml"));
  book(s("alpha/~$lock.xml"));
  book(s("other.xlsx.txt"));
  ASSERT_EQ(::symlink("..", QFile::encodeName(root + s("/alpha/up")).constData()), 0);

  // The window: the folder button with extension "xml", then a run with
  // the file names in front of the locations.
  FakeCommonDialog dialog;
  FakeMessageBox messages;
  FakeSettings settings;
  FakeShell shell;
  FakeClipboard clipboard;
  FakePrompt prompt;
  FakeFolderDialog folders;
  prompt.answers = {s("xml")};
  folders.answers = {root};
  Form1Services asking;
  asking.prompt = &prompt;
  asking.folders = &folders;
  auto form = startFormWithFakes(dialog, messages, settings, shell, clipboard, programFolder.path(), asking);
  ASSERT_TRUE(form);
  form->Check1->setChecked(true);
  form->PushButton4->click();
  const ListView& inputs = form->context().ListView1;
  ASSERT_GT(inputs.rowCount(), 0);
  form->PushButton2->click();
  EXPECT_EQ(messages.texts().last(), s("Done."));
  std::vector<Row> window;
  const ListView& results = form->context().ListView2;
  for (int r = 1; r <= results.rowCount(); ++r) window.push_back({results.text(r), results.subItem(r, 1)});
  ASSERT_EQ(window.size(), size_t(2 * inputs.rowCount()));

  // The command line, tsv: one "location TAB text" line per comment.
  std::vector<Row> tsv;
  for (const QString& line :
       QString::fromUtf8(runTool({s("--format"), s("tsv"), s("--with-filename"), s("--extension"), s("xml"), root}))
           .split(u'\n', Qt::SkipEmptyParts)) {
    const qsizetype tab = line.indexOf(u'\t');
    tsv.push_back({line.left(tab), line.mid(tab + 1)});
  }
  EXPECT_EQ(tsv, window);

  // The text table: the same cells, padded to their columns' widths.
  const QStringList text = QString::fromUtf8(runTool({s("--with-filename"), s("--extension"), s("xml"), root}))
                               .split(s("\r\n"), Qt::SkipEmptyParts);
  std::vector<Row> table;
  for (qsizetype i = 1; i < text.size(); ++i) {
    const QStringList cells = text[i].split(u'\t');
    ASSERT_EQ(cells.size(), 3) << text[i].toStdString();
    table.push_back({cells[0].trimmed(), cells[1].trimmed()});
  }
  EXPECT_EQ(table, window);

  // The files themselves, in the input list's order: hidden and "~" files
  // out, the "~" folder and the hidden folder in, nothing twice.
  QStringList expected;
  for (const char* f : {"A.xml", "a2.XML", "b.xml", "cost.xml", ".dot/h.xml", "alpha/a.xml", "beta/a.xml", "beta/B.xml",
                        "Zeta/_u.xml", "Zeta/z.xml", "~tmp/t.xml", "alpha/Deep/d.xml", "alpha/deep2/e.xml"})
    expected << root + u'/' + s(f);
  QStringList listed;
  for (int r = 1; r <= inputs.rowCount(); ++r) listed << inputs.text(r);
  EXPECT_EQ(listed, expected);
}

}  // namespace
}  // namespace qng::testing
