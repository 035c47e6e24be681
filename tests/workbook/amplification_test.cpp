// Small crafted workbooks that would cost far more than their size if the
// reader unpacked, parsed or copied the same data again and again: each
// case checks the rule that keeps the cost bounded (a part read once, a
// budget for all parts, no overlapping substreams, linear thread merging).
// The full-size versions are made by bench/make_hostile.py and timed there.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <tuple>

#include "fixture_builders.h"
#include "workbook/ooxml.h"
#include "workbook/readers.h"
#include "workbook/xls_reader.h"
#include "workbook/zip_archive.h"
#include "xls_fixtures.h"

namespace {

using namespace fixture;
using wb::ErrorCode;
using wb::detail::ZipArchive;

std::string workbookXml(const std::vector<std::pair<std::string, std::string>>& sheets) {
  std::string s;
  int n = 0;
  for (const auto& [name, relId] : sheets)
    s += "<sheet name=\"" + name + "\" sheetId=\"" + std::to_string(++n) + "\" r:id=\"" + relId + "\"/>";
  return workbookPart(s);
}

std::string commentsXml(size_t count, const std::string& padding = {}) {
  std::string s = std::string("<comments xmlns=\"") + kMain + "\"><authors><author>A</author></authors><commentList>";
  for (size_t i = 0; i < count; ++i)
    s += "<comment ref=\"A" + std::to_string(i + 1) + "\" authorId=\"0\"><text><t>note</t></text></comment>";
  return s + "</commentList>" + padding + "</comments>";
}

// Reads the package through the package walk over an archive the test
// keeps, to see how much was unpacked.
struct Walked {
  wb::Result<wb::Workbook> result;
  uint64_t unpacked;
};
Walked walk(const std::string& zipBytes) {
  auto zip = ZipArchive::open(zipBytes, "t.xlsx");
  EXPECT_TRUE(zip.ok());
  auto r = wb::detail::readOoxml(*zip.value(), "t.xlsx");
  return {std::move(r), zip.value()->unpacked()};
}

// A part named from more than one place is refused before it is unpacked:
// a big comments part (1 MB of padding here) costs nothing.
TEST(Amplification, PartNamedTwiceIsDamagedBeforeItIsUnpacked) {
  const std::string big = commentsXml(3, "<!--" + std::string(1 << 20, ' ') + "-->");
  const Rel ws1{"rId1", relType("worksheet"), "worksheets/sheet1.xml"};
  const Rel ws2{"rId2", relType("worksheet"), "worksheets/sheet2.xml"};
  const std::string toComments = rels({{"rId1", relType("comments"), "../comments1.xml"}});
  struct Case {
    const char* what;
    testzip::Entries entries;
    const char* says;
  } cases[] = {
      {"two <sheet> entries with one r:id",
       xlsxPackage(workbookXml({{"A", "rId1"}, {"B", "rId1"}}), {ws1},
                   {{"xl/worksheets/sheet1.xml", kSheet},
                    {"xl/worksheets/_rels/sheet1.xml.rels", toComments},
                    {"xl/comments1.xml", big}}),
       "the part 'xl/worksheets/sheet1.xml' is used more than once (sheets 'A' and 'B' both name it)"},
      {"two relationships to one sheet part",
       xlsxPackage(workbookXml({{"A", "rId1"}, {"B", "rId2"}}),
                   {ws1, {"rId2", relType("worksheet"), "worksheets/SHEET1.xml"}},
                   {{"xl/worksheets/sheet1.xml", kSheet},
                    {"xl/worksheets/_rels/sheet1.xml.rels", toComments},
                    {"xl/comments1.xml", big}}),
       "sheets 'A' and 'B' both name it"},
      {"two sheets whose comments are one part",
       xlsxPackage(workbookXml({{"A", "rId1"}, {"B", "rId2"}}), {ws1, ws2},
                   {{"xl/worksheets/sheet1.xml", kSheet},
                    {"xl/worksheets/sheet2.xml", kSheet},
                    {"xl/worksheets/_rels/sheet1.xml.rels", toComments},
                    {"xl/worksheets/_rels/sheet2.xml.rels", toComments},
                    {"xl/comments1.xml", big}}),
       "the part 'xl/comments1.xml' is used more than once (sheets 'A' and 'B' both name it)"},
      {"one sheet with two comments relationships to one part",
       xlsxPackage(workbookXml({{"A", "rId1"}}), {ws1},
                   {{"xl/worksheets/sheet1.xml", kSheet},
                    {"xl/worksheets/_rels/sheet1.xml.rels", rels({{"rId1", relType("comments"), "../comments1.xml"},
                                                                  {"rId2", relType("comments"), "/xl/comments1.xml"}})},
                    {"xl/comments1.xml", big}}),
       "the part 'xl/comments1.xml' is used more than once (sheet 'A' names it twice)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto w = walk(testzip::makeZip(c.entries));
    ASSERT_FALSE(w.result.ok());
    EXPECT_EQ(w.result.error().code, ErrorCode::Damaged);
    EXPECT_NE(w.result.error().message.find(c.says), std::string::npos) << w.result.error().message;
    EXPECT_LT(w.unpacked, 100'000u);
  }
}

// The same workbook with one part per sheet reads every sheet.
TEST(Amplification, SheetsWithTheirOwnPartsAreRead) {
  const auto w = walk(testzip::makeZip(
      xlsxPackage(workbookXml({{"A", "rId1"}, {"B", "rId2"}}),
                  {{"rId1", relType("worksheet"), "worksheets/sheet1.xml"},
                   {"rId2", relType("worksheet"), "worksheets/sheet2.xml"}},
                  {{"xl/worksheets/sheet1.xml", kSheet},
                   {"xl/worksheets/sheet2.xml", kSheet},
                   {"xl/worksheets/_rels/sheet1.xml.rels", rels({{"rId1", relType("comments"), "../comments1.xml"}})},
                   {"xl/worksheets/_rels/sheet2.xml.rels", rels({{"rId1", relType("comments"), "../comments2.xml"}})},
                   {"xl/comments1.xml", commentsXml(2)},
                   {"xl/comments2.xml", commentsXml(3)}})));
  ASSERT_TRUE(w.result.ok()) << w.result.error().message;
  ASSERT_EQ(w.result.value().sheets.size(), 2u);
  EXPECT_EQ(w.result.value().sheets[0].comments.size(), 2u);
  EXPECT_EQ(w.result.value().sheets[1].comments.size(), 3u);
}

// What all parts unpack to is bounded per archive, and the message states
// the limit that was met.
TEST(Amplification, UnpackBudgetCoversAllPartsOfAnArchive) {
  const std::string zip = testzip::makeZip({{"a.xml", std::string(600, 'a')}, {"b.xml", std::string(600, 'b')}});
  auto opened = ZipArchive::open(zip, "z.xlsx");
  ASSERT_TRUE(opened.ok());
  const auto& a = opened.value();
  a->setUnpackBudget(1000);
  EXPECT_TRUE(a->read("a.xml").ok());
  auto e = a->read("b.xml");
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().code, ErrorCode::TooLarge);
  EXPECT_EQ(e.error().message,
            "'z.xlsx' is too large to read: its parts unpack to more than 1000 bytes in all "
            "(the part 'b.xml' goes past that)");
  EXPECT_EQ(a->unpacked(), 600u);  // refused from its header, nothing unpacked

  // A stream counts against the same budget.
  auto s = a->openStream("b.xml");
  ASSERT_TRUE(s.ok());
  std::string piece;
  wb::Result<size_t> got = size_t{0};
  while ((got = s.value()->readMore(piece, 100)) && got.value() > 0) {
  }
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().code, ErrorCode::TooLarge);
  EXPECT_LE(a->unpacked(), 1000u);
}

TEST(Amplification, TooLargeStatesTheRealLimit) {
  const std::string zip = testzip::makeZip({{"mimetype", std::string(5000, 'x')}});
  auto opened = ZipArchive::open(zip, "z.ods");
  ASSERT_TRUE(opened.ok());
  auto e = opened.value()->read("mimetype", 4096);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().message, "'z.ods' is too large to read: the part 'mimetype' unpacks to more than 4 KiB");
  EXPECT_EQ(wb::detail::sizeText(uint64_t{1} << 30), "1 GiB");
  EXPECT_EQ(wb::detail::sizeText(3u << 20), "3 MiB");
  EXPECT_EQ(wb::detail::sizeText(1025), "1025 bytes");
}

