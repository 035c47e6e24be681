// One fixture per behaviour of the xlsx family reader, each package built
// here from strings and named for what it contains.
#include <gtest/gtest.h>

#include "fixture_builders.h"

namespace {

using namespace fixture;

// The workbook's relationships with a single worksheet under rId1. The target is relative to the
// workbook part's folder, so it resolves to xl/worksheets/sheet1.xml.
const std::string kWorkbookRelsOne = rels({{"rId1", relType("worksheet"), "worksheets/sheet1.xml"}});
// Ties sheet1 to its comments. The "../" climbs from xl/worksheets to xl, so the target resolves
// to xl/comments1.xml.
const std::string kSheetRels = rels({{"rId1", relType("comments"), "../comments1.xml"}});

// A one-sheet xlsx whose comments part is `comments`; `extra` entries are
// added or replace the defaults.
std::string oneSheet(const std::string& comments, const testzip::Entries& extra = {}) {
  // Default entries: the one-sheet workbook and its relationships, the sheet, the sheet's
  // relationships, and the comments part at xl/comments1.xml.
  testzip::Entries e = xlsxPackage(kOneSheetWorkbook, {{"rId1", relType("worksheet"), "worksheets/sheet1.xml"}},
                                   {{"xl/worksheets/sheet1.xml", kSheet},
                                    {"xl/worksheets/_rels/sheet1.xml.rels", kSheetRels},
                                    {"xl/comments1.xml", comments}});
  // Each extra entry overwrites every default of the same name, so a test can swap the sheet XML
  // or a .rels part without a duplicate entry name in the zip. Names not found are appended after
  // the defaults.
  for (const auto& x : extra) {
    bool replaced = false;
    for (auto& y : e)
      if (y.first == x.first) {
        y.second = x.second;
        replaced = true;
      }
    if (!replaced) e.push_back(x);
  }
  return testzip::makeZip(e);
}

// The comments are stored out of cell order (C3 before A1). The expected list matches the stored
// order, so the reader must keep document order rather than sort by cell.
TEST(XlsxFixture, CommentsKeepTheCommentListOrder) {
  const auto w =
      readOk(oneSheet(commentsPart("<comment ref=\"C3\" authorId=\"0\"><text><t>c</t></text></comment>"
                                   "<comment ref=\"A1\" authorId=\"0\"><text><t>a</t></text></comment>"
                                   "<comment ref=\"B2\" authorId=\"0\"><text><t>b</t></text></comment>")));
  ASSERT_EQ(w.sheets.size(), 1u);
  EXPECT_EQ(cellsOf(w.sheets[0]), (std::vector<std::string>{"C3", "A1", "B2"}));
}

// Each text is stored as a comment of one part, in rows 1, 2, ...
TEST(XlsxFixture, TextsAsStored) {
  // One stored comment body and the text the reader must give for it.
  struct Case {
    const char* what;
    std::string stored;  // inside <text>; empty: <text/>
    std::string text;
  };
  // Each case checks one rule. Phonetic runs (rPh) and phoneticPr are dropped. _xHHHH_ escapes are
  // decoded, and _x005F_ is an escaped underscore, so _x005F_x0041_ stays as the literal _x0041_.
  // The two surrogate escapes join into one character of four UTF-8 bytes.
  const std::vector<Case> cases = {
      {"runs joined, phonetic runs skipped",
       "<r><rPr><b/></rPr><t>Ann:</t></r><r><t>\nbody</t></r><rPh sb=\"0\" eb=\"1\"><t>PHON</t></rPh>"
       "<phoneticPr fontId=\"1\"/>",
       "Ann:\nbody"},
      {"escapes decoded, an escaped escape kept, a surrogate pair joined",
       "<t>_x0041_ and _x005F_x0041_ and _xD83D__xDE00_</t>", "A and _x0041_ and \xF0\x9F\x98\x80"},
      {"CR LF and a lone CR become LF", "<t>one_x000D_\ntwo_x000D_three</t>", "one\ntwo\nthree"},
      {"a blank alone", "<t xml:space=\"preserve\"> </t>", " "},
      {"blanks around the text", "<t>  lead and trail  </t>", "  lead and trail  "},
      {"no text at all", "", ""},
      {"runs of a line feed and a tab", "<r><t>\n</t></r><r><t>\t</t></r>", "\n\t"},
  };
  // Case i goes to cell A(i+1), so the third case sits in A3. An empty stored string becomes
  // <text/>, covering a comment with no <t> at all.
  std::string list;
  for (size_t i = 0; i < cases.size(); ++i)
    list += "<comment ref=\"A" + std::to_string(i + 1) + "\" authorId=\"0\">" +
            (cases[i].stored.empty() ? std::string("<text/>") : "<text>" + cases[i].stored + "</text>") + "</comment>";
  const auto w = readOk(oneSheet(commentsPart(list)));
  const auto& c = w.sheets.at(0).comments;
  ASSERT_EQ(c.size(), cases.size());
  // Comparing by index relies on list order being kept, which the test above checks.
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(c[i].text, cases[i].text) << cases[i].what;
}

// authorId is a zero-based index into <authors>, so 1 picks the second author. Its _x00FC_ escape
// must come out as the UTF-8 the test expects.
TEST(XlsxFixture, AuthorsByIndexAndEscaped) {
  const auto w =
      readOk(oneSheet(commentsPart("<comment ref=\"A1\" authorId=\"1\"><text><t>x</t></text></comment>"
                                   "<comment ref=\"A2\" authorId=\"7\"><text><t>y</t></text></comment>",
                                   "<author>First</author><author>J_x00FC_rgen</author>")));
  const auto& c = w.sheets.at(0).comments;
  EXPECT_EQ(c.at(0).author, "J\xC3\xBCrgen");
  // Only two authors exist, so authorId 7 is out of range. The note must still be read, with an
  // empty author rather than a failure.
  EXPECT_EQ(c.at(1).author, "");  // authorId out of range: no author, note kept
}

// The sheet part is replaced with text that is not XML. The read still succeeds, so finding
// comments goes only through the sheet's relationships, never its XML. N34 has no cell in the
// sheet data, yet the note is kept.
TEST(XlsxFixture, CommentOnCellMissingFromSheetDataAndSheetXmlNeverParsed) {
  // The sheet part is not even XML: the reader must not need it.
  const auto w = readOk(oneSheet(commentsPart("<comment ref=\"N34\" authorId=\"0\"><text><t>far</t></text></comment>"),
                                 {{"xl/worksheets/sheet1.xml", "this is not XML <<<"}}));
  EXPECT_EQ(cellsOf(w.sheets.at(0)), std::vector<std::string>{"N34"});
}

// B1 lies inside the merge A1:C1. The note stays at B1 and is not moved to the merge's top-left
// cell.
TEST(XlsxFixture, NoteOnMergedAwayCell) {
  const auto w = readOk(
      oneSheet(commentsPart("<comment ref=\"B1\" authorId=\"0\"><text><t>inside the merge</t></text></comment>"),
               {{"xl/worksheets/sheet1.xml", std::string("<worksheet xmlns=\"") + kMain +
                                                 "\"><sheetData/><mergeCells count=\"1\"><mergeCell ref=\"A1:C1\"/>"
                                                 "</mergeCells></worksheet>"}}));
  EXPECT_EQ(cellsOf(w.sheets.at(0)), std::vector<std::string>{"B1"});
}

// Every element carries the prefix x: instead of a default namespace. The relationship id uses the
// prefix "relationships:" instead of r:, and package relationships use pr:. Matching must
// therefore go by namespace URI, not by prefix. The two runs "pre" and "fixed" join into one text.
TEST(XlsxFixture, AnyNamespacePrefixAndRelationshipsPrefix) {
  const std::string wbXml = std::string("<x:workbook xmlns:x=\"") + kMain + "\" xmlns:relationships=\"" + kRelNs +
                            "\"><x:sheets><x:sheet name=\"P\" sheetId=\"1\" relationships:id=\"rId1\"/></x:sheets>"
                            "</x:workbook>";
  const std::string c = std::string("<x:comments xmlns:x=\"") + kMain +
                        "\"><x:authors><x:author>A</x:author></x:authors><x:commentList>"
                        "<x:comment ref=\"B2\" authorId=\"0\"><x:text><x:r><x:t>pre</x:t></x:r>"
                        "<x:r><x:t>fixed</x:t></x:r></x:text></x:comment></x:commentList></x:comments>";
  const auto w =
      readOk(oneSheet(c, {{"xl/workbook.xml", wbXml},
                          {"_rels/.rels", "<pr:Relationships xmlns:pr=\"" + std::string(kPkgRelNs) +
                                              "\"><pr:Relationship Id=\"rId1\" Type=\"" + relType("officeDocument") +
                                              "\" Target=\"xl/workbook.xml\"/></pr:Relationships>"}}));
  ASSERT_EQ(w.sheets.size(), 1u);
  EXPECT_EQ(w.sheets[0].name, "P");
  EXPECT_EQ(w.sheets[0].comments.at(0).text, "prefixed");
}

// Strict conformance uses purl.oclc.org URIs for the main namespace, the relationships namespace
// and every relationship type. The package is built by hand so that no part carries a transitional
// URI.
TEST(XlsxFixture, StrictNamespaces) {
  const std::string main = "http://purl.oclc.org/ooxml/spreadsheetml/main";
  const std::string relNs = "http://purl.oclc.org/ooxml/officeDocument/relationships";
  const std::string strictType = "http://purl.oclc.org/ooxml/officeDocument/relationships/";
  const auto w = readOk(testzip::makeZip({
      {"[Content_Types].xml", contentTypes()},
      {"_rels/.rels", rels({{"rId1", strictType + "officeDocument", "xl/workbook.xml"}})},
      {"xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + relNs +
                              "\" conformance=\"strict\"><sheets><sheet name=\"Strict\" sheetId=\"1\" r:id=\"rId1\"/>"
                              "</sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels", rels({{"rId1", strictType + "worksheet", "worksheets/sheet1.xml"}})},
      {"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + main + "\"/>"},
      {"xl/worksheets/_rels/sheet1.xml.rels", rels({{"rId1", strictType + "comments", "../comments1.xml"}})},
      {"xl/comments1.xml", "<comments xmlns=\"" + main +
                               "\"><authors><author>A</author></authors><commentList><comment ref=\"D4\" "
                               "authorId=\"0\"><text><t>strict</t></text></comment></commentList></comments>"},
  }));
  ASSERT_EQ(w.sheets.size(), 1u);
  EXPECT_EQ(w.sheets[0].name, "Strict");
  EXPECT_EQ(cellsOf(w.sheets[0]), std::vector<std::string>{"D4"});
}

// The main part sits at /wtf/book.xml, not under xl. The sheet target is absolute and has a "./"
// segment. The comments target climbs from wtf/sheets to the root: wtf/sheets +
// ../../notes/my%20notes.xml gives notes/my notes.xml, with %20 decoded to match the stored entry
// name.
TEST(XlsxFixture, AbsoluteRelativeAndPercentEncodedTargets) {
  const auto w = readOk(testzip::makeZip({
      {"[Content_Types].xml", contentTypes("/wtf/book.xml")},
      {"_rels/.rels", rels({{"rId1", relType("officeDocument"), "/wtf/book.xml"}})},
      {"wtf/book.xml", kOneSheetWorkbook},
      {"wtf/_rels/book.xml.rels", rels({{"rId1", relType("worksheet"), "/wtf/sheets/./one.xml"}})},
      {"wtf/sheets/one.xml", kSheet},
      {"wtf/sheets/_rels/one.xml.rels", rels({{"rId1", relType("comments"), "../../notes/my%20notes.xml"}})},
      {"notes/my notes.xml", commentsPart("<comment ref=\"A1\" authorId=\"0\"><text><t>found</t></text></comment>")},
  }));
  EXPECT_EQ(w.sheets.at(0).comments.at(0).text, "found");
}

// Entry names use backslashes and mixed case, while relationship targets use forward slashes and
// lower case. For example, the target "worksheets/sheet1.xml" must find
// "xl\worksheets\Sheet1.xml", so the lookup folds both separators and case.
TEST(XlsxFixture, BackslashAndMixedCaseEntryNames) {
  const auto w = readOk(testzip::makeZip({
      {"[Content_Types].xml", contentTypes()},
      {"_RELS\\.rels", rels({{"rId1", relType("officeDocument"), "xl/workbook.xml"}})},
      {"XL\\Workbook.XML", kOneSheetWorkbook},
      {"xl\\_rels\\workbook.xml.rels", kWorkbookRelsOne},
      {"xl\\worksheets\\Sheet1.xml", kSheet},
      {"Xl\\Worksheets\\_rels\\sheet1.xml.rels", kSheetRels},
      {"xl\\COMMENTS1.xml", commentsPart("<comment ref=\"A1\" authorId=\"0\"><text><t>bs</t></text></comment>")},
  }));
  EXPECT_EQ(w.sheets.at(0).comments.at(0).text, "bs");
}

// Order in workbook.xml, not sheetId, sets sheet order: "Second" (sheetId 2) comes first. The
// relationship type decides what each sheet is, so the chart sheet and dialog sheet are dropped.
TEST(XlsxFixture, SheetOrderIsDocumentOrderWithHiddenAndMacroSheetsButNoChartOrDialogSheets) {
  const std::string wbXml = workbookPart(
      "<sheet name=\"Second\" sheetId=\"2\" r:id=\"rId2\"/>"
      "<sheet name=\"Chart\" sheetId=\"3\" r:id=\"rId3\"/>"
      "<sheet name=\"Hidden\" sheetId=\"1\" state=\"hidden\" r:id=\"rId1\"/>"
      "<sheet name=\"Macro\" sheetId=\"4\" state=\"veryHidden\" r:id=\"rId4\"/>"
      "<sheet name=\"Dialog\" sheetId=\"5\" r:id=\"rId5\"/>");
  const auto w = readOk(testzip::makeZip(xlsxPackage(
      wbXml,
      {{"rId1", relType("worksheet"), "worksheets/sheet1.xml"},
       {"rId2", relType("worksheet"), "worksheets/sheet2.xml"},
       {"rId3", relType("chartsheet"), "chartsheets/sheet1.xml"},
       {"rId4", "http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet", "macrosheets/sheet1.xml"},
       {"rId5", relType("dialogsheet"), "dialogsheets/sheet1.xml"}},
      {{"xl/worksheets/sheet1.xml", kSheet},
       {"xl/worksheets/sheet2.xml", kSheet},
       {"xl/chartsheets/sheet1.xml", "<chartsheet/>"},
       {"xl/macrosheets/sheet1.xml", "<xm:macrosheet/>"},
       {"xl/dialogsheets/sheet1.xml", "<dialogsheet/>"},
       {"xl/macrosheets/_rels/sheet1.xml.rels", rels({{"rId1", relType("comments"), "../comments9.xml"}})},
       {"xl/comments9.xml",
        commentsPart("<comment ref=\"A1\" authorId=\"0\"><text><t>macro note</t></text></comment>")}})));
  // Three of the five listed sheets remain: two worksheets and the macro sheet.
  ASSERT_EQ(w.sheets.size(), 3u);
  EXPECT_EQ(w.sheets[0].name, "Second");
  EXPECT_FALSE(w.sheets[0].hidden);
  EXPECT_EQ(w.sheets[1].name, "Hidden");
  EXPECT_TRUE(w.sheets[1].hidden);
  EXPECT_EQ(w.sheets[2].name, "Macro");
  // A veryHidden sheet counts as hidden, just as state="hidden" does.
  EXPECT_TRUE(w.sheets[2].hidden);
  EXPECT_EQ(w.sheets[2].kind, wb::SheetKind::MacroSheet);
  // The macro sheet's note is found through the macro sheet's own relationships part.
  EXPECT_EQ(w.sheets[2].comments.at(0).text, "macro note");
}

// ---- threaded comments ----------------------------------------------

const std::string kPlaceholder =
    "<comment ref=\"E5\" authorId=\"0\" shapeId=\"0\"><text><t xml:space=\"preserve\">[Threaded comment]\n\n"
    "Your version of Excel allows you to read this threaded comment; ...\n\nComment:\n    Test3</t></text></comment>";

// `firstRef` is the cell of the thread's first entry.
std::string threadedPackage(bool withThreadPart, const std::string& firstRef = "E5") {
  // The namespace shared by the persons part and the threaded comments part.
  const std::string tcNs = "http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments";
  // The sheet's relationships name the threaded part only when withThreadPart is true. Thread
  // {AB-1} starts at firstRef and has two replies. The second reply names its parent as "{ab-1}",
  // in lower case, and is still joined, so parent ids match regardless of case. Thread {CD-2} at
  // G1 has no placeholder note.
  testzip::Entries extra = {
      {"xl/worksheets/_rels/sheet1.xml.rels",
       withThreadPart ? rels({{"rId1", relType("comments"), "../comments1.xml"},
                              {"rId2", "http://schemas.microsoft.com/office/2017/10/relationships/threadedComment",
                               "../threadedComments/threadedComment1.xml"}})
                      : kSheetRels},
      {"xl/_rels/workbook.xml.rels",
       rels({{"rId1", relType("worksheet"), "worksheets/sheet1.xml"},
             {"rId9", "http://schemas.microsoft.com/office/2017/10/relationships/person", "persons/person.xml"}})},
      {"xl/persons/person.xml", "<personList xmlns=\"" + tcNs +
                                    "\"><person displayName=\"Sheet TS\" id=\"{P1}\"/>"
                                    "<person displayName=\"Sheet JS\" id=\"{P2}\"/></personList>"},
      {"xl/threadedComments/threadedComment1.xml",
       "<ThreadedComments xmlns=\"" + tcNs + "\"><threadedComment ref=\"" + firstRef +
           "\" id=\"{AB-1}\" personId=\"{P1}\"><text>Test3</text></threadedComment>"
           "<threadedComment ref=\"G1\" id=\"{CD-2}\" personId=\"{P2}\"><text>no placeholder</text></threadedComment>"
           "<threadedComment ref=\"E5\" id=\"{AB-2}\" parentId=\"{AB-1}\" personId=\"{P1}\"><text>Test2\n</text>"
           "</threadedComment><threadedComment ref=\"E5\" id=\"{AB-3}\" parentId=\"{ab-1}\" personId=\"{P2}\">"
           "<text>Bahaha\n</text></threadedComment></ThreadedComments>"},
  };
  // Legacy notes: "plain" at A1 by the second author, then the placeholder at E5. The
  // placeholder's author, at index 0, is "tc={AB-1}".
  return oneSheet(commentsPart("<comment ref=\"A1\" authorId=\"1\"><text><t>plain</t></text></comment>" + kPlaceholder,
                               "<author>tc={AB-1}</author><author>Ann</author>"),
                  extra);
}

// The thread replaces the placeholder at E5 in place, and the placeholder-less thread at G1 is
// appended, giving A1, E5, G1. Entries are written as "person: text" and joined by "\n". Because
// "Test2\n" keeps its own newline, a blank line follows it. The merged note's author is the first
// entry's person.
TEST(XlsxFixture, ThreadReplacesItsPlaceholderOneCommentPerThread) {
  const auto w = readOk(threadedPackage(true));
  const auto& c = w.sheets.at(0).comments;
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(cellsOf(w.sheets[0]), (std::vector<std::string>{"A1", "E5", "G1"}));
  EXPECT_EQ(c[1].text, "Sheet TS: Test3\nSheet TS: Test2\n\nSheet JS: Bahaha\n");
  EXPECT_EQ(c[1].author, "Sheet TS");
  EXPECT_EQ(c[2].text, "Sheet JS: no placeholder");
}

// An entry's cell as a note's: blanks around it dropped, and an entry
// that names no cell fails its sheet, never dropped in silence.
TEST(XlsxFixture, AThreadEntryThatNamesNoCellFailsItsSheet) {
  // Blanks around the first entry's cell (" E5\t") are trimmed, so the result equals the plain E5
  // case.
  const auto w = readOk(threadedPackage(true, " E5\t"));
  EXPECT_EQ(cellsOf(w.sheets.at(0)), (std::vector<std::string>{"A1", "E5", "G1"}));
  EXPECT_EQ(w.sheets[0].comments[1].text, "Sheet TS: Test3\nSheet TS: Test2\n\nSheet JS: Bahaha\n");
  // A blank inside the reference, a line feed given as a character reference, and an empty
  // reference all fail. The error is recorded on the sheet, so the read as a whole still succeeds.
  // The message counts entries from 1 and names the part path in lower case.
  for (const char* ref : {"E 5", "E&#10;5", ""}) {
    SCOPED_TRACE(ref);
    const auto bad = readOk(threadedPackage(true, ref));
    const auto& s = bad.sheets.at(0);
    ASSERT_TRUE(s.error);
    EXPECT_EQ(s.error->message,
              "'t.xlsx' is damaged in sheet 'S': entry 1 of the part 'xl/threadedcomments/threadedcomment1.xml' has a "
              "cell reference that names no cell");
  }
}

// Without the threaded part, the placeholder is kept verbatim as an ordinary note. Its author is
// the raw "tc={AB-1}" from the authors list.
TEST(XlsxFixture, PlaceholderWithoutThreadPartIsAPlainNote) {
  const auto w = readOk(threadedPackage(false));
  const auto& c = w.sheets.at(0).comments;
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[1].text.rfind("[Threaded comment]", 0), 0u);
  EXPECT_EQ(c[1].author, "tc={AB-1}");
}

