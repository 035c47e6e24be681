// What real workbooks hold that small clean fixtures do not: sheet entries
// without a part, line breaks written in several ways, a password on an
// ods, headers that overstate a count. Each package is built here.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fixture_builders.h"
#include "xls_fixtures.h"

namespace {

using namespace fixture;

// ---- a sheet entry without a part ----------------------------------------

// Old VBA module sheets are written as a sheet entry whose relationship id
// is empty (or missing): such a sheet has no part and so no comments, and
// the other sheets read as usual.
TEST(RealWorkbooks, SheetEntryWithoutAPartIsASheetWithoutComments) {
  const std::string wbXml = workbookPart(
      "<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>"
      "<sheet name=\"Module1\" sheetId=\"2\" state=\"veryHidden\" r:id=\"\"/>"
      "<sheet name=\"Module2\" sheetId=\"3\"/>");
  const auto w = readOk(testzip::makeZip(xlsxPackage(
      wbXml, {{"rId1", relType("worksheet"), "worksheets/sheet1.xml"}},
      {{"xl/worksheets/sheet1.xml", kSheet},
       {"xl/worksheets/_rels/sheet1.xml.rels", rels({{"rId1", relType("comments"), "../comments1.xml"}})},
       {"xl/comments1.xml", commentsPart("<comment ref=\"B2\" authorId=\"0\"><text><t>kept</t></text></comment>")}})));
  ASSERT_EQ(w.sheets.size(), 3u);
  EXPECT_EQ(w.sheets[0].name, "Data");
  ASSERT_EQ(w.sheets[0].comments.size(), 1u);
  EXPECT_EQ(w.sheets[0].comments[0].text, "kept");
  EXPECT_EQ(w.sheets[1].name, "Module1");
  EXPECT_TRUE(w.sheets[1].hidden);
  EXPECT_TRUE(w.sheets[1].comments.empty());
  EXPECT_EQ(w.sheets[2].name, "Module2");
  EXPECT_FALSE(w.sheets[2].hidden);
  EXPECT_TRUE(w.sheets[2].comments.empty());
}

// xlsb writes the same entry with a null relationship id.
TEST(RealWorkbooks, XlsbSheetEntryWithoutAPartIsASheetWithoutComments) {
  const std::string wbBin = record(0x009C, le32(0) + le32(1) + wide("rId1") + wide("Data")) +
                            record(0x009C, le32(2) + le32(2) + le32(0xFFFFFFFF) + wide("Module1")) +
                            record(0x009C, le32(2) + le32(3) + le32(0) + wide("Module2"));
  const auto w =
      readOk(testzip::makeZip({
                 {"[Content_Types].xml",
                  contentTypes("/xl/workbook.bin", "application/vnd.ms-excel.sheet.binary.macroEnabled.main")},
                 {"_rels/.rels", rels({{"rId1", relType("officeDocument"), "xl/workbook.bin"}})},
                 {"xl/workbook.bin", wbBin},
                 {"xl/_rels/workbook.bin.rels", rels({{"rId1", relType("worksheet"), "worksheets/sheet1.bin"}})},
                 {"xl/worksheets/sheet1.bin", ""},
                 {"xl/worksheets/_rels/sheet1.bin.rels", rels({{"rId1", relType("comments"), "../comments1.bin"}})},
                 {"xl/comments1.bin", commentsBin({{1, 1, "A", "kept"}})},
             }),
             "m.xlsb");
  ASSERT_EQ(w.sheets.size(), 3u);
  EXPECT_EQ(w.sheets[0].comments.size(), 1u);
  EXPECT_EQ(w.sheets[1].name, "Module1");
  EXPECT_TRUE(w.sheets[1].hidden);
  EXPECT_TRUE(w.sheets[1].comments.empty());
  EXPECT_EQ(w.sheets[2].name, "Module2");
  EXPECT_TRUE(w.sheets[2].comments.empty());
}

// ---- a password on an ods -----------------------------------------------

// An ods saved with a password keeps content.xml encrypted (its manifest
// entry carries encryption data): password-protected, as in every format.
TEST(RealWorkbooks, OdsWithAPasswordIsPasswordProtected) {
  const std::string manifest =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
      "manifest:version=\"1.2\">"
      "<manifest:file-entry manifest:full-path=\"/\" "
      "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
      "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>"
      "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\" "
      "manifest:size=\"4321\"><manifest:encryption-data manifest:checksum-type=\"SHA1/1K\" "
      "manifest:checksum=\"AAAA\"><manifest:algorithm manifest:algorithm-name=\"Blowfish CFB\" "
      "manifest:initialisation-vector=\"AAAA\"/><manifest:key-derivation manifest:key-derivation-name=\"PBKDF2\" "
      "manifest:iteration-count=\"1024\" manifest:salt=\"AAAA\"/></manifest:encryption-data>"
      "</manifest:file-entry></manifest:manifest>";
  const std::string scrambled = "\x8f\x12\xa0\x33 not XML at all \x01\x02\xfe";
  auto r = wb::readWorkbook(testzip::makeZip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                              {"META-INF/manifest.xml", manifest},
                                              {"content.xml", scrambled}}),
                            "Locked.ods");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, wb::ErrorCode::PasswordProtected);
  EXPECT_EQ(r.error().message, wb::errorMessage(wb::ErrorCode::PasswordProtected, "Locked.ods"));

  // A manifest without encryption data changes nothing.
  const auto w =
      readOk(testzip::makeZip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                               {"META-INF/manifest.xml",
                                "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:"
                                "xmlns:manifest:1.0\"><manifest:file-entry manifest:full-path=\"content.xml\" "
                                "manifest:media-type=\"text/xml\"/></manifest:manifest>"},
                               {"content.xml", odsContent(budgetBook())}}),
             "Open.ods");
  EXPECT_EQ(w.sheets.size(), 3u);
}

