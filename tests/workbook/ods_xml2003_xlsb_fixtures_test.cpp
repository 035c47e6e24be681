// One fixture per behaviour of the ods, XML 2003 and xlsb readers.
#include <gtest/gtest.h>

#include "fixture_builders.h"
#include "workbook/ods.h"
#include "workbook/zip_archive.h"

namespace {

using namespace fixture;

// One table with no styles. The name goes in unescaped, so callers can pass entity references that
// the reader must decode.
std::string odsTable(const std::string& rows, const std::string& name = "T") {
  return std::string(kOdsHead) + "<office:body><office:spreadsheet><table:table table:name=\"" + name + "\">" + rows +
         "</table:table></office:spreadsheet></office:body></office:document-content>";
}

// An annotation with one paragraph and no dc:creator, so the comment has no author.
std::string note(const std::string& text) {
  return "<office:annotation><text:p>" + text + "</text:p></office:annotation>";
}

// ---- ods ----------------------------------------------------------------

TEST(OdsFixture, RowAndCellRepeatCountsAdvanceArithmetically) {
  // 1048000 empty rows are skipped by their repeat count, so the next row is zero-based row
  // 1048000. Three empty cells put the note in column D, which gives D1048001.
  const auto w = readOk(odsPackage(odsTable("<table:table-row table:number-rows-repeated=\"1048000\"><table:table-cell "
                                            "table:number-columns-repeated=\"16384\"/></table:table-row>"
                                            "<table:table-row><table:table-cell table:number-columns-repeated=\"3\"/>"
                                            "<table:table-cell>" +
                                            note("far") + "</table:table-cell></table:table-row>")),
                        "r.ods");
  EXPECT_EQ(cellsOf(w.sheets.at(0)), std::vector<std::string>{"D1048001"});
}

// A repeat count that is no number would put the notes after it at a
// guessed cell: damage. Blanks around a number are no harm.
TEST(OdsFixture, ARepeatCountThatIsNoNumberIsDamage) {
  // One row with the repeat attributes under test, then a row holding a note. With rows repeated "
  // 2 ", the first row covers rows 1 and 2 and the note lands at A3.
  const auto table = [](const std::string& rowRepeat, const std::string& cellRepeat) {
    return odsPackage(odsTable("<table:table-row" + rowRepeat + "><table:table-cell" + cellRepeat +
                               "/></table:table-row><table:table-row><table:table-cell>" + note("n") +
                               "</table:table-cell></table:table-row>"));
  };
  EXPECT_EQ(cellsOf(readOk(table(" table:number-rows-repeated=\" 2 \"", "")).sheets.at(0)),
            std::vector<std::string>{"A3"});
  // Each case is refused with the same message: a word, zero, an empty value, and 4294967296,
  // which is one past the 32-bit unsigned range.
  const struct {
    std::string row, cell, what;
  } cases[] = {
      {" table:number-rows-repeated=\"many\"", "", "a row in sheet 'T' whose table:number-rows-repeated"},
      {" table:number-rows-repeated=\"0\"", "", "a row in sheet 'T' whose table:number-rows-repeated"},
      {"", " table:number-columns-repeated=\"\"", "a cell in sheet 'T' whose table:number-columns-repeated"},
      {"", " table:number-columns-repeated=\"4294967296\"", "a cell in sheet 'T' whose table:number-columns-repeated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row + c.cell);
    const auto r = wb::readWorkbook(table(c.row, c.cell), "r.ods");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message,
              "'r.ods' is damaged: the part 'content.xml' has " + c.what + " is not a number from 1 up");
  }
}

TEST(OdsFixture, RepeatedAnnotatedCellGivesOneCommentAtItsFirstPosition) {
  // The annotated cell covers A1 to C1 and its row repeats twice, yet only one comment is made, at
  // A1. The next cell is D1 and the next row is row 3.
  const auto w = readOk(odsPackage(odsTable("<table:table-row table:number-rows-repeated=\"2\"><table:table-cell "
                                            "table:number-columns-repeated=\"3\">" +
                                            note("rep") + "</table:table-cell><table:table-cell>" + note("after") +
                                            "</table:table-cell>"
                                            "</table:table-row><table:table-row><table:table-cell>" +
                                            note("next") + "</table:table-cell></table:table-row>")),
                        "r.ods");
  EXPECT_EQ(cellsOf(w.sheets.at(0)), (std::vector<std::string>{"A1", "D1", "A3"}));
}

TEST(OdsFixture, CoveredCellsCountAndCarryNotes) {
  // The anchor at A1 spans 3 columns. Covered cells still take positions, so the covered cell's
  // note is B1, the empty covered cell is C1, and the last cell is D1.
  const auto w = readOk(
      odsPackage(odsTable("<table:table-row><table:table-cell table:number-columns-spanned=\"3\">" + note("anchor") +
                          "</table:table-cell><table:covered-table-cell>" + note("merged away") +
                          "</table:covered-table-cell><table:covered-table-cell/><table:table-cell>" + note("D") +
                          "</table:table-cell></table:table-row>")),
      "m.ods");
  EXPECT_EQ(cellsOf(w.sheets.at(0)), (std::vector<std::string>{"A1", "B1", "D1"}));
  EXPECT_EQ(w.sheets[0].comments[1].text, "merged away");
}

TEST(OdsFixture, RowsInsideHeaderRowsAndNestedGroupsCount) {
  // The header row is row 1 and the row in the nested group is row 2. The row inside
  // table:table-rows is row 3. The column and the soft page break take no row.
  const auto w = readOk(
      odsPackage(odsTable("<table:table-column/><table:table-header-rows><table:table-row><table:table-cell/>"
                          "</table:table-row></table:table-header-rows><table:table-row-group><table:table-row-group>"
                          "<table:table-row><table:table-cell/></table:table-row></table:table-row-group>"
                          "<text:soft-page-break/><table:table-rows><table:table-row><table:table-cell>" +
                          note("third") +
                          "</table:table-cell></table:table-row></table:table-rows>"
                          "</table:table-row-group>")),
      "g.ods");
  EXPECT_EQ(cellsOf(w.sheets.at(0)), std::vector<std::string>{"A3"});
}

TEST(OdsFixture, ParagraphsJoinWithLfAndOdfWhiteSpaceRules) {
  // Expected paragraphs: "one two three", with blank runs collapsed and edge blanks dropped; "
  // lead and trail ", from text:c="2" and <text:s/>; "a\tb\nc"; "item" from the list; then "" from
  // <text:p/>. Joined with '\n', that last empty paragraph gives the trailing newline.
  const auto w = readOk(
      odsPackage(odsTable(
          "<table:table-row><table:table-cell><office:annotation><dc:creator>Ann</dc:creator>"
          "<dc:date>2020-01-01T00:00:00</dc:date><text:p>  one   <text:span>two</text:span> "
          "<text:span>three</text:span>"
          "  </text:p><text:p><text:s text:c=\"2\"/>lead and trail<text:s/></text:p><text:p>a<text:tab/>b"
          "<text:line-break/>c</text:p><text:list><text:list-item><text:p>item</text:p></text:list-item></text:list>"
          "<text:p/></office:annotation></table:table-cell>"
          "<table:table-cell><office:annotation/></table:table-cell></table:table-row>")),
      "p.ods");
  const auto& c = w.sheets.at(0).comments;
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].author, "Ann");
  EXPECT_EQ(c[0].text, "one two three\n  lead and trail \na\tb\nc\nitem\n");
  EXPECT_EQ(c[1].text, "");  // an annotation without paragraphs is an empty note
}