// ---- xls: each sheet's substream read once ----------------------------

// Globals naming `names.size()` sheets at the given offsets (relative to
// the end of the globals), then `body`.
std::string xlsStream(const std::vector<std::pair<std::string, uint32_t>>& sheets, const std::string& body) {
  using namespace xlsfix;
  auto globals = [&](uint32_t base) {
    std::string g = bof(0x0005) + rec(0x0042, u16(1200));
    for (const auto& [name, off] : sheets)
      g += rec(0x0085, u32(base + off) + u8(0) + u8(0) + u8(static_cast<uint8_t>(name.size())) + u8(0) + name);
    return g + eof();
  };
  const auto base = static_cast<uint32_t>(globals(0).size());
  return globals(base) + body;
}

TEST(Amplification, XlsSheetsThatShareOrOverlapASubstreamAreDamaged) {
  using namespace xlsfix;
  std::string notes;
  for (uint16_t i = 1; i <= 50; ++i) notes += textBox(i, "n") + note(i, 0, i);
  const std::string sub = bof(0x0010) + notes + eof();
  // Sheet B's substream sits inside sheet A's (A skips it as embedded).
  const std::string inner = bof(0x0010) + notes + eof();
  // Damaged sheets fail alone, but each of these runs on to the end of the
  // stream through all the others: read in turn, they would cost the
  // stream's size once per sheet.
  std::vector<std::pair<std::string, uint32_t>> endless;
  std::string bofs;
  for (uint32_t i = 0; i < 40; ++i) {
    endless.push_back({"S" + std::to_string(i), static_cast<uint32_t>(bofs.size())});
    bofs += bof(0x0010);
  }
  struct Case {
    const char* what;
    std::string stream;
    const char* says;
  } cases[] = {
      {"two sheets at one offset", xlsStream({{"A", 0}, {"B", 0}, {"C", 0}}, sub),
       "sheets 'A' and 'B' start at the same place in the workbook stream"},
      {"a sheet inside another's substream",
       xlsStream({{"A", 0}, {"B", static_cast<uint32_t>(bof(0x0010).size())}}, bof(0x0010) + inner + eof()),
       "sheet 'B' overlaps another sheet in the workbook stream"},
      {"sheets without an end, each running through the others", xlsStream(endless, bofs + notes),
       "its damaged sheets run through the workbook stream more than once"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = wb::detail::readXlsStream(c.stream, "Workbook", "t.xls", "");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, ErrorCode::Damaged);
    EXPECT_NE(r.error().message.find(c.says), std::string::npos) << r.error().message;
  }
  // Apart, the same sheets are read.
  auto r = wb::detail::readXlsStream(xlsStream({{"A", 0}, {"B", static_cast<uint32_t>(sub.size())}}, sub + sub),
                                     "Workbook", "t.xls", "");
  ASSERT_TRUE(r.ok()) << r.error().message;
  ASSERT_EQ(r.value().sheets.size(), 2u);
  EXPECT_EQ(r.value().sheets[1].comments.size(), 50u);
}

