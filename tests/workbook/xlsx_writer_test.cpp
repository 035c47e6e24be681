#include "workbook/xlsx_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "workbook/xml_util.h"
#include "workbook/zip_archive.h"

namespace {

namespace fs = std::filesystem;

struct Written {
  std::map<std::string, std::string> cells;  // "A1" -> text
  std::string selection;                     // the sheet view's active cell
};

std::string local(const char* name) {
  std::string n = name;
  auto colon = n.find(':');
  return colon == std::string::npos ? n : n.substr(colon + 1);
}

// Unpacks the written file and reads its one sheet back: inline strings or
// shared strings, whichever the writer chose.
Written readBack(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string bytes = ss.str();
  std::unique_ptr<wb::detail::ZipArchive> zip;
  EXPECT_FALSE(wb::detail::ZipArchive::open(bytes, "out.xlsx", zip));
  if (!zip) return {};
  std::vector<std::string> shared;
  std::string xml;
  if (zip->has("xl/sharedStrings.xml") && !zip->read("xl/sharedStrings.xml", xml)) {
    pugi::xml_document d;
    d.load_string(xml.c_str(), pugi::parse_default | pugi::parse_ws_pcdata);
    for (auto si : d.document_element().children()) shared.push_back(si.child("t").text().get());
  }
  Written w;
  EXPECT_FALSE(zip->read("xl/worksheets/sheet1.xml", xml));
  pugi::xml_document d;
  EXPECT_TRUE(d.load_string(xml.c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
  for (auto node : d.select_nodes("//*[local-name()='c']")) {
    auto c = node.node();
    std::string type = c.attribute("t").value();
    std::string text = type == "s"           ? shared.at(std::stoul(c.child("v").text().get()))
                       : type == "inlineStr" ? c.child("is").child("t").text().get()
                                             : "(not a string: " + type + ")";
    w.cells[c.attribute("r").value()] = text;
  }
  auto sel = d.select_node("//*[local-name()='selection']");
  w.selection = sel ? sel.node().attribute("activeCell").value() : "A1 (default)";
  return w;
}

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
  Written w = readBack(path());
  EXPECT_EQ(w.cells, (std::map<std::string, std::string>{{"A1", "Sheet1 - B7"},
                                                         {"B1", "Check this"},
                                                         {"A2", "Sheet2 - A1"},
                                                         {"B2", "Old"},
                                                         {"A3", "007"},
                                                         {"B3", "=1+1"},
                                                         {"B4", "caf\xc3\xa9 & <b> \"q\"  "}}));
  EXPECT_TRUE(w.selection == "A1" || w.selection == "A1 (default)") << w.selection;
}

TEST_F(XlsxWriter, EmptyWorkbookAndSelection) {
  ASSERT_FALSE(wb::writeXlsx(path(), {}, 1, 2));
  Written w = readBack(path());
  EXPECT_TRUE(w.cells.empty());
  EXPECT_EQ(w.selection, "C2");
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
