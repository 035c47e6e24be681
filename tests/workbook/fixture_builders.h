// Writers for the reader's fixtures: small packages built from strings.
// One logical workbook (a list of sheets with their comments) can be
// written as xlsx, xlsb, ods and XML 2003, so the same content is read
// through every reader.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "workbook/workbook.h"
#include "zip_writer.h"

namespace fixture {

// Reads a workbook that must open; the reason is shown when it does not.
inline wb::Workbook readOk(const std::string& bytes, const std::string& name = "t.xlsx") {
  auto r = wb::readWorkbook(bytes, name);
  // EXPECT_TRUE rather than ASSERT_TRUE, so the test goes on after a failed read and the reader's
  // message is printed with the failure.
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  // On failure an empty wb::Workbook comes back, so the caller's checks fail on missing sheets
  // instead of reading a value the result does not hold.
  return r.ok() ? r.value() : wb::Workbook{};
}

// What a read could not do: the whole workbook's error, else the first
// sheet's (a sheet whose comment data is damaged fails alone); none when
// everything was read.
inline std::optional<wb::Error> errorOf(const wb::Result<wb::Workbook>& r) {
  // The whole-read error comes first. Sheets are scanned only when the read itself succeeded, in
  // their order, so the first damaged sheet's error is the one returned.
  if (!r.ok()) return r.error();
  for (const auto& s : r.value().sheets)
    if (s.error) return s.error;
  return std::nullopt;
}

// One line per error: the code as its number, the part, then the byte offset when the error has
// one and "-" when it does not.
inline std::string describeError(const wb::Error& e) {
  return "error " + std::to_string(static_cast<int>(e.code)) + " part '" + e.part + "' at " +
         (e.offset ? std::to_string(*e.offset) : std::string("-")) + ": " + e.message + "\n";
}

// One sheet as describe() shows it.
inline std::string describeSheet(const wb::Sheet& s) {
  // The hidden and macro marks are added only when they apply, so a plain visible worksheet's line
  // is just its quoted name.
  std::string out = "sheet '" + s.name + "'" + (s.hidden ? " hidden" : "") +
                    (s.kind == wb::SheetKind::MacroSheet ? " macro" : "") + "\n";
  if (s.error) out += "  " + describeError(*s.error);
  // The comment text goes in as it is, so a note with a newline carries on to the next line of the
  // description.
  for (const auto& c : s.comments)
    out += "  " + wb::cellAddress(c.row, c.col, false) + " [" + c.author.str() + "] " + c.text + "\n";
  return out;
}

// Everything a read gives, one line per sheet and per comment, so that two
// reads compare whole and a difference shows where it is.
inline std::string describe(const wb::Result<wb::Workbook>& r) {
  // A read that failed is described by its error alone, with no sheet lines.
  if (!r.ok()) return describeError(r.error());
  // The format goes out as its enum number, so a read that picks another format changes this first
  // line.
  std::string out = r.value().fileName + " format " + std::to_string(static_cast<int>(r.value().format)) + "\n";
  for (const auto& s : r.value().sheets) out += describeSheet(s);
  return out;
}

// Each comment's cell ("B7"), in the order read.
inline std::vector<std::string> cellsOf(const wb::Sheet& s) {
  std::vector<std::string> out;
  // Rows and columns are zero-based. For example, row 6 and column 1 give "B7", and row 1048000
  // and column 3 give "D1048001".
  for (const auto& c : s.comments) out.push_back(wb::cellAddress(c.row, c.col, false));
  return out;
}

// kMain is the default namespace of the workbook, worksheet and comments parts. kRelNs is bound to
// the r: prefix used by r:id. kPkgRelNs is the default namespace of every .rels part.
inline const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline const char* kPkgRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";

// Builds the full relationship type from its last segment. For example, relType("comments") ends
// in ".../relationships/comments".
inline std::string relType(const std::string& last) {
  return "http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + last;
}

// One <Relationship> entry. Its fields go into attributes without escaping, so they must hold no
// quote or ampersand.
struct Rel {
  std::string id, type, target;
};

// A whole .rels part with the entries in the given order. An empty list gives an empty
// <Relationships> element.
inline std::string rels(const std::vector<Rel>& rs) {
  std::string s = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"") + kPkgRelNs + "\">";
  for (const auto& r : rs)
    s += "<Relationship Id=\"" + r.id + "\" Type=\"" + r.type + "\" Target=\"" + r.target + "\"/>";
  return s + "</Relationships>";
}

