/*
 * Checks cell addresses, and the first step of reading a workbook on inputs that are not
 * workbooks: missing files, paths through a plain file, folders, named pipes, plain text and
 * binary bytes. Each failure is checked for its error code and for a sentence that names the file
 * by its base name only.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "workbook/workbook.h"

namespace {

// Row and column are 0-based. Columns use letters with no zero digit: 25 is Z, 26 is AA, 701 = 26
// × 26 + 25 is ZZ, and 702 is AAA. The last case is the largest row and column.
TEST(CellAddress, ColumnBoundaries) {
  struct Case {
    uint32_t row, col;
    const char* relative;
    const char* absolute;
  };
  const Case cases[] = {
      {0, 0, "A1", "$A$1"},
      {6, 1, "B7", "$B$7"},
      {0, 25, "Z1", "$Z$1"},
      {0, 26, "AA1", "$AA$1"},
      {0, 701, "ZZ1", "$ZZ$1"},
      {0, 702, "AAA1", "$AAA$1"},
      {1048575, 16383, "XFD1048576", "$XFD$1048576"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wb::cellAddress(c.row, c.col, false), c.relative);
    EXPECT_EQ(wb::cellAddress(c.row, c.col, true), c.absolute);
  }
}

TEST(OpenWorkbook, MissingFileIsAnIoErrorNamingTheFile) {
  auto r = wb::openWorkbook("/nonexistent/folder/Budget.xlsx");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, wb::ErrorCode::Io);
  EXPECT_NE(r.error().message.find("'Budget.xlsx'"), std::string::npos);
}

// A file the system will not open: the sentence keeps the system's reason.
TEST(OpenWorkbook, AFileThatCannotBeOpenedSaysWhy) {
  // mkdtemp rewrites the XXXXXX in place, so the name must be a writable array.
  char dir[] = "/tmp/qng-open-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string plain = std::string(dir) + "/plain";
  std::ofstream(plain) << "x";
  // A regular file used as a folder makes the open fail with "Not a directory", and the message
  // keeps that reason.
  auto r = wb::openWorkbook(plain + "/Budget.xlsx");  // a file is no folder
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, wb::ErrorCode::Io);
  EXPECT_EQ(r.error().message, "'Budget.xlsx' could not be read: the file cannot be opened (Not a directory)");
  EXPECT_FALSE(r.error().offset);
  // A file that does not exist gets its own sentence, distinct from one that exists but cannot be
  // opened.
  auto missing = wb::openWorkbook(std::string(dir) + "/Budget.xlsx");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "'Budget.xlsx' could not be read: the file does not exist");
  ::unlink(plain.c_str());
  ::rmdir(dir);
}

TEST(OpenWorkbook, PlainTextIsOneSheetWithoutComments) {
  // Text read as a workbook becomes a single sheet named after the file without its extension.
  auto r = wb::readWorkbook("a,b\n1,2\n", "data.csv");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value().sheets.size(), 1u);
  EXPECT_EQ(r.value().sheets[0].name, "data");
  EXPECT_TRUE(r.value().sheets[0].comments.empty());
}

TEST(OpenWorkbook, BinaryGarbageIsNotAWorkbook) {
  // The length is given because of the embedded zero byte: 4 control bytes plus "garbage" make 11,
  // and a plain C string would stop after 2.
  auto r = wb::readWorkbook(std::string("\x01\x02\x00\x03garbage", 11), "x.bin");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, wb::ErrorCode::NotAWorkbook);
  EXPECT_EQ(r.error().message, "'x.bin' is not a workbook this program can read");
}

// Things that are not regular files must answer at once: a named pipe
// opened for reading would otherwise wait for a writer forever.
TEST(OpenWorkbook, FoldersAndPipesAnswerWithoutReading) {
  char dir[] = "/tmp/qng-open-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string folder = std::string(dir) + "/Budget.xlsx";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string fifo = std::string(dir) + "/pipe.xls";
  // The pipe has no writer, so opening it for reading would block; the folder fails as Io and the
  // pipe as NotAWorkbook.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  auto f = wb::openWorkbook(folder);
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().code, wb::ErrorCode::Io);
  EXPECT_NE(f.error().message.find("'Budget.xlsx'"), std::string::npos);
  auto p = wb::openWorkbook(fifo);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().code, wb::ErrorCode::NotAWorkbook);

  ::unlink(fifo.c_str());
  ::rmdir(folder.c_str());
  ::rmdir(dir);
}

}  // namespace
