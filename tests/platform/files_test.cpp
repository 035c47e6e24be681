#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <ctime>

#include "platform/files.h"

namespace qng {
namespace {

TEST(GetFileNameFromPath, EverythingAfterTheLastSeparator) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"/data/Book1.xlsx", "Book1.xlsx"},
      {"Book1.xlsx", "Book1.xlsx"},
      {"/data/", ""},
      {"", ""},
      {"/home/u/a b/Q1 (final).XLSM", "Q1 (final).XLSM"},
      {"/data\\Book1.xlsx", "data\\Book1.xlsx"},  // a backslash is part of a Linux name
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetFileNameFromPath(QString::fromUtf8(c.path)), QString::fromUtf8(c.name)) << c.path;
}

// The disk's listing as the exports' clean-up reads it: each entry's kind
// without following links, its owner and its age; and the plain removals.
TEST(DiskFileSystem, ListsEntriesAndRemovesPlainly) {
  QTemporaryDir temp;
  const QString at = temp.path();
  QFile file(at + "/.hidden.txt");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  ASSERT_TRUE(QDir(at).mkdir("folder"));
  ASSERT_TRUE(QFile::link(at + "/folder", at + "/link"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(at + "/pipe").constData(), 0600), 0);
  const time_t then = ::time(nullptr) - 3600;
  struct timespec times[2] = {{then, 0}, {then, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(at + "/folder").constData(), times, 0), 0);

  FileSystem& disk = diskFileSystem();
  auto entries = disk.folderEntries(at);
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  using E = FileSystem::FolderEntry;
  ASSERT_EQ(entries.size(), 4u);
  const struct {
    const char* name;
    E::Kind kind;
  } expected[] = {{".hidden.txt", E::File}, {"folder", E::Folder}, {"link", E::Link}, {"pipe", E::Other}};
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, expected[i].name);
    EXPECT_EQ(entries[i].kind, expected[i].kind) << expected[i].name;
    EXPECT_TRUE(entries[i].ours) << expected[i].name;
  }
  EXPECT_EQ(entries[1].modified, then);
  EXPECT_TRUE(disk.folderEntries(at + "/missing").empty());

  EXPECT_FALSE(disk.removeFolder(at));            // not empty
  EXPECT_FALSE(disk.removeFile(at + "/folder"));  // a folder is no file
  EXPECT_FALSE(disk.removeFolder(at + "/.hidden.txt"));
  EXPECT_TRUE(disk.removeFile(at + "/.hidden.txt"));
  EXPECT_FALSE(disk.removeFile(at + "/.hidden.txt"));  // already gone
  EXPECT_TRUE(disk.removeFile(at + "/link"));
  EXPECT_TRUE(QDir(at + "/folder").exists());  // the link went, not its target
  EXPECT_TRUE(disk.removeFolder(at + "/folder"));
  EXPECT_FALSE(disk.removeFile(QString()));
}

}  // namespace
}  // namespace qng