// The defaults cover .rels and .xml. Only the main part gets an Override, so xlsb fixtures pass
// xl/workbook.bin and its binary content type here.
inline std::string contentTypes(
    const std::string& mainPart = "/xl/workbook.xml",
    const std::string& mainType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"" +
         mainPart + "\" ContentType=\"" + mainType + "\"/></Types>";
}

// ---- xlsx packages by hand ---------------------------------------------
// For tests whose package no Book describes (sheets without parts, shared
// or damaged parts, odd targets).

// A worksheet part; the reader never opens it.
inline const std::string kSheet = std::string("<worksheet xmlns=\"") + kMain + "\"><sheetData/></worksheet>";

// workbook.xml listing `sheetElements` (<sheet .../> elements).
inline std::string workbookPart(const std::string& sheetElements) {
  // The r prefix is declared here so that each <sheet> can carry an r:id naming an entry of
  // xl/_rels/workbook.xml.rels.
  return std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRelNs + "\"><sheets>" + sheetElements +
         "</sheets></workbook>";
}
// One sheet "S" whose part is the workbook's relationship rId1.
inline const std::string kOneSheetWorkbook = workbookPart("<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>");

// A comments part with the <comment> elements of `list`.
inline std::string commentsPart(const std::string& list, const std::string& authors = "<author>A</author>") {
  // The default authors list holds the single author "A", so comments in `list` can use
  // authorId="0".
  return std::string("<comments xmlns=\"") + kMain + "\"><authors>" + authors + "</authors><commentList>" + list +
         "</commentList></comments>";
}

// The content types, the package's relationship to xl/workbook.xml,
// `workbook` as that part with `workbookRels` as its relationships, then
// `parts` in their order.
inline testzip::Entries xlsxPackage(const std::string& workbook, const std::vector<Rel>& workbookRels,
                                    const testzip::Entries& parts = {}) {
  // The package relationship always targets xl/workbook.xml, so `workbook` must be an XML workbook
  // part. Targets in `workbookRels` are read relative to xl/.
  testzip::Entries e = {
      {"[Content_Types].xml", contentTypes()},
      {"_rels/.rels", rels({{"rId1", relType("officeDocument"), "xl/workbook.xml"}})},
      {"xl/workbook.xml", workbook},
      {"xl/_rels/workbook.xml.rels", rels(workbookRels)},
  };
  // Extra parts follow the four fixed entries, in the caller's order.
  e.insert(e.end(), parts.begin(), parts.end());
  return e;
}

// Escapes text for both content and double-quoted attributes; single quotes pass as they are,
// since every attribute written here uses double quotes. A carriage return becomes &#13; so that
// XML end-of-line handling cannot turn it into a line feed.
inline std::string xmlEscape(const std::string& s) {
  std::string o;
  for (char c : s) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      case '\r': o += "&#13;"; break;
      default: o += c;
    }
  }
  return o;
}

// One comment: a zero-based row and column, its author's name and its plain text.
struct Note {
  uint32_t row, col;
  std::string author, text;
};
struct SheetSpec {
  std::string name;
  // A hidden sheet is written as hidden in every format: state="hidden", the ta2 table style, or
  // <Visible>SheetHidden</Visible>.
  bool hidden = false;
  std::vector<Note> notes;  // row by row, then column
};
using Book = std::vector<SheetSpec>;