// ---- a compound-file header that overstates a count -----------------------

using xlsfix::get32;

// The header's count of mini-FAT sectors (at 0x40) is only a hint: the
// mini-FAT's chain says where it ends. Writers that overstate it make
// files that spreadsheet programs open.
TEST(RealWorkbooks, OverstatedMiniFatCountIsTolerated) {
  // A small workbook stream lives in the mini stream.
  const std::string stream =
      xlsfix::workbookStream({{.name = "S", .records = xlsfix::textBox(1, "small") + xlsfix::note(1, 2, 1)}});
  ASSERT_LT(stream.size(), 4096u);
  const std::string good = xlsfix::compoundFile({{"Workbook", stream}});
  ASSERT_EQ(get32(good, 0x40), 1u) << "expected one mini-FAT sector";
  for (const uint32_t count : {2u, 7u, 0x10000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(count);
    std::string bytes = good;
    bytes.replace(0x40, 4, xlsfix::u32(count));
    const auto w = readOk(bytes, "Mini.xls");
    ASSERT_EQ(w.sheets.size(), 1u);
    ASSERT_EQ(w.sheets[0].comments.size(), 1u);
    EXPECT_EQ(w.sheets[0].comments[0].text, "small");
  }
  // The same from a file on disk.
  std::string bytes = good;
  bytes.replace(0x40, 4, xlsfix::u32(7));
  const auto path = std::filesystem::temp_directory_path() / ("qng-mini-" + std::to_string(::getpid()) + ".xls");
  std::ofstream(path, std::ios::binary) << bytes;
  auto f = wb::openWorkbook(path.string());
  std::filesystem::remove(path);
  ASSERT_TRUE(f.ok()) << f.error().message;
  EXPECT_EQ(f.value().sheets.at(0).comments.size(), 1u);
}

TEST(RealWorkbooks, OverstatedMiniFatCountWithALoopingChainIsDamaged) {
  const std::string stream =
      xlsfix::workbookStream({{.name = "S", .records = xlsfix::textBox(1, "small") + xlsfix::note(1, 2, 1)}});
  std::string bytes = xlsfix::compoundFile({{"Workbook", stream}});
  bytes.replace(0x40, 4, xlsfix::u32(7));
  // The mini-FAT's one sector is its own successor.
  const uint32_t miniFat = get32(bytes, 0x3C);
  const size_t fatEntry = (get32(bytes, 0x4C) + 1) * 512 + 4 * miniFat;
  bytes.replace(fatEntry, 4, xlsfix::u32(miniFat));
  auto r = wb::readWorkbook(bytes, "Loop.xls");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, wb::ErrorCode::Damaged);
}

