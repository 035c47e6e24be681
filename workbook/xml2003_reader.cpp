// SpreadsheetML 2003 ("XML Spreadsheet"): Worksheet / Table
// / Row / Cell / Comment / Data.
//
// Parsed with kXmlBase | parse_ws_pcdata: the text of a note is every
// character inside ss:Data, markup (html:B, html:Font, ...) removed,
// nothing trimmed, so whitespace-only text between markup must survive.
#include <memory>
#include <string>

#include "author_names.h"
#include "readers.h"
#include "xml_util.h"

namespace wb::detail {

namespace {

constexpr unsigned kOptions = kXmlBase | pugi::parse_ws_pcdata;

// ss:Index is 1-based; absent means "the next one". One that is there but
// is no whole number from 1 on names no row or cell: false, and the note
// cannot be placed.
bool indexOr(pugi::xml_node n, uint64_t next, uint64_t& at) {
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
    if (localName(a) == "Index") {
      uint64_t v = 0;
      if (!parseUnsigned(a.value(), v, UINT32_MAX) || v == 0) return false;
      at = v;
      return true;
    }
  at = next;
  return true;
}

uint64_t countOr0(pugi::xml_node n, std::string_view name) {
  uint64_t v = 0;
  return parseUnsigned(attr(n, name), v, UINT32_MAX) ? v : 0;
}

// Damaged when a row or cell lies outside a worksheet (kMaxRows and
// kMaxColumns).
Result<void> readTable(pugi::xml_node table, AuthorNames& names, const std::string& fileName, Sheet& sheet) {
  const auto outside = [&] {
    return makeError(ErrorCode::Damaged, fileName,
                     "sheet '" + sheet.name + "' has a cell outside the " + std::to_string(kMaxRows) + " rows and " +
                         std::to_string(kMaxColumns) + " columns of a worksheet");
  };
  const auto unplaced = [&](const char* what) {
    return makeError(ErrorCode::Damaged, fileName,
                     "sheet '" + sheet.name + "' has a " + what + " whose ss:Index is not a number from 1 up");
  };
  std::vector<Comment>& out = sheet.comments;
  uint64_t row = 0;  // 1-based, 0 = before the first
  for (pugi::xml_node r = table.first_child(); r; r = r.next_sibling()) {
    if (!is(r, "Row")) continue;
    if (!indexOr(r, row + 1, row)) return unplaced("row");
    if (row > kMaxRows) return outside();
    uint64_t col = 0;
    for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
      if (!is(c, "Cell")) continue;
      if (!indexOr(c, col + 1, col)) return unplaced("cell");
      if (col > kMaxColumns) return outside();
      for (pugi::xml_node n = c.first_child(); n; n = n.next_sibling()) {
        if (!is(n, "Comment")) continue;
        Comment cm;
        // Both are 1-based and within the worksheet here.
        cm.row = static_cast<uint32_t>(row - 1);
        cm.col = static_cast<uint32_t>(col - 1);
        cm.author = names.get(attr(n, "Author"));
        // A Comment without Data is a note on an empty cell.
        appendAllText(child(n, "Data"), cm.text);
        out.push_back(std::move(cm));
      }
      // A cell merged across n columns uses up the n columns to its right.
      col += countOr0(c, "MergeAcross");
      if (col > kMaxColumns) return outside();
    }
    // A row with ss:Span="n" stands for itself and the n rows below it.
    row += countOr0(r, "Span");
    if (row > kMaxRows) return outside();
  }
  return {};
}

}  // namespace

Result<Workbook> readXml2003(std::string_view bytes, const std::string& fileName) {
  const auto doc = parseXml(std::string(bytes), kOptions, fileName, "");
  if (!doc) return doc.error();
  const pugi::xml_node root = rootElement(doc.value()->doc);
  if (!is(root, "Workbook")) return makeError(ErrorCode::NotAWorkbook, fileName);
  Workbook w;
  w.fileName = fileName;
  w.format = Format::Xml2003;
  AuthorNames names;
  for (pugi::xml_node ws = root.first_child(); ws; ws = ws.next_sibling()) {
    if (!is(ws, "Worksheet")) continue;
    Sheet s;
    s.name = attr(ws, "Name");
    std::string visible;
    appendDirectText(child(child(ws, "WorksheetOptions"), "Visible"), visible);
    s.hidden = visible == "SheetHidden" || visible == "SheetVeryHidden";
    for (pugi::xml_node t = ws.first_child(); t; t = t.next_sibling())
      if (is(t, "Table"))
        if (auto read = readTable(t, names, fileName, s); !read) return read.error();
    s.comments.shrink_to_fit();
    w.sheets.push_back(std::move(s));
  }
  return w;
}

}  // namespace wb::detail
