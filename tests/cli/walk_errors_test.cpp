// The folder walk never leaves anything out silently: what it cannot look
// into is named on standard error and makes the exit status 1. Only
// dangling links and things that are neither file nor folder go quietly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/workbook/fixture_builders.h"
#include "tool_run.h"

namespace {

using namespace clitest;

std::string oneCommentBook() { return fixture::xlsx({{"Sheet1", false, {{0, 0, "Ann", "hello"}}}}); }

// The tool as a user without privileges, so that permissions hold even
// when the tests run as root.
ToolRun runUnprivileged(const std::vector<std::string>& args) {
  std::vector<std::string> all;
  if (geteuid() == 0) all = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  all.push_back(kTool);
  all.insert(all.end(), args.begin(), args.end());
  return runCommand(all);
}

TEST(WalkErrors, FoldersThatCannotBeListedOrSearchedAreNamed) {
  TempDir d;
  const fs::path root = d.path() / "tree";
  writeFile(root / "a.xlsx", oneCommentBook());
  writeFile(root / "locked" / "x.xlsx", oneCommentBook());
  writeFile(root / "nosearch" / "y.xlsx", oneCommentBook());
  writeFile(root / "nosearch" / "y2.xlsx", oneCommentBook());  // still one report for the folder
  writeFile(root / "zz.xlsx", oneCommentBook());
  fs::permissions(d.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(root / "locked", fs::perms::none);
  fs::permissions(root / "nosearch", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const ToolRun r = runUnprivileged({"--format", "tsv", root.string()});
  fs::permissions(root / "locked", fs::perms::owner_all);
  fs::permissions(root / "nosearch", fs::perms::owner_all);

  EXPECT_EQ(r.status, 1) << r.err;
  const auto err = lines(r.err);
  ASSERT_EQ(err.size(), 2u) << r.err;
  EXPECT_TRUE(contains(r.err, (root / "locked").string() + ": the folder cannot be read: Permission denied")) << r.err;
  EXPECT_TRUE(contains(r.err, (root / "nosearch").string() + ": the folder cannot be searched: Permission denied"))
      << r.err;
  // The rest is still read.
  EXPECT_EQ(r.out, "Sheet1 - A1\thello\nSheet1 - A1\thello\n");
}

TEST(WalkErrors, APathTooLongForTheSystemIsNamed) {
  TempDir d;
  writeFile(d.path() / "a.xlsx", oneCommentBook());
  // Folders nested past the system's path limit, made one level at a time.
  const std::string level(200, 'n');
  int fd = ::open(d.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < 25; ++i) {
    ASSERT_EQ(::mkdirat(fd, level.c_str(), 0755), 0);
    const int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(fd = next, 0);
  }
  ::close(fd);
  const ToolRun r = runTool({"--format", "tsv", d.path().string()});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(contains(r.err, "File name too long")) << r.err.substr(0, 300);
  EXPECT_EQ(r.out, "Sheet1 - A1\thello\n");
  // Removing the tree needs short paths too.
  const std::string cmd = "cd '" + d.path().string() + "' && rm -rf " + level;
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST(WalkErrors, OnlyDanglingLinksAndNonFilesGoQuietly) {
  TempDir d;
  const fs::path root = d.path();
  writeFile(root / "a.xlsx", oneCommentBook());
  fs::create_symlink("nowhere.xlsx", root / "dangling.xlsx");
  fs::create_directory_symlink("nowhere", root / "dangling-folder");
  ASSERT_EQ(::mkfifo((root / "pipe.xlsx").c_str(), 0600), 0);
  const ToolRun r = runTool({"--format", "tsv", root.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "Sheet1 - A1\thello\n");
}

}  // namespace
