// Dropped files and folders, as the list hands them over.
#include "intake/drop_intake.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>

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
