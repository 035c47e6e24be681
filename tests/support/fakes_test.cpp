#include <dirent.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/support/fakes.h"

namespace qng::testing {
namespace {

TEST(FakeListView, RowsCountFromOneAndOutOfRangeFails) {
  FakeListView list;
  list.addRow(QStringLiteral("a"));
  list.setSubItem(1, 1, QStringLiteral("x"));
  EXPECT_EQ(list.text(1), QStringLiteral("a"));
  EXPECT_EQ(list.subItem(1, 1), QStringLiteral("x"));
  EXPECT_TRUE(list.checked(1));
  EXPECT_THROW(list.text(2), Failure);
  EXPECT_THROW(list.text(0), Failure);
}

// The stand-in answers the attributes it is given, for a path asked alone
// and for a file of a folder's check alike; everything else is the disk's.
TEST(FakeFileSystem, GivenAttributesOverTheDisksOwn) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char* name : {"a.xls", "b.xls"}) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
  FakeFileSystem files;
  const QString sub = dir.filePath("sub") + u'/';
  files.attributesOf = [&](const QString& p) -> std::optional<int> {
    if (p == sub) return 22;
    if (p.endsWith("/b.xls")) return 34;
    return std::nullopt;
  };
  EXPECT_EQ(files.attributes(sub), 22);
  EXPECT_EQ(files.attributes(dir.filePath("a.xls")), int(kAttrArchive));
  EXPECT_EQ(files.attributes(dir.filePath("sub")), int(kAttrFolder));
  EXPECT_THROW(files.attributes(dir.filePath("missing")), Failure);

  std::vector<FileSystem::FileCheck> checks{{"a.xls", DT_REG}, {"b.xls", DT_REG}, {"sub", DT_DIR}, {"none", DT_REG}};
  files.checkReadable(QFile::encodeName(dir.path() + u'/'), checks);
  EXPECT_EQ(checks[0].attributes, int(kAttrArchive));
  EXPECT_EQ(checks[1].attributes, 34);
  EXPECT_EQ(checks[2].attributes, -1);  // a folder is no file to read
  EXPECT_EQ(checks[3].attributes, -1);
}

}  // namespace
}  // namespace qng::testing