// ---- authors ---------------------------------------------------------------

// An author's name is held once, whatever the number of notes: every
// comment of one author shares its string (a name of a megabyte on 20,000
// notes once cost 20 GB). Formats that repeat the name beside every note
// share it too.
TEST(Amplification, CommentsOfOneAuthorShareTheName) {
  const std::string longName(10000, 'a');
  fixture::Book book = {{"S", false, {}}};
  for (uint32_t i = 0; i < 300; ++i) book[0].notes.push_back({i, 0, i % 3 == 2 ? "Bob" : longName, "n"});
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"t.xlsx", xlsx(book)},   {"t.xlsb", xlsb(book)},       {"t.ods", ods(book)},
      {"t.xml", xml2003(book)}, {"t.xls", xlsfix::xls(book)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto w = readOk(c.bytes, c.name);
    const auto& notes = w.sheets.at(0).comments;
    ASSERT_EQ(notes.size(), 300u);
    for (size_t i = 0; i < notes.size(); ++i) {
      ASSERT_EQ(notes[i].author, book[0].notes[i].author) << i;
      const size_t first = i % 3 == 2 ? 2 : 0;
      ASSERT_EQ(&notes[i].author.str(), &notes[first].author.str()) << i;
    }
  }
}

// ---- text written from a count or a reference ------------------------------