TEST(OdsFixture, HiddenTableFromItsStyle) {
  auto book = budgetBook();
  // budgetBook's third sheet "Old" is written with style ta2, and the first with ta1.
  const auto w = readOk(ods(book), "h.ods");
  ASSERT_EQ(w.sheets.size(), 3u);
  EXPECT_FALSE(w.sheets[0].hidden);
  EXPECT_TRUE(w.sheets[2].hidden);
}

TEST(OdsFixture, ContentWithoutSpreadsheetBodyIsNotAWorkbook) {
  // A valid ODF document whose body is office:text is not treated as damaged; it has the code
  // NotAWorkbook.
  auto r = wb::readWorkbook(odsPackage(std::string(kOdsHead) + "<office:body><office:text/></office:body>"
                                                               "</office:document-content>"),
                            "x.ods");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, wb::ErrorCode::NotAWorkbook);
}

TEST(OdsFixture, LargeContentReadInPiecesKeepsPositionsAcrossChunkEdges) {
  // content.xml of several MiB is read in 1 MiB pieces: tags, comments and
  // annotations cut by a piece edge must come out whole. Every cell's tag
  // holds a quoted "/>" that must not end it.
  std::string rows;
  // Notes go on cells whose running index is a multiple of 997. Index 997 is row 99, column 7,
  // which is H100.
  std::vector<std::string> want;
  for (int r = 0; r < 3000; ++r) {
    rows += "<table:table-row><!-- row " + std::to_string(r) + " -->";
    for (int c = 0; c < 10; ++c) {
      rows += "<table:table-cell office:value-type=\"float\" office:value=\"" + std::to_string(r * 10 + c) +
              "\" table:style-name='ce1' table:content-validation-name=\"v/>\">";
      if ((r * 10 + c) % 997 == 0) {
        rows += note("n" + std::to_string(r * 10 + c));
        want.push_back(wb::cellAddress(static_cast<uint32_t>(r), static_cast<uint32_t>(c), false));
      }
      rows += "<text:p>" + std::string(50, 'v') + "</text:p></table:table-cell>";
    }
    rows += "</table:table-row>";
  }
  const std::string content = odsTable(rows);
  // 3u << 20 is 3 MiB, so content.xml spans at least three 1 MiB pieces and has at least two piece
  // edges.
  ASSERT_GT(content.size(), 3u << 20);
  const auto w = readOk(odsPackage(content), "big.ods");
  EXPECT_EQ(cellsOf(w.sheets.at(0)), want);
}

