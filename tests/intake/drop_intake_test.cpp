// Dropped files and folders, as the list hands them over.
#include "intake/drop_intake.h"

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "folder_tree.h"
#include "tests/support/fakes.h"

namespace qng {
namespace {

using ::testing::ElementsAre;
using testing::FakeContext;
using testing::FolderTree;
using ::testing::IsEmpty;

TEST(DropIntake, RefusesADragWithoutAFileList) {
  EXPECT_FALSE(ListView1_OLEDragOver(false));
  EXPECT_TRUE(ListView1_OLEDragOver(true));
}

TEST(DropIntake, AddsFilesAsDroppedAndWalksFoldersInTheDropOrder) {
  FolderTree t;
  const QString tilde = t.file("~$lock.xls");  // dropped by hand: no filter
  const QString text = t.file("notes.txt");
  t.file("one/a.xlsx");
  t.file("one/~$a.xlsx");
  t.file("one/.hidden.xls");
  t.file("one/sub/b.doc");
  t.file("two/c");
  FakeContext f;
  Context ctx = f.context();
  ListView1_OLEDragDrop(ctx, {t.path("two"), text, t.path("one"), tilde});
  EXPECT_THAT(f.ListView1.texts(),
              ElementsAre(t.path("two/c"), text, t.path("one/a.xlsx"), t.path("one/sub/b.doc"), tilde));
  EXPECT_THAT(f.messages.shown, IsEmpty());
}

// Files in dropped folders whose names cannot be read are left out and
// counted over the whole drop: one message, after the last folder.
TEST(DropIntake, SaysOnceHowManyFilesWithUnreadableNamesWereLeftOut) {
  FolderTree t;
  const QString a = t.file("one/a.xlsx");
  const QString b = t.file("two/b.xlsx");
  const QByteArray bad[] = {QFile::encodeName(t.path("one")) + "/bad\xff.xlsx",
                            QFile::encodeName(t.path("two")) + "/worse\xfe.xlsx"};
  for (const QByteArray& raw : bad) {
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  FakeContext f;
  Context ctx = f.context();
  ListView1_OLEDragDrop(ctx, {t.path("one"), t.path("two")});
  EXPECT_THAT(f.ListView1.texts(), ElementsAre(a, b));
  EXPECT_THAT(f.messages.texts(), ElementsAre(QStringLiteral("2 files were left out because their names cannot be "
                                                             "read in this system's encoding (UTF-8).")));
  for (const QByteArray& raw : bad) ::unlink(raw.constData());
}

// "Open with" on a file whose name is not valid UTF-8: the program receives
// the bytes, reads them with a replacement character, and that text names
// no file. Such names are told apart from names of missing files.
TEST(StartNames, NamesWhoseBytesAreNotValidUtf8AreToldApart) {
  const QByteArray bad = "/w/bad\xff.xlsx";
  const QString badRead = QFile::decodeName(bad);
  const QByteArray replacement = "/w/real\xef\xbf\xbd.xlsx";  // a name that holds U+FFFD itself
  const QString replacementRead = QFile::decodeName(replacement);
  const StartNames sorted = SortStartNames(
      {QStringLiteral("/w/a.xlsx"), badRead, QStringLiteral("rel.ods"), replacementRead, QStringLiteral("/w/gone.xls")},
      {"/w/a.xlsx", bad, "rel.ods", replacement, "/w/gone.xls"});
  EXPECT_THAT(sorted.readable, ElementsAre(QStringLiteral("/w/a.xlsx"), QStringLiteral("rel.ods"), replacementRead,
                                           QStringLiteral("/w/gone.xls")));
  EXPECT_THAT(sorted.unreadable, ElementsAre(badRead));

  EXPECT_EQ(UnreadableStartNamesMessage({}), QString());
  EXPECT_EQ(UnreadableStartNamesMessage({badRead}),
            QStringLiteral("'/w/bad\uFFFD.xlsx' cannot be opened: its name cannot be read in this system's encoding "
                           "(UTF-8)."));
  EXPECT_EQ(UnreadableStartNamesMessage({badRead, QStringLiteral("/w/x\uFFFD")}),
            QStringLiteral("2 files cannot be opened: their names cannot be read in this system's encoding (UTF-8):\n"
                           "'/w/bad\uFFFD.xlsx'\n'/w/x\uFFFD'"));
}

TEST(DropIntake, ReportsAPathThatVanishedAndStillAddsTheOthers) {
  FolderTree t;
  const QString first = t.file("first.xls");
  const QString gone = t.path("gone.xls");
  t.file("dir/last.xls");
  FakeContext f;
  Context ctx = f.context();
  ListView1_OLEDragDrop(ctx, {first, gone, t.path("dir")});
  EXPECT_THAT(f.ListView1.texts(), ElementsAre(first, t.path("dir/last.xls")));
  ASSERT_EQ(f.messages.reports().size(), 1);
  const QString report = f.messages.reports().first();
  EXPECT_TRUE(report.contains(gone)) << qPrintable(report);
  EXPECT_TRUE(report.contains("\r\nin Quillmark2021/08/31.Form1.ListView1_OLEDragDrop at line ")) << qPrintable(report);
}

}  // namespace
}  // namespace qng