// ---- ods blank counts -----------------------------------------------------

// A text:s count of zero or less is no count: it is left out, and the
// element stands for one blank as without a count.
TEST(RealWorkbooks, OdsBlankCountOfZeroOrLessIsIgnored) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a<text:s text:c=\"0\"/>b", "a b"}, {"<text:s text:c=\"0\"/>", " "},      {"<text:s text:c=\"-3\"/>x", " x"},
      {"x <text:s text:c=\"0\"/>", "x  "}, {"a<text:s text:c=\"2\"/>b", "a  b"},
  };
  std::string cells;
  for (const auto& [stored, _] : cases)
    cells += "<table:table-row><table:table-cell><office:annotation><text:p>" + stored +
             "</text:p></office:annotation></table:table-cell></table:table-row>";
  const auto w =
      readOk(odsPackage(std::string(kOdsHead) + "<office:body><office:spreadsheet><table:table table:name=\"T\">" +
                        cells + "</table:table></office:spreadsheet></office:body></office:document-content>"),
             "s.ods");
  const auto& c = w.sheets.at(0).comments;
  ASSERT_EQ(c.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(c[i].text, cases[i].second) << cases[i].first;
}

// ---- a comments part in UTF-16 without a byte-order mark -------------------

std::string utf16(const std::string& ascii, bool bigEndian) {
  std::string out;
  for (char c : ascii) {
    out += bigEndian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
  }
  return out;
}

// A comments part is told from a binary one by its first character: "<"
// in UTF-8 or in UTF-16 of either byte order, with or without a mark.
TEST(RealWorkbooks, Utf16CommentsPartWithoutAMarkIsXml) {
  const std::string part = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" +
                           commentsPart("<comment ref=\"C4\" authorId=\"0\"><text><t>wide</t></text></comment>");
  for (const bool bigEndian : {true, false}) {
    SCOPED_TRACE(bigEndian ? "UTF-16BE" : "UTF-16LE");
    const auto w = readOk(testzip::makeZip(
        xlsxPackage(kOneSheetWorkbook, {{"rId1", relType("worksheet"), "worksheets/sheet1.xml"}},
                    {{"xl/worksheets/sheet1.xml", "<worksheet/>"},
                     {"xl/worksheets/_rels/sheet1.xml.rels", rels({{"rId1", relType("comments"), "../comments1.xml"}})},
                     {"xl/comments1.xml", utf16(part, bigEndian)}})));
    ASSERT_EQ(w.sheets.size(), 1u);
    ASSERT_EQ(w.sheets[0].comments.size(), 1u);
    EXPECT_EQ(w.sheets[0].comments[0].text, "wide");
    EXPECT_EQ(cellsOf(w.sheets[0]), std::vector<std::string>{"C4"});
  }
}

// ---- an xls sheet entry that points at the globals ----------------------------

// A BOUNDSHEET whose offset is that of the globals' own BOF: its sheet is
// damaged (it used to vanish without a word), the other sheets read.
TEST(RealWorkbooks, XlsSheetEntryPointingAtTheGlobalsIsDamaged) {
  std::string stream = xlsfix::workbookStream(
      {{.name = "Kept", .records = xlsfix::textBox(1, "kept") + xlsfix::note(0, 0, 1)}, {.name = "Lost"}});
  // The second BOUNDSHEET (record 0x0085) points at offset 0.
  const size_t at = xlsfix::recordAt(stream, 0x0085, 1);
  ASSERT_LT(at + 8, stream.size());
  stream.replace(at + 4, 4, xlsfix::u32(0));
  const auto w = readOk(xlsfix::compoundFile({{"Workbook", stream}}), "b.xls");
  ASSERT_EQ(w.sheets.size(), 2u);
  EXPECT_FALSE(w.sheets[0].error);
  EXPECT_EQ(w.sheets[0].comments.size(), 1u);
  EXPECT_EQ(w.sheets[1].name, "Lost");
  ASSERT_TRUE(w.sheets[1].error);
  EXPECT_EQ(w.sheets[1].error->code, wb::ErrorCode::Damaged);
  EXPECT_EQ(w.sheets[1].error->message,
            "'b.xls' is damaged in sheet 'Lost': the Workbook stream holds the workbook globals, not a sheet, where "
            "the sheet list says");
}