// The text stops coming part way (the archive's unpack budget runs out
// after two pieces): the scan ends with the stream's own error, not as a
// part that is cut off.
TEST(OdsFixture, ContentThatStopsComingGivesTheStreamsError) {
  std::string rows;
  for (int r = 0; r < 40000; ++r)
    rows += "<table:table-row><table:table-cell>" + note("n") + "<text:p>" + std::string(60, 'v') +
            "</text:p></table:table-cell></table:table-row>";
  const std::string content = odsTable(rows);
  ASSERT_GT(content.size(), 3u << 20);
  const std::string package = odsPackage(content);
  auto zip = wb::detail::ZipArchive::open(package, "big.ods");
  ASSERT_TRUE(zip.ok()) << zip.error().message;
  // With the unpack budget set to 2 MiB, the archive stops supplying content.xml before its end,
  // well short of the 3 MiB the assert guarantees.
  zip.value()->setUnpackBudget(uint64_t{2} << 20);
  const auto r = wb::detail::readOds(*zip.value(), "big.ods");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, wb::ErrorCode::TooLarge);
  EXPECT_EQ(r.error().part, "content.xml");
  EXPECT_EQ(r.error().message,
            "'big.ods' is too large to read: its parts unpack to more than 2 MiB in all (the part 'content.xml' goes "
            "past that)");
}

TEST(OdsFixture, OnlyAnnotationsThatAreChildrenOfACellCount) {
  const auto w =
      readOk(odsPackage(odsTable("<table:table-row><table:table-cell><text:p>x<office:annotation><text:p>in text"
                                 "</text:p></office:annotation></text:p></table:table-cell><table:table-cell>" +
                                     note("B") + "</table:table-cell></table:table-row>",
                                 "A &amp; B &#x263A;")),
             "c.ods");
  EXPECT_EQ(w.sheets.at(0).name, "A & B \xE2\x98\xBA");
  EXPECT_EQ(cellsOf(w.sheets[0]), std::vector<std::string>{"B1"});
}

TEST(OdsFixture, ContentCutOffIsDamaged) {
  const std::string content =
      odsTable("<table:table-row><table:table-cell>" + note("x") + "</table:table-cell></table:table-row>");
  // Cuts at one byte short, at half, and at 30 bytes short must all give Damaged.
  for (size_t cut : {content.size() - 1, content.size() / 2, content.size() - 30}) {
    auto r = wb::readWorkbook(odsPackage(content.substr(0, cut)), "cut.ods");
    ASSERT_FALSE(r.ok()) << cut;
    EXPECT_EQ(r.error().code, wb::ErrorCode::Damaged) << cut;
  }
}