// The logical workbook used across formats.
inline Book budgetBook() {
  // Covers a two-line note, leading and trailing blanks, a sheet with no notes, a hidden sheet,
  // and authors used more than once, so author lists are deduplicated. The hidden sheet's text
  // starts with "Ann:" while its author is Bob.
  return {
      {"Plan",
       false,
       {{0, 0, "Ann", "Line one\nLine two"}, {2, 2, "Bob", "Check the total"}, {6, 1, "Ann", "  padded  "}}},
      {"Notes-free", false, {}},
      {"Old", true, {{1, 3, "Bob", "Ann:\nold note"}}},
  };
}

// ---- xlsx ------------------------------------------------------------
// The package's entries, for tests that replace or drop some; sheet N's
// comments are xl/commentsN.xml, named by xl/worksheets/_rels/sheetN.xml.rels.
inline testzip::Entries xlsxEntries(const Book& book) {
  // Sheet i (zero-based) gets n = i + 1 for its sheetId, its rId and its part names. For example,
  // the third sheet is rId3, xl/worksheets/sheet3.xml and xl/comments3.xml.
  testzip::Entries e;
  e.push_back({"[Content_Types].xml", contentTypes()});
  e.push_back({"_rels/.rels", rels({{"rId1", relType("officeDocument"), "xl/workbook.xml"}})});
  // The workbook part is built up during the loop but added only after it, so in the archive it
  // comes after every sheet and comments part.
  std::string wb = std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRelNs + "\"><sheets>";
  std::vector<Rel> wbRels;
  for (size_t i = 0; i < book.size(); ++i) {
    const auto n = std::to_string(i + 1);
    wb += "<sheet name=\"" + xmlEscape(book[i].name) + "\" sheetId=\"" + n + "\"" +
          (book[i].hidden ? " state=\"hidden\"" : "") + " r:id=\"rId" + n + "\"/>";
    wbRels.push_back({"rId" + n, relType("worksheet"), "worksheets/sheet" + n + ".xml"});
    e.push_back({"xl/worksheets/sheet" + n + ".xml",
                 std::string("<worksheet xmlns=\"") + kMain + "\"><sheetData/></worksheet>"});
    // A sheet without notes gets neither a .rels nor a comments part, as budgetBook's "Notes-free"
    // sheet shows.
    if (book[i].notes.empty()) continue;
    // The target is relative to xl/worksheets/, so "../commentsN.xml" names xl/commentsN.xml.
    e.push_back({"xl/worksheets/_rels/sheet" + n + ".xml.rels",
                 rels({{"rId1", relType("comments"), "../comments" + n + ".xml"}})});
    std::vector<std::string> authors;
    std::string list;
    for (const auto& note : book[i].notes) {
      // Authors are numbered in first-seen order by a linear search. Notes by Ann, Bob and Ann get
      // authorIds 0, 1 and 0, with the authors list Ann, Bob.
      size_t a = 0;
      while (a < authors.size() && authors[a] != note.author) ++a;
      if (a == authors.size()) authors.push_back(note.author);
      // Each note is one rich-text run with xml:space="preserve", so blanks such as those of "
      // padded  " reach the reader.
      list += "<comment ref=\"" + wb::cellAddress(note.row, note.col, false) + "\" authorId=\"" + std::to_string(a) +
              "\"><text><r><t xml:space=\"preserve\">" + xmlEscape(note.text) + "</t></r></text></comment>";
    }
    // The comments part is put together only now, because its <authors> list must come before
    // <commentList> and is complete only after every note has been seen.
    std::string c = std::string("<comments xmlns=\"") + kMain + "\"><authors>";
    for (const auto& a : authors) c += "<author>" + xmlEscape(a) + "</author>";
    c += "</authors><commentList>" + list + "</commentList></comments>";
    e.push_back({"xl/comments" + n + ".xml", c});
  }
  wb += "</sheets></workbook>";
  e.push_back({"xl/workbook.xml", wb});
  e.push_back({"xl/_rels/workbook.xml.rels", rels(wbRels)});
  return e;
}
// The same entries, zipped into one package string.
inline std::string xlsx(const Book& book) { return testzip::makeZip(xlsxEntries(book)); }

