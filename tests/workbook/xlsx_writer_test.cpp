#include "workbook/xlsx_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/file_size_limit.h"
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
  const wb::CellRows rows = {{"Sheet1 - B7", "Check this"},
                             {"Sheet2 - A1", "Old"},
                             {"007", "=1+1"},  // stays text: no number, no formula
                             {"", "caf\xc3\xa9 & <b> \"q\"  "}};
  ASSERT_TRUE(wb::writeXlsx(path(), rows).ok());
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
  wb::XlsxOptions options;
  options.selectedRow = 1;
  options.selectedCol = 2;
  ASSERT_TRUE(wb::writeXlsx(path(), {}, options).ok());
  auto w = readXlsxCells(path());
  EXPECT_TRUE(w.cells.empty());
  EXPECT_EQ(w.activeCell, "C2");
  EXPECT_FALSE(w.isTemplate);
}

// Written as a template, the same cells are there and the package says
// "template", so a spreadsheet program opens it as a new, untitled workbook.
TEST_F(XlsxWriter, Template) {
  wb::XlsxOptions options;
  options.asTemplate = true;
  ASSERT_TRUE(wb::writeXlsx(path("Book1.xltx"), {{"a", "b"}}, options).ok());
  auto w = readXlsxCells(path("Book1.xltx"));
  EXPECT_TRUE(w.isTemplate);
  EXPECT_EQ(w.cells, (std::map<std::string, std::string>{{"A1", "a"}, {"B1", "b"}}));
}

// A text that holds what looks like an escaped character reads back as it
// was written; so does one with a line break or a control character, which
// the library escapes itself.
TEST_F(XlsxWriter, TextsThatLookEscapedReadBackAsWritten) {
  const std::vector<std::string> texts = {"_x0041_",  "a_x0041_b_x00e9_", "__x0041__", "_x005F_",
                                          "_x004_",   "_X0041_",          "_x0041",    "line\r\nbreak\x01_x000D_",
                                          "_x_x0041_"};
  wb::CellRows rows;
  for (const auto& t : texts) rows.push_back({t});
  const auto cut = wb::writeXlsx(path(), rows, {});
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(cut.value(), 0u);
  auto w = readXlsxCells(path());
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(w.cells["A" + std::to_string(i + 1)], texts[i]);
}

// A cell's limit counts 16-bit units of the text and characters of its
// written form; a longer text is cut at a character's edge and counted.
TEST_F(XlsxWriter, CellsLongerThanACellHoldsAreCut) {
  const size_t limit = wb::kMaxCellCharacters;
  std::string accents, faces;
  for (size_t i = 0; i < limit; ++i) accents += "\xc3\xa9";        // 2 bytes, 1 unit each
  for (size_t i = 0; i < 20000; ++i) faces += "\xf0\x9f\x98\x80";  // 4 bytes, 2 units each
  std::string escapes;
  while (escapes.size() < limit) escapes += "_x0041_";
  struct Case {
    const char* what;
    std::string text;
    bool cut;
    std::string expected;
  };
  const Case cases[] = {
      {"40,000 characters", std::string(40000, 'x'), true, std::string(limit, 'x')},
      {"exactly the limit", std::string(limit, 'x'), false, std::string(limit, 'x')},
      {"the limit in two-byte characters", accents, false, accents},
      {"characters of two units stop before the limit", faces, true, faces.substr(0, 4 * (limit / 2))},
      {"escaped underscores count in the written form", escapes, true, escapes.substr(0, 7 * (limit / 13) + 1)},
  };
  for (const auto& c : cases) {
    bool cut = false;
    const std::string written = wb::cellTextForXlsx(c.text, cut);
    EXPECT_EQ(cut, c.cut) << c.what;
    size_t characters = 0;
    for (const char ch : written) characters += (static_cast<unsigned char>(ch) & 0xC0) != 0x80 ? 1 : 0;
    EXPECT_LE(characters, limit) << c.what;

    const auto cells = wb::writeXlsx(path(), {{"a", c.text}, {"next row"}}, {});
    ASSERT_TRUE(cells.ok()) << c.what;
    EXPECT_EQ(cells.value(), c.cut ? 1u : 0u) << c.what;
    auto w = readXlsxCells(path());
    EXPECT_EQ(w.cells["B1"], c.expected) << c.what;
    EXPECT_EQ(w.cells["A2"], "next row") << c.what;
  }
}

TEST_F(XlsxWriter, RefusesWhatNoWorksheetHolds) {
  struct Case {
    const char* what;
    wb::CellRows rows;
    std::string message;
  };
  const Case cases[] = {
      {"too many columns",
       {std::vector<std::string>(wb::kMaxColumns + 1, "x")},
       "The new workbook 'Book1.xlsx' could not be written: row 1 has 16385 cells, more than the 16384 columns of "
       "a worksheet"},
  };
  for (const auto& c : cases) {
    auto err = wb::writeXlsx(path(), c.rows);
    ASSERT_FALSE(err.ok()) << c.what;
    EXPECT_EQ(err.error().message, c.message);
    EXPECT_FALSE(fs::exists(path())) << c.what;
  }
  auto err = wb::writeXlsx(path("missing/Book1.xlsx"), {{"a"}});
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().code, wb::ErrorCode::Io);
  EXPECT_NE(err.error().message.find("'Book1.xlsx'"), std::string::npos) << err.error().message;
}

}  // namespace

// A disk that fills up while the workbook is written: the writer says so,
// and leaves no cut-short workbook that could be opened as if it were whole,
// whether the workbook or its template mark is what is cut.
TEST_F(XlsxWriter, AWorkbookCutShortIsAnErrorAndLeavesNoFile) {
  wb::CellRows rows;
  for (int i = 0; i < 2000; ++i) rows.push_back({"Sheet1 - A" + std::to_string(i + 1), "a note " + std::to_string(i)});
  for (const bool asTemplate : {false, true}) {
    SCOPED_TRACE(asTemplate ? "template" : "workbook");
    wb::XlsxOptions options;
    options.asTemplate = asTemplate;
    auto written = [&] {
      qng::testing::FileSizeLimit limit(8000);
      EXPECT_TRUE(limit.ok());
      return wb::writeXlsx(path(), rows, options);
    }();

    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().code, wb::ErrorCode::Io);
    EXPECT_TRUE(written.error().message.starts_with("The new workbook 'Book1.xlsx' could not be written: "))
        << written.error().message;
    EXPECT_FALSE(fs::exists(path()));
  }
}