// ---- XML 2003 -------------------------------------------------------------

std::string xmlBook(const std::string& worksheets) { return std::string(kXmlHead) + worksheets + "</Workbook>"; }

TEST(Xml2003Fixture, IndexMergeAcrossSpanAndCommentWithoutData) {
  // MergeAcross="2" covers A to C, so the next cell is D1. Span="2" makes row 2 cover rows 2 to 4,
  // so the next row is 5. Index 5 gives E5 and the next cell gives F5. Row 34 with cell 14 gives
  // N34.
  const auto w =
      readOk(xmlBook("<Worksheet ss:Name=\"S\"><Table>"
                     "<Row><Cell ss:MergeAcross=\"2\"><Data ss:Type=\"String\">m</Data></Cell>"
                     "<Cell><Comment ss:Author=\"A\"><ss:Data>after merge</ss:Data></Comment></Cell></Row>"
                     "<Row ss:Span=\"2\"/>"
                     "<Row><Cell ss:Index=\"5\"><Comment><ss:Data>E5</ss:Data></Comment></Cell>"
                     "<Cell><Comment ss:Author=\"B\"/></Cell></Row>"
                     "<Row ss:Index=\"34\"><Cell ss:Index=\"14\"><Comment><ss:Data>far</ss:Data></Comment></Cell></Row>"
                     "</Table></Worksheet>"),
             "x.xml");
  EXPECT_EQ(cellsOf(w.sheets.at(0)), (std::vector<std::string>{"D1", "E5", "F5", "N34"}));
  EXPECT_EQ(w.sheets[0].comments[0].author, "A");
  EXPECT_EQ(w.sheets[0].comments[2].text, "");  // note on an empty cell, no Data
}

// An ss:Index that names no row or cell places no note: never a note put
// at the next cell in silence. Blanks around a number are no harm.
TEST(Xml2003Fixture, AnIndexThatIsNoNumberIsDamage) {
  // Blanks, tabs and newlines around the number are accepted: " 3 " with "\t2\n" gives B3.
  const auto sheet = [](const std::string& rowIndex, const std::string& cellIndex) {
    return xmlBook("<Worksheet ss:Name=\"S\"><Table><Row" + rowIndex + "><Cell" + cellIndex +
                   "><Comment><ss:Data>n</ss:Data></Comment></Cell></Row></Table></Worksheet>");
  };
  EXPECT_EQ(cellsOf(readOk(sheet(" ss:Index=\" 3 \"", " ss:Index=\"\t2\n\"")).sheets.at(0)),
            std::vector<std::string>{"B3"});
  // A word, zero, an empty value, two numbers and a negative number are each refused, and the
  // message names whether the row or the cell was wrong.
  const struct {
    std::string row, cell, what;
  } cases[] = {
      {" ss:Index=\"x\"", "", "row"},    {" ss:Index=\"0\"", "", "row"},   {"", " ss:Index=\"\"", "cell"},
      {"", " ss:Index=\"2 3\"", "cell"}, {"", " ss:Index=\"-1\"", "cell"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row + c.cell);
    const auto r = wb::readWorkbook(sheet(c.row, c.cell), "x.xml");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message,
              "'x.xml' is damaged: sheet 'S' has a " + c.what + " whose ss:Index is not a number from 1 up");
  }
}

TEST(Xml2003Fixture, RichDataTextJoinedCrKeptNothingTrimmed) {
  // Markup inside ss:Data is dropped and its text kept. Per the expected text, doubled blanks and
  // the final newline and blanks stay.
  const auto w = readOk(
      xmlBook(
          "<Worksheet ss:Name=\"S\"><Table><Row><Cell><Comment ss:Author=\"A\">"
          "<ss:Data xmlns=\"http://www.w3.org/TR/REC-html40\"><B><Font html:Face=\"Tahoma\">Author:</Font></B>"
          "<Font>&#10;God  thinks</Font> <I>it</I>&#13;ok\n  </ss:Data></Comment></Cell></Row></Table></Worksheet>"),
      "x.xml");
  EXPECT_EQ(w.sheets.at(0).comments.at(0).text, "Author:\nGod  thinks it\nok\n  ");
}