// ---- what is not a workbook, and damage ---------------------------------

TEST(XlsxFixture, DocxIsNotAWorkbook) {
  // The main part's content type is a wordprocessing document, so the result is NotAWorkbook
  // rather than Damaged.
  auto r = wb::readWorkbook(
      testzip::makeZip(
          {{"[Content_Types].xml",
            contentTypes("/word/document.xml",
                         "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml")},
           {"_rels/.rels", rels({{"rId1", relType("officeDocument"), "word/document.xml"}})},
           {"word/document.xml", "<w:document xmlns:w=\"x\"/>"}}),
      "letter.xlsx");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, wb::ErrorCode::NotAWorkbook);
  EXPECT_EQ(r.error().message, "'letter.xlsx' is not a workbook this program can read");
}

// The content types name only /other.xml, so workbook.xml has no specific type. It is still read
// because it holds a workbook. The same content types with a word/document.xml main part still
// give NotAWorkbook.
TEST(XlsxFixture, MainPartWithGenericContentTypeIsReadWhenItIsAWorkbook) {
  const auto w = readOk(oneSheet(commentsPart("<comment ref=\"A1\" authorId=\"0\"><text><t>ok</t></text></comment>"),
                                 {{"[Content_Types].xml", contentTypes("/other.xml")}}));
  EXPECT_EQ(w.sheets.at(0).comments.at(0).text, "ok");
  auto docx = wb::readWorkbook(
      testzip::makeZip({{"[Content_Types].xml", contentTypes("/other.xml")},
                        {"_rels/.rels", rels({{"rId1", relType("officeDocument"), "word/document.xml"}})},
                        {"word/document.xml", "<w:document xmlns:w=\"x\"/>"}}),
      "letter.xlsx");
  ASSERT_FALSE(docx.ok());
  EXPECT_EQ(docx.error().code, wb::ErrorCode::NotAWorkbook);
}