std::string repeated(const std::string& piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

// ods: 24 bytes of <text:s text:c="65536"/> stand for 64 KiB of blanks; the
// blanks of a workbook's notes are bounded in all, and the error names the
// note that went past.
TEST(Amplification, OdsRepeatedBlanksAreBounded) {
  const auto content = [](int first, int second) {
    const std::string blanks = "<text:s text:c=\"65536\"/>";
    return std::string(fixture::kOdsHead) +
           "<office:body><office:spreadsheet><table:table table:name=\"S\"><table:table-row>"
           "<table:table-cell><office:annotation><text:p>a" +
           repeated(blanks, first) +
           "b<text:s text:c=\"3\"/>c</text:p></office:annotation></table:table-cell>"
           "<table:table-cell><office:annotation><text:p>" +
           repeated(blanks, second) +
           "</text:p></office:annotation></table:table-cell>"
           "</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>";
  };
  struct Case {
    int first, second;
    const char* cell;  // where it goes past the bound, or none
  } cases[] = {{0, 0, nullptr}, {200, 55, nullptr}, {300, 0, "A1"}, {200, 100, "B1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " + " + std::to_string(c.second));
    const auto r = wb::readWorkbook(odsPackage(content(c.first, c.second)), "t.ods");
    if (!c.cell) {
      ASSERT_TRUE(r.ok()) << r.error().message;
      const auto& notes = r.value().sheets.at(0).comments;
      ASSERT_EQ(notes.size(), 2u);
      EXPECT_EQ(notes[0].text, "a" + std::string(size_t{65536} * static_cast<size_t>(c.first), ' ') + "b   c");
      EXPECT_EQ(notes[1].text.size(), size_t{65536} * static_cast<size_t>(c.second));
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, ErrorCode::TooLarge);
    EXPECT_EQ(r.error().message, std::string("'t.ods' is too large to read: its notes' repeated blanks come to more "
                                             "than 16 MiB (the note in cell ") +
                                     c.cell + " of sheet 'S' goes past that)");
  }
}

// Threaded comments: every entry's text starts with its person's name, so
// one long name in the person list and many short entries would copy it for
// each; what the names add is bounded as the blanks above are.
TEST(Amplification, NamesInThreadedCommentsAreBounded) {
  const std::string tcNs = "http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments";
  const std::string name(100000, 'n');
  const auto book = [&](int entries) {
    std::string threads = "<ThreadedComments xmlns=\"" + tcNs + "\">";
    for (int i = 1; i <= entries; ++i)
      threads += "<threadedComment ref=\"B" + std::to_string(i) + "\" id=\"{T" + std::to_string(i) +
                 "}\" personId=\"{P1}\"><text>t</text></threadedComment>";
    threads += "</ThreadedComments>";
    return testzip::makeZip(xlsxPackage(
        workbookXml({{"S", "rId1"}}),
        {{"rId1", relType("worksheet"), "worksheets/sheet1.xml"},
         {"rId2", "http://schemas.microsoft.com/office/2017/10/relationships/person", "persons/person.xml"}},
        {{"xl/worksheets/sheet1.xml", kSheet},
         {"xl/worksheets/_rels/sheet1.xml.rels",
          rels({{"rId1", "http://schemas.microsoft.com/office/2017/10/relationships/threadedComment",
                 "../threadedComments/threadedComment1.xml"}})},
         {"xl/persons/person.xml",
          "<personList xmlns=\"" + tcNs + "\"><person displayName=\"" + name + "\" id=\"{P1}\"/></personList>"},
         {"xl/threadedComments/threadedComment1.xml", threads}}));
  };
  {
    const auto w = walk(book(150));
    ASSERT_TRUE(w.result.ok()) << w.result.error().message;
    const auto& c = w.result.value().sheets.at(0).comments;
    ASSERT_EQ(c.size(), 150u);
    EXPECT_EQ(c[149].text, name + ": t");
    EXPECT_EQ(&c[149].author.str(), &c[0].author.str());
  }
  // 16 MiB hold 167 names of 100,002 bytes with their ": ".
  const auto w = walk(book(200));
  ASSERT_FALSE(w.result.ok());
  EXPECT_EQ(w.result.error().code, ErrorCode::TooLarge);
  EXPECT_EQ(w.result.error().message,
            "'t.xlsx' is too large to read: its threaded comments repeat their authors' names to more than 16 MiB "
            "in all (the comment in cell B168 of sheet 'S' goes past that)");
}

// ---- one huge comment --------------------------------------------------------

// A comment that is most of its part becomes the part's buffer instead of
// a copy of it; it must read exactly as any other: runs joined, escapes
// decoded per run, CR LF made LF, and the comments around it intact.
TEST(Amplification, HugeCommentReadsAsAnyOther) {
  const std::string body(1 << 20, 'x');
  const std::string big = "<comment ref=\"B2\" authorId=\"0\"><text><r><rPr><b/></rPr><t>" + body +
                          "_x0041_\r\n_x00</t></r>"
                          "<rPh><t>phonetic</t></rPh><r><t xml:space=\"preserve\">41_ <![CDATA[<cdata>]]>" +
                          body + "_xD83D__xDE00_</t></r></text></comment>";
  const std::string want = body + "A\n_x0041_ <cdata>" + body + "\xF0\x9F\x98\x80";
  const auto small = [](const char* ref, const char* text) {
    return std::string("<comment ref=\"") + ref + "\" authorId=\"0\"><text><t>" + text + "</t></text></comment>";
  };
  struct Case {
    const char* what;
    std::string comments;
    size_t at;  // where the big one is
  } cases[] = {
      {"alone", commentsPart(big), 0},
      {"between others", commentsPart(small("A1", "one_x0042_") + big + small("C3", "three\r\nlines")), 1},
      {"two halves", commentsPart(big + big), 0},  // neither is most of the part
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto w = walk(testzip::makeZip(
        xlsxPackage(workbookXml({{"S", "rId1"}}), {{"rId1", relType("worksheet"), "worksheets/sheet1.xml"}},
                    {{"xl/worksheets/sheet1.xml", kSheet},
                     {"xl/worksheets/_rels/sheet1.xml.rels", rels({{"rId1", relType("comments"), "../comments1.xml"}})},
                     {"xl/comments1.xml", c.comments}})));
    ASSERT_TRUE(w.result.ok()) << w.result.error().message;
    const auto& notes = w.result.value().sheets.at(0).comments;
    ASSERT_GT(notes.size(), c.at);
    EXPECT_TRUE(notes[c.at].text == want) << notes[c.at].text.size() << " bytes, not " << want.size();
    EXPECT_EQ(notes[c.at].author, "A");
    EXPECT_EQ(wb::cellAddress(notes[c.at].row, notes[c.at].col, false), "B2");
    if (notes.size() == 3) {
      EXPECT_EQ(notes[0].text, "oneB");
      EXPECT_EQ(notes[2].text, "three\nlines");
    }
    if (notes.size() == 2) {
      EXPECT_TRUE(notes[1].text == want);
    }
  }
}

// ---- memory that runs out -------------------------------------------------

// Address space the process has mapped now, in bytes.
uint64_t mappedBytes() {
  std::ifstream in("/proc/self/statm");
  uint64_t pages = 0;
  in >> pages;
  return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Sets the size that the zip's headers declare for entry `name` unpacked.
void declareSize(std::string& zip, const std::string& name, uint32_t size) {
  const auto le32 = [&](size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const auto u16at = [&](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(zip[at])) |
           static_cast<size_t>(static_cast<unsigned char>(zip[at + 1])) << 8;
  };
  // Local header: name length at 26, name at 30, size at 22; central
  // directory header: name length at 28, name at 46, size at 24.
  for (const auto& [sig, nameLen, nameAt, sizeAt] :
       {std::tuple{std::string("PK\x03\x04"), size_t{26}, size_t{30}, size_t{22}},
        std::tuple{std::string("PK\x01\x02"), size_t{28}, size_t{46}, size_t{24}}}) {
    for (size_t at = zip.find(sig); at != std::string::npos; at = zip.find(sig, at + 1))
      if (zip.compare(at + nameAt, name.size(), name) == 0 && u16at(at + nameLen) == name.size())
        le32(at + sizeAt, size);
  }
}

// In a child process whose address space may grow by 32 MiB only, a
// comments part that says it unpacks to 900 MiB cannot be read: both entry
// points give the one sentence for it (TooLarge), never an exception that
// ends the program.
TEST(Amplification, MemoryThatRunsOutIsOneSentence) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit this test sets";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit this test sets";
#endif
#endif
  std::string zip = testzip::makeZip(
      xlsxPackage(workbookXml({{"S", "rId1"}}), {{"rId1", relType("worksheet"), "worksheets/sheet1.xml"}},
                  {{"xl/worksheets/sheet1.xml", kSheet},
                   {"xl/worksheets/_rels/sheet1.xml.rels", rels({{"rId1", relType("comments"), "../comments1.xml"}})},
                   {"xl/comments1.xml", commentsXml(3)}}));
  EXPECT_EQ(readOk(zip).sheets.at(0).comments.size(), 3u);
  declareSize(zip, "xl/comments1.xml", 900u << 20);
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("qng-oom-" + std::to_string(getpid()) + ".xlsx");
  std::ofstream(path, std::ios::binary) << zip;
  const auto inLittleMemory = [](auto read) {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = mappedBytes() + (32u << 20);
    setrlimit(RLIMIT_AS, &limit);
    const wb::Result<wb::Workbook> r = read();
    std::fputs(r.ok() ? "read it all" : r.error().message.c_str(), stderr);
    std::_Exit(!r.ok() && r.error().code == ErrorCode::TooLarge ? 0 : 1);
  };
  EXPECT_EXIT(inLittleMemory([&] { return wb::readWorkbook(zip, "t.xlsx"); }), testing::ExitedWithCode(0),
              "^'t\\.xlsx' needs more memory than is available$");
  EXPECT_EXIT(inLittleMemory([&] { return wb::openWorkbook(path.string()); }), testing::ExitedWithCode(0),
              "^'qng-oom-[0-9]+\\.xlsx' needs more memory than is available$");
  std::filesystem::remove(path);
}

// ---- threaded comments ---------------------------------------------------

// Placeholders whose thread id is unknown find the thread of their cell by
// look-up (many of them once took time quadratic in their number); those
// without a thread at their cell stay plain notes.
TEST(Amplification, PlaceholdersFindTheThreadOfTheirCell) {
  const std::string tcNs = "http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments";
  std::string list;
  for (int i = 1; i <= 200; ++i)
    list += "<comment ref=\"B" + std::to_string(i) + "\" authorId=\"0\"><text><t>p" + std::to_string(i) +
            "</t></text></comment>";
  list += "<comment ref=\"C3\" authorId=\"0\"><text><t>second at C3</t></text></comment>";
  const std::string comments = commentsPart(list, "<author>tc={gone}</author>");
  const std::string threads =
      "<ThreadedComments xmlns=\"" + tcNs +
      "\"><threadedComment ref=\"B7\" id=\"{T1}\"><text>first at B7</text></threadedComment>"
      "<threadedComment ref=\"B7\" id=\"{T2}\"><text>second at B7</text></threadedComment>"
      "<threadedComment ref=\"C3\" id=\"{T3}\"><text>thread at C3</text></threadedComment></ThreadedComments>";
  const auto w = walk(testzip::makeZip(
      xlsxPackage(workbookXml({{"S", "rId1"}}), {{"rId1", relType("worksheet"), "worksheets/sheet1.xml"}},
                  {{"xl/worksheets/sheet1.xml", kSheet},
                   {"xl/worksheets/_rels/sheet1.xml.rels",
                    rels({{"rId1", relType("comments"), "../comments1.xml"},
                          {"rId2", "http://schemas.microsoft.com/office/2017/10/relationships/threadedComment",
                           "../threadedComments/threadedComment1.xml"}})},
                   {"xl/comments1.xml", comments},
                   {"xl/threadedComments/threadedComment1.xml", threads}})));
  ASSERT_TRUE(w.result.ok()) << w.result.error().message;
  const auto& c = w.result.value().sheets.at(0).comments;
  ASSERT_EQ(c.size(), 202u);  // 199 plain placeholders, the B7 thread, the C3 thread, the unmatched B7 thread
  EXPECT_EQ(c[0].text, "p1");
  EXPECT_EQ(c[6].text, "first at B7");
  EXPECT_EQ(c[7].text, "p8");
  EXPECT_EQ(c[199].text, "p200");
  EXPECT_EQ(c[200].text, "thread at C3");
  EXPECT_EQ(c[201].text, "second at B7");
}

}  // namespace