// `e` with entry `name` holding `content` (added when there is none).
inline testzip::Entries with(testzip::Entries e, const std::string& name, const std::string& content) {
  for (auto& [n, c] : e)
    if (n == name) {
      c = content;
      return e;
    }
  e.push_back({name, content});
  return e;
}

// `e` without entry `name`.
inline testzip::Entries without(testzip::Entries e, const std::string& name) {
  // Removes every entry with that name. A name that is not present leaves the list unchanged.
  e.erase(std::remove_if(e.begin(), e.end(), [&](const auto& x) { return x.first == name; }), e.end());
  return e;
}

// ---- xlsb ------------------------------------------------------------
// An xlsb record: 1-2 byte type, 1-4 byte size, 7 bits per byte.
inline std::string record(uint32_t type, const std::string& body) {
  std::string r;
  // A type below 0x80 is one byte. Otherwise the low 7 bits come first with the high bit set, then
  // the next 7 bits. For example, 0x027B gives the bytes FB 04.
  if (type < 0x80) {
    r += static_cast<char>(type);
  } else {
    r += static_cast<char>((type & 0x7F) | 0x80);
    r += static_cast<char>((type >> 7) & 0x7F);
  }
  uint32_t size = static_cast<uint32_t>(body.size());
  // The size is written 7 bits at a time, lowest first, with the high bit meaning another byte
  // follows. A 300-byte body gives AC 02. The do-while still writes a single zero byte for an
  // empty body.
  do {
    uint8_t b = size & 0x7F;
    size >>= 7;
    if (size) b |= 0x80;
    r += static_cast<char>(b);
  } while (size);
  return r + body;
}
inline std::string le32(uint32_t v) {
  std::string s(4, '\0');
  // Least significant byte first. For example, 0x0104 gives 04 01 00 00.
  for (size_t i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
// XLWideString from UTF-8 (ASCII and BMP only, enough for fixtures).
inline std::string wide(const std::string& utf8) {
  std::u16string u;
  for (size_t i = 0; i < utf8.size();) {
    // The bytes as unsigned values, so that the bits are put together in
    // unsigned arithmetic.
    const auto byte = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(utf8[k])); };
    // The lead byte picks the length: below 0x80 one byte, below 0xE0 two, anything else three. E2
    // 98 BA gives 0x263A. Continuation bytes are read without checks, so the input must be
    // well-formed.
    const char32_t c = byte(i);
    char32_t cp;
    if (c < 0x80) {
      cp = c;
      i += 1;
    } else if (c < 0xE0) {
      cp = ((c & 0x1F) << 6) | (byte(i + 1) & 0x3F);
      i += 2;
    } else {
      cp = ((c & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
      i += 3;
    }
    u += static_cast<char16_t>(cp);
  }
  // The result is a 32-bit count of UTF-16 units, then each unit low byte first. For example, "ab"
  // gives 02 00 00 00 61 00 62 00.
  std::string s = le32(static_cast<uint32_t>(u.size()));
  for (char16_t ch : u) {
    s += static_cast<char>(ch & 0xFF);
    s += static_cast<char>(ch >> 8);
  }
  return s;
}

// Authors are deduplicated in first-seen order, as in xlsxEntries. Each note becomes three
// records: the author index, the row twice, the column twice and 16 zero bytes; then a zero byte
// followed by the text as a wide string; then an empty record.
inline std::string commentsBin(const std::vector<Note>& notes) {
  std::vector<std::string> authors;
  std::string list;
  for (const auto& n : notes) {
    size_t a = 0;
    while (a < authors.size() && authors[a] != n.author) ++a;
    if (a == authors.size()) authors.push_back(n.author);
    list += record(0x027B, le32(static_cast<uint32_t>(a)) + le32(n.row) + le32(n.row) + le32(n.col) + le32(n.col) +
                               std::string(16, '\0'));
    list += record(0x027D, std::string(1, '\0') + wide(n.text));
    list += record(0x027C, "");
  }
  // Two fixed empty records come first, then one record per author in id order, so a note's author
  // index a names the a-th author record.
  std::string s = record(0x0274, "") + record(0x0276, "");
  for (const auto& a : authors) s += record(0x0278, wide(a));
  return s + record(0x0277, "") + record(0x0279, "") + list + record(0x027A, "") + record(0x0275, "");
}

// As xlsxEntries, with .bin parts.
inline testzip::Entries xlsbEntries(const Book& book) {
  // The same numbering and part layout as xlsxEntries with .bin names. The content type override
  // and the package relationship point at xl/workbook.bin.
  testzip::Entries e;
  e.push_back({"[Content_Types].xml",
               contentTypes("/xl/workbook.bin", "application/vnd.ms-excel.sheet.binary.macroEnabled.main")});
  e.push_back({"_rels/.rels", rels({{"rId1", relType("officeDocument"), "xl/workbook.bin"}})});
  std::string wb = record(0x0083, "");  // BrtBeginBook
  std::vector<Rel> wbRels;
  for (size_t i = 0; i < book.size(); ++i) {
    const auto n = std::to_string(i + 1);
    // The hidden flag (1 or 0) and the sheet number as 32-bit values, then the relationship id and
    // the name as wide strings. The "rId" + n here must match the wbRels entry added next.
    wb += record(0x009C, le32(book[i].hidden ? 1 : 0) + le32(static_cast<uint32_t>(i + 1)) + wide("rId" + n) +
                             wide(book[i].name));
    wbRels.push_back({"rId" + n, relType("worksheet"), "worksheets/sheet" + n + ".bin"});
    // Each sheet part holds only these two empty records.
    e.push_back({"xl/worksheets/sheet" + n + ".bin", record(0x0081, "") + record(0x0082, "")});
    if (book[i].notes.empty()) continue;
    e.push_back({"xl/worksheets/_rels/sheet" + n + ".bin.rels",
                 rels({{"rId1", relType("comments"), "../comments" + n + ".bin"}})});
    e.push_back({"xl/comments" + n + ".bin", commentsBin(book[i].notes)});
  }
  wb += record(0x0084, "");  // BrtEndBook
  // The closing record is added after the loop, so every sheet record sits between the first and
  // last records of the part.
  e.push_back({"xl/workbook.bin", wb});
  e.push_back({"xl/_rels/workbook.bin.rels", rels(wbRels)});
  return e;
}
inline std::string xlsb(const Book& book) { return testzip::makeZip(xlsbEntries(book)); }

// ---- ods -------------------------------------------------------------
inline const char* kOdsHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" office:version=\"1.2\">";

// Paragraph content with every blank as <text:s/> and tabs as <text:tab/>,
// the ODF way of keeping white space.
inline std::string odsParagraphs(const std::string& text) {
  // Each '\n' closes one <text:p> and opens the next. So "a\nb" gives two paragraphs, "" gives one
  // empty paragraph, and a trailing newline leaves a final empty one.
  std::string out = "<text:p>";
  for (char c : text) {
    if (c == '\n') out += "</text:p><text:p>";
    else if (c == ' ') out += "<text:s/>";
    else if (c == '\t') out += "<text:tab/>";
    else out += xmlEscape(std::string(1, c));
  }
  return out + "</text:p>";
}

inline std::string odsContent(const Book& book) {
  std::string s = kOdsHead;
  // Style ta1 shows a table and ta2 hides it; each table names one of them, which is the only
  // place hiding is written in ods.
  s += "<office:automatic-styles><style:style style:name=\"ta1\" style:family=\"table\">"
       "<style:table-properties table:display=\"true\"/></style:style>"
       "<style:style style:name=\"ta2\" style:family=\"table\">"
       "<style:table-properties table:display=\"false\"/></style:style></office:automatic-styles>";
  s += "<office:body><office:spreadsheet>";
  for (const auto& sh : book) {
    s += "<table:table table:name=\"" + xmlEscape(sh.name) + "\" table:style-name=\"" + (sh.hidden ? "ta2" : "ta1") +
         "\"><table:table-column table:number-columns-repeated=\"5\"/>";
    // row and col are the first row and column not yet written. Gaps are only ever filled forward,
    // so notes must come in row-then-column order to land at their cells.
    uint32_t row = 0;
    for (size_t i = 0; i < sh.notes.size();) {
      const uint32_t r = sh.notes[i].row;
      // For Plan's notes at rows 0, 2 and 6: row 0 is written at once; row 2 gets a filler
      // repeated 1 time for row 1; row 6 gets a filler repeated 3 times for rows 3 to 5.
      if (r > row)
        s += "<table:table-row table:number-rows-repeated=\"" + std::to_string(r - row) +
             "\"><table:table-cell table:number-columns-repeated=\"5\"/></table:table-row>";
      s += "<table:table-row>";
      uint32_t col = 0;
      for (; i < sh.notes.size() && sh.notes[i].row == r; ++i) {
        const auto& n = sh.notes[i];
        // A note at column 2 with col at 0 gets one empty cell repeated 2 times for A and B, so
        // the annotated cell is C.
        if (n.col > col)
          s += "<table:table-cell table:number-columns-repeated=\"" + std::to_string(n.col - col) + "\"/>";
        s += "<table:table-cell><office:annotation><dc:creator>" + xmlEscape(n.author) + "</dc:creator>" +
             odsParagraphs(n.text) + "</office:annotation></table:table-cell>";
        col = n.col + 1;
      }
      s += "</table:table-row>";
      row = r + 1;
    }
    s += "</table:table>";
  }
  return s + "</office:spreadsheet></office:body></office:document-content>";
}

inline std::string odsPackage(const std::string& content,
                              const std::string& mime = "application/vnd.oasis.opendocument.spreadsheet") {
  // The mimetype entry is listed before content.xml. The mimetype is a parameter so that tests can
  // give a different one.
  return testzip::makeZip({{"mimetype", mime}, {"content.xml", content}});
}

inline std::string ods(const Book& book) { return odsPackage(odsContent(book)); }

// ---- XML 2003 ----------------------------------------------------------
inline const char* kXmlHead =
    "<?xml version=\"1.0\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n"
    "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
    "xmlns:o=\"urn:schemas-microsoft-com:office:office\" xmlns:x=\"urn:schemas-microsoft-com:office:excel\" "
    "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\" xmlns:html=\"http://www.w3.org/TR/REC-html40\">";

// Every row and cell carries an explicit 1-based ss:Index, so no filler is needed. Row 6, column 1
// gives Row ss:Index="7" and Cell ss:Index="2". Newlines go in as &#10;, and other characters go
// through xmlEscape.
inline std::string xml2003(const Book& book) {
  std::string s = kXmlHead;
  for (const auto& sh : book) {
    s += "<Worksheet ss:Name=\"" + xmlEscape(sh.name) + "\"><Table>";
    for (size_t i = 0; i < sh.notes.size();) {
      const uint32_t r = sh.notes[i].row;
      s += "<Row ss:Index=\"" + std::to_string(r + 1) + "\">";
      for (; i < sh.notes.size() && sh.notes[i].row == r; ++i) {
        const auto& n = sh.notes[i];
        std::string text;
        for (char c : n.text) text += c == '\n' ? std::string("&#10;") : xmlEscape(std::string(1, c));
        s += "<Cell ss:Index=\"" + std::to_string(n.col + 1) + "\"><Comment ss:Author=\"" + xmlEscape(n.author) +
             "\"><ss:Data xmlns=\"http://www.w3.org/TR/REC-html40\">" + text + "</ss:Data></Comment></Cell>";
      }
      s += "</Row>";
    }
    s += "</Table><WorksheetOptions xmlns=\"urn:schemas-microsoft-com:office:excel\">";
    // Only SheetHidden is written. A visible sheet gets an empty WorksheetOptions.
    if (sh.hidden) s += "<Visible>SheetHidden</Visible>";
    s += "</WorksheetOptions></Worksheet>";
  }
  return s + "</Workbook>";
}

}  // namespace fixture