// An OpenDocument package whose mimetype is a text document, and a zip with no package
// relationships. Neither counts as a workbook.
TEST(XlsxFixture, OdtAndPlainZipAreNotWorkbooks) {
  auto odt =
      wb::readWorkbook(odsPackage("<office:document-content/>", "application/vnd.oasis.opendocument.text"), "a.ods");
  ASSERT_FALSE(odt.ok());
  EXPECT_EQ(odt.error().code, wb::ErrorCode::NotAWorkbook);
  auto zip = wb::readWorkbook(testzip::makeZip({{"readme.txt", "hello"}}), "b.xlsx");
  ASSERT_FALSE(zip.ok());
  EXPECT_EQ(zip.error().code, wb::ErrorCode::NotAWorkbook);
}

// Concatenates n copies of s. An n of zero or less gives an empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Writes a little-endian byte order mark, then each byte followed by a zero byte, which is correct
// UTF-16LE only for ASCII input. For example, "<c" becomes FF FE 3C 00 63 00.
std::string asUtf16le(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (const char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// Nesting is bounded before the parse from the part's bytes; markup that
// only looks like elements (in quotes, CDATA, comments, processing
// instructions) must neither hide deep nesting nor fake it.
TEST(XlsxFixture, DeepNestingIsDamagedAndLookalikesAreNot) {
  // Opens a comment and its text and leaves both open. Each case appends `end` to close them,
  // except the case that never closes.
  const std::string note = "<comment ref=\"A1\" authorId=\"0\"><text><t>Hi</t>";
  const std::string end = "</text></comment>";
  struct Case {
    const char* what;
    std::string comments;  // the whole part
    bool damaged;
  };
  // A thousand levels are damaged and two hundred are not, so the limit lies between them.
  // Attribute values holding "/>" must not make an element look self-closing, and ">" in values
  // must not end a tag early. CDATA, XML comments and processing instructions hide no levels.
  // UTF-16 input is counted too.
  const Case cases[] = {
      {"a thousand open elements, never closed", commentsPart(note + repeat("<r>", 1000)), true},
      {"a thousand levels, closed", commentsPart(note + repeat("<x>", 1000) + repeat("</x>", 1000) + end), true},
      {"two hundred levels", commentsPart(note + repeat("<x>", 200) + repeat("</x>", 200) + end), false},
      {"values ending in \"/>\" on real levels",
       commentsPart(note + repeat("<x a=\"/>\" b='/>'>", 1000) + repeat("</x>", 1000) + end), true},
      {"empty elements with \">\" in their values", commentsPart(note + repeat("<x a='>' b=\"<>\"/>", 1000) + end),
       false},
      {"elements inside CDATA", commentsPart(note + "<y><![CDATA[" + repeat("<x>", 1000) + "]]></y>" + end), false},
      {"elements inside an XML comment", commentsPart(note + "<!--" + repeat("<x>", 1000) + "-->" + end), false},
      {"elements inside a processing instruction", commentsPart(note + "<?pi " + repeat("<x>", 1000) + "?>" + end),
       false},
      {"a DOCTYPE before deep nesting",
       "<!DOCTYPE comments [<!ENTITY e \"<x>\">]>" +
           commentsPart(note + repeat("<x>", 1000) + repeat("</x>", 1000) + end),
       true},
      // A DOCTYPE is damage of its own (the formats allow none).
      {"a DOCTYPE before shallow markup", "<!DOCTYPE comments>" + commentsPart(note + end), true},
      {"UTF-16, deep", asUtf16le(commentsPart(note + repeat("<x>", 1000) + repeat("</x>", 1000) + end)), true},
      {"UTF-16, shallow", asUtf16le(commentsPart(note + end)), false},
  };
  // A damaged case must name the comments part in its message. Every other case must read exactly
  // one note, "Hi", because the extra markup sits outside any <t>.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = wb::readWorkbook(oneSheet(c.comments), "d.xlsx");
    if (c.damaged) {
      const auto e = errorOf(r);
      ASSERT_TRUE(e);
      EXPECT_EQ(e->code, wb::ErrorCode::Damaged);
      EXPECT_NE(e->message.find("xl/comments1.xml"), std::string::npos) << e->message;
    } else {
      ASSERT_TRUE(r.ok()) << r.error().message;
      ASSERT_EQ(r.value().sheets.at(0).comments.size(), 1u);
      EXPECT_EQ(r.value().sheets[0].comments[0].text, "Hi");
    }
  }
}

// Unreadable package relationships fail the whole read as Damaged rather than being recorded on
// one sheet.
TEST(XlsxFixture, BrokenPackageRelationshipsAreDamaged) {
  auto r = wb::readWorkbook(oneSheet("", {{"_rels/.rels", "CORRUPTED"}}), "c.xlsx");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, wb::ErrorCode::Damaged);
}

// The workbook and its relationships name sheet1.xml, but no entry for it is added, so the error
// is MissingPart, not Damaged.
TEST(XlsxFixture, SheetWhosePartIsMissingIsMissingPart) {
  auto r = wb::readWorkbook(
      testzip::makeZip(xlsxPackage(kOneSheetWorkbook, {{"rId1", relType("worksheet"), "worksheets/sheet1.xml"}})),
      "m.xlsx");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, wb::ErrorCode::MissingPart);
}

// Losing the last 10 bytes of the archive must give Damaged, not NotAWorkbook, with the file name
// at the start of the message.
TEST(XlsxFixture, TruncatedZipIsDamaged) {
  const std::string full = oneSheet(commentsPart(""));
  auto r = wb::readWorkbook(full.substr(0, full.size() - 10), "t.xlsx");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, wb::ErrorCode::Damaged);
  EXPECT_EQ(r.error().message.rfind("'t.xlsx' is damaged", 0), 0u);
}

}  // namespace
