// Reads the cells of a written xlsx file back, for tests of the spreadsheet
// export: the first sheet's text per cell, its escaped characters
// ("_xHHHH_") decoded by the reader's own rule as spreadsheet programs
// decode them, and its active cell.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "workbook/xml_util.h"
#include "workbook/zip_archive.h"

namespace qng::testing {

struct XlsxCells {
  std::map<std::string, std::string> cells;  // "A1" -> text
  std::string activeCell;                    // "" when the sheet names none (A1)
  bool isTemplate = false;                   // the workbook part is a template's
};

// Inline or shared strings, whichever the writer chose; any other cell type
// reads as "(not a string: t)".
inline XlsxCells readXlsxCells(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string bytes = ss.str();
  auto opened = wb::detail::ZipArchive::open(bytes, path);
  EXPECT_TRUE(opened.ok()) << path;
  if (!opened) return {};
  const auto& zip = opened.value();
  const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata;
  std::vector<std::string> shared;
  if (zip->has("xl/sharedStrings.xml"))
    if (const auto xml = zip->read("xl/sharedStrings.xml")) {
      pugi::xml_document d;
      d.load_string(xml.value().c_str(), options);
      for (auto si : d.document_element().children())
        shared.push_back(wb::detail::decodeXString(si.child("t").text().get()));
    }
  XlsxCells out;
  const auto sheet = zip->read("xl/worksheets/sheet1.xml");
  EXPECT_TRUE(sheet.ok());
  pugi::xml_document d;
  EXPECT_TRUE(d.load_string(sheet ? sheet.value().c_str() : "", options));
  for (auto node : d.select_nodes("//*[local-name()='c']")) {
    auto c = node.node();
    const std::string type = c.attribute("t").value();
    out.cells[c.attribute("r").value()] = type == "s" ? shared.at(std::stoul(c.child("v").text().get()))
                                          : type == "inlineStr"
                                              ? wb::detail::decodeXString(c.child("is").child("t").text().get())
                                              : "(not a string: " + type + ")";
  }
  if (zip->has("[Content_Types].xml"))
    if (const auto types = zip->read("[Content_Types].xml"))
      out.isTemplate = types.value().find("spreadsheetml.template.main+xml") != std::string::npos;
  if (auto sel = d.select_node("//*[local-name()='selection']"))
    out.activeCell = sel.node().attribute("activeCell").value();
  return out;
}

}  // namespace qng::testing
