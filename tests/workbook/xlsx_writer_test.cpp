#include "workbook/xlsx_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/xlsx_cells.h"

namespace {

namespace fs = std::filesystem;
using qng::testing::readXlsxCells;

class XlsxWriter : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("qng-xlsx-" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const char* name = "Book1.xlsx") { return (dir / name).string(); }
};

TEST_F(XlsxWriter, CellsComeBackAsText) {
  const wb::CellRows rows = {{"Sheet1 - B7", "Check this"}, {"Sheet2 - A1", "Old"},
                             {"007", "=1+1"},  // stays text: no number, no formula
                             {"", "caf\xc3\xa9 & <b> \"q\"  "}};
  ASSERT_FALSE(wb::writeXlsx(path(), rows));
  auto w = readXlsxCells(path());
  EXPECT_EQ(w.cells, (std::map<std::string, std::string>{{"A1", "Sheet1 - B7"},
                                                         {"B1", "Check this"},
                                                         {"A2", "Sheet2 - A1"},
                                                         {"B2", "Old"},
                                                         {"A3", "007"},
                                                         {"B3", "=1+1"},
                                                         {"B4", "caf\xc3\xa9 & <b> \"q\"  "}}));
  EXPECT_TRUE(w.activeCell == "A1" || w.activeCell.empty()) << w.activeCell;
}

TEST_F(XlsxWriter, EmptyWorkbookAndSelection) {
  ASSERT_FALSE(wb::writeXlsx(path(), {}, 1, 2));
  auto w = readXlsxCells(path());
  EXPECT_TRUE(w.cells.empty());
  EXPECT_EQ(w.activeCell, "C2");
}

TEST_F(XlsxWriter, RefusesWhatNoWorksheetHolds) {
  struct Case {
    const char* what;
    wb::CellRows rows;
    std::string message;
  };
  const Case cases[] = {
      {"cell too long", {{"a", std::string(wb::kMaxCellCharacters + 1, 'x')}},
       "The new workbook 'Book1.xlsx' could not be written: cell B1 holds more than the 32767 characters a cell "
       "can take"},
      {"too many columns", {std::vector<std::string>(wb::kMaxColumns + 1, "x")},
       "The new workbook 'Book1.xlsx' could not be written: row 1 has 16385 cells, more than the 16384 columns of "
       "a worksheet"},
  };
  for (const auto& c : cases) {
    auto err = wb::writeXlsx(path(), c.rows);
    ASSERT_TRUE(err) << c.what;
    EXPECT_EQ(err->message, c.message);
    EXPECT_FALSE(fs::exists(path())) << c.what;
  }
  // Exactly at the limit is fine (counted in characters, not bytes).
  std::string longest;
  for (size_t i = 0; i < wb::kMaxCellCharacters; ++i) longest += "\xc3\xa9";
  EXPECT_FALSE(wb::writeXlsx(path(), {{longest}}));

  auto err = wb::writeXlsx(path("missing/Book1.xlsx"), {{"a"}});
  ASSERT_TRUE(err);
  EXPECT_EQ(err->code, wb::ErrorCode::Io);
  EXPECT_NE(err->message.find("'Book1.xlsx'"), std::string::npos) << err->message;
}

}  // namespace