TEST(Xml2003Fixture, HiddenAndVeryHiddenSheets) {
  // The third sheet uses the x: prefix and SheetVeryHidden. Both it and SheetHidden read as
  // hidden.
  const auto w = readOk(
      xmlBook("<Worksheet ss:Name=\"V\"/><Worksheet ss:Name=\"H\"><WorksheetOptions "
              "xmlns=\"urn:schemas-microsoft-com:office:excel\"><Visible>SheetHidden</Visible></WorksheetOptions>"
              "</Worksheet><Worksheet ss:Name=\"VH\"><x:WorksheetOptions><x:Visible>SheetVeryHidden</x:Visible>"
              "</x:WorksheetOptions></Worksheet>"),
      "x.xml");
  ASSERT_EQ(w.sheets.size(), 3u);
  EXPECT_FALSE(w.sheets[0].hidden);
  EXPECT_TRUE(w.sheets[1].hidden);
  EXPECT_TRUE(w.sheets[2].hidden);
}

TEST(Xml2003Fixture, NotWellFormedIsDamaged) {
  // The document stops inside an open <Table>, and the message starts with the file name and "is
  // damaged".
  auto r = wb::readWorkbook(std::string(kXmlHead) + "<Worksheet ss:Name=\"S\"><Table>", "bad.xml");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, wb::ErrorCode::Damaged);
  EXPECT_EQ(r.error().message.rfind("'bad.xml' is damaged", 0), 0u);
}

// ---- xlsb -------------------------------------------------------------------

TEST(XlsbFixture, RecordLongerThanItsPartIsDamaged) {
  // A valid comments part. The four bytes after it are a one-byte type, then size bytes 84 02,
  // which make 4 + (2 << 7) = 260, but only one body byte follows.
  const std::string good = commentsBin({{0, 0, "A", "x"}});
  testzip::Entries e = {
      {"[Content_Types].xml",
       contentTypes("/xl/workbook.bin", "application/vnd.ms-excel.sheet.binary.macroEnabled.main")},
      {"_rels/.rels", rels({{"rId1", relType("officeDocument"), "xl/workbook.bin"}})},
      {"xl/workbook.bin", record(0x009C, le32(0) + le32(1) + wide("rId1") + wide("S"))},
      {"xl/_rels/workbook.bin.rels", rels({{"rId1", relType("worksheet"), "worksheets/sheet1.bin"}})},
      {"xl/worksheets/sheet1.bin", ""},
      {"xl/worksheets/_rels/sheet1.bin.rels", rels({{"rId1", relType("comments"), "../comments1.bin"}})},
      {"xl/comments1.bin", good + "\x7D\x84\x02\x00"},  // record claims 0x104 + ... bytes, part ends
  };
  auto r = wb::readWorkbook(testzip::makeZip(e), "b.xlsb");
  // The damage is limited to one sheet, so it is found through errorOf. Its offset is good.size(),
  // where the bad record starts.
  const auto err = errorOf(r);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->code, wb::ErrorCode::Damaged);
  EXPECT_EQ(err->part, "xl/comments1.bin");
  EXPECT_EQ(err->offset, good.size());
}

TEST(XlsbFixture, HiddenSheetsAndTwoByteRecordTypes) {
  // The sheet records' type 0x009C is above 0x7F, so every sheet record uses the two-byte type
  // form.
  const auto w = readOk(xlsb(budgetBook()), "b.xlsb");
  ASSERT_EQ(w.sheets.size(), 3u);
  EXPECT_TRUE(w.sheets[2].hidden);
  EXPECT_EQ(w.sheets[2].comments.at(0).text, "Ann:\nold note");
  EXPECT_EQ(w.sheets[2].comments.at(0).author, "Bob");
}

TEST(XlsbFixture, StringCountBeyondTheRecordIsDamaged) {
  testzip::Entries e = {
      {"[Content_Types].xml",
       contentTypes("/xl/workbook.bin", "application/vnd.ms-excel.sheet.binary.macroEnabled.main")},
      {"_rels/.rels", rels({{"rId1", relType("officeDocument"), "xl/workbook.bin"}})},
      {"xl/workbook.bin", record(0x009C, le32(0) + le32(1) + le32(0x7FFFFFFF) + "ab")},
  };
  auto r = wb::readWorkbook(testzip::makeZip(e), "b.xlsb");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, wb::ErrorCode::Damaged);
}

}  // namespace