// ---- XML 2003 cells outside a worksheet ----------------------------------------

std::string xmlSheet(const std::string& rows) {
  return std::string(kXmlHead) + "<Worksheet ss:Name=\"S\"><Table>" + rows + "</Table></Worksheet></Workbook>";
}

// ss:Index, ss:MergeAcross and ss:Span can name any number; a cell beyond
// row 1,048,576 or column 16,384 is no cell of a worksheet, and the file is
// damaged rather than read with notes at "A4294967296".
TEST(RealWorkbooks, Xml2003CellOutsideAWorksheetIsDamaged) {
  const std::string note = "<Comment><ss:Data>n</ss:Data></Comment>";
  const std::vector<std::pair<const char*, std::string>> outside = {
      {"row index", "<Row ss:Index=\"4294967295\"><Cell>" + note + "</Cell></Row>"},
      {"row index one past", "<Row ss:Index=\"1048577\"><Cell>" + note + "</Cell></Row>"},
      {"cell index", "<Row><Cell ss:Index=\"16385\">" + note + "</Cell></Row>"},
      {"merged across", "<Row><Cell ss:MergeAcross=\"4294967295\"/><Cell>" + note + "</Cell></Row>"},
      {"merged across the last column", "<Row><Cell ss:Index=\"16384\" ss:MergeAcross=\"1\">" + note + "</Cell></Row>"},
      {"spanned rows", "<Row ss:Span=\"4294967295\"/><Row><Cell>" + note + "</Cell></Row>"},
  };
  for (const auto& [what, rows] : outside) {
    SCOPED_TRACE(what);
    auto r = wb::readWorkbook(xmlSheet(rows), "x.xml");
    ASSERT_FALSE(r.ok()) << wb::cellAddress(r.value().sheets.at(0).comments.at(0).row,
                                            r.value().sheets.at(0).comments.at(0).col, false);
    EXPECT_EQ(r.error().code, wb::ErrorCode::Damaged);
    EXPECT_EQ(r.error().message,
              "'x.xml' is damaged: sheet 'S' has a cell outside the 1048576 rows and 16384 columns of a worksheet");
  }
  // The last cell of a worksheet is one.
  const auto w = readOk(xmlSheet("<Row ss:Index=\"1048574\" ss:Span=\"1\"/><Row><Cell ss:Index=\"16382\" "
                                 "ss:MergeAcross=\"1\"/><Cell>" +
                                 note + "</Cell></Row>"),
                        "x.xml");
  EXPECT_EQ(cellsOf(w.sheets.at(0)), std::vector<std::string>{"XFD1048576"});
}

// An XML 2003 file nested too deeply says so, as the other formats do,
// rather than calling itself not well-formed.
TEST(RealWorkbooks, Xml2003NestedTooDeeplySaysSo) {
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<Font>";
  deep += "x";
  for (int i = 0; i < 300; ++i) deep += "</Font>";
  auto r = wb::readWorkbook(xmlSheet("<Row><Cell><Comment><ss:Data>" + deep + "</ss:Data></Comment></Cell></Row>"),
                            "deep.xml");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, wb::ErrorCode::Damaged);
  EXPECT_EQ(r.error().message, "'deep.xml' is damaged: it nests elements too deeply");
  // Not well-formed stays what it is.
  auto bad = wb::readWorkbook(std::string(kXmlHead) + "<Worksheet ss:Name=\"S\"><Table>", "bad.xml");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "'bad.xml' is damaged: it is not well-formed XML");
}

}  // namespace
