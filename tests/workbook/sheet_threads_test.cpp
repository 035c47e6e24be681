// The sheets of one xlsx or xlsb read on several threads give exactly what
// a read on one thread gives: the same sheets, comments, order, and the same
// errors, down to which sheet a damaged part costs and which part passes
// the unpack budget.
#include <gtest/gtest.h>

#include <mutex>

#include "fixture_builders.h"
#include "workbook/ooxml.h"
#include "workbook/zip_archive.h"

namespace {

using namespace fixture;

const std::string kThreadNs = "http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments";
const std::string kThreadRel = "http://schemas.microsoft.com/office/2017/10/relationships/threadedComment";
const std::string kPersonRel = "http://schemas.microsoft.com/office/2017/10/relationships/person";

// `count` sheets, each with a few notes of its own.
Book manySheets(size_t count) {
  Book b;
  for (size_t i = 0; i < count; ++i) {
    SheetSpec s{"Sheet " + std::to_string(i + 1), i % 5 == 3, {}};
    for (uint32_t k = 0; k <= i % 4; ++k)
      s.notes.push_back({k * 3, static_cast<uint32_t>(i), k % 2 ? "Bob" : "Ann",
                         "note " + std::to_string(k) + " of sheet " + std::to_string(i + 1)});
    b.push_back(std::move(s));
  }
  return b;
}

std::string commentsXml(const std::string& cell, const std::string& author, const std::string& text) {
  return std::string("<comments xmlns=\"") + kMain + "\"><authors><author>" + author +
         "</author></authors><commentList><comment ref=\"" + cell + "\" authorId=\"0\"><text><t>" + text +
         "</t></text></comment></commentList></comments>";
}

// Sheet 2 of manySheets(6) with a second comments part and a thread whose
// people are in the persons part; sheet 5 with a thread of its own.
testzip::Entries partsAndThreads() {
  auto e = xlsxEntries(manySheets(6));
  e = with(e, "xl/worksheets/_rels/sheet2.xml.rels",
           rels({{"rId1", relType("comments"), "../comments2.xml"},
                 {"rId2", relType("comments"), "../extra2.xml"},
                 {"rId3", kThreadRel, "../threadedComments/threadedComment2.xml"}}));
  e = with(e, "xl/extra2.xml", commentsXml("Z9", "Cy", "from the second part"));
  e = with(e, "xl/comments2.xml", commentsXml("D4", "tc={T1}", "[Threaded comment] placeholder"));
  e = with(e, "xl/threadedComments/threadedComment2.xml",
           "<ThreadedComments xmlns=\"" + kThreadNs +
               "\"><threadedComment ref=\"D4\" id=\"{T1}\" personId=\"{P1}\"><text>asks</text></threadedComment>"
               "<threadedComment ref=\"D4\" id=\"{T2}\" parentId=\"{T1}\" personId=\"{P2}\"><text>answers</text>"
               "</threadedComment></ThreadedComments>");
  e = with(e, "xl/worksheets/_rels/sheet5.xml.rels",
           rels({{"rId1", relType("comments"), "../comments5.xml"},
                 {"rId2", kThreadRel, "../threadedComments/threadedComment5.xml"}}));
  e = with(e, "xl/threadedComments/threadedComment5.xml",
           "<ThreadedComments xmlns=\"" + kThreadNs +
               "\"><threadedComment ref=\"Q1\" id=\"{T5}\" personId=\"{P2}\"><text>alone</text></threadedComment>"
               "</ThreadedComments>");
  std::vector<Rel> wbRels;
  for (int i = 1; i <= 6; ++i)
    wbRels.push_back(
        {"rId" + std::to_string(i), relType("worksheet"), "worksheets/sheet" + std::to_string(i) + ".xml"});
  wbRels.push_back({"rId9", kPersonRel, "persons/person.xml"});
  e = with(e, "xl/_rels/workbook.xml.rels", rels(wbRels));
  return with(e, "xl/persons/person.xml",
              "<personList xmlns=\"" + kThreadNs +
                  "\"><person displayName=\"Ann Lee\" id=\"{P1}\"/><person displayName=\"Bob Ray\" id=\"{P2}\"/>"
                  "</personList>");
}

// The zip of `entries` with a 32-bit header field of entry `name` set.
std::string withHeaderField(const testzip::Entries& entries, const std::string& name, size_t localAt, size_t centralAt,
                            uint32_t value) {
  std::string zip = testzip::makeZip(entries);
  testzip::setHeaderField(zip, name, localAt, centralAt, value);
  return zip;
}

TEST(SheetThreads, GiveWhatOneThreadGives) {
  const auto many = xlsxEntries(manySheets(12));
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"xlsx, a sheet without notes and a hidden one", xlsx(budgetBook())},
      {"xlsb", xlsb(budgetBook())},
      {"xlsx, more sheets than parts unpacked ahead", testzip::makeZip(many)},
      {"xlsb, more sheets than parts unpacked ahead", xlsb(manySheets(12))},
      {"two comments parts in a sheet, threads and their people", testzip::makeZip(partsAndThreads())},
      {"the first sheet's part not well-formed", testzip::makeZip(with(many, "xl/comments1.xml", "<comments>"))},
      {"the last sheet's part missing", testzip::makeZip(without(many, "xl/comments12.xml"))},
      {"a part in the middle not XML nor records",
       testzip::makeZip(with(many, "xl/comments7.xml", std::string("\x01\x02\x03", 3)))},
      {"the persons part not well-formed",
       testzip::makeZip(with(partsAndThreads(), "xl/persons/person.xml", "<personList><person"))},
      {"two sheets name one part", testzip::makeZip(with(many, "xl/worksheets/_rels/sheet3.xml.rels",
                                                         rels({{"rId1", relType("comments"), "../comments4.xml"}})))},
      // Unpacked on another thread, these fail there; a read on one
      // thread finds the CRC-32 wrong, and the size only a hint.
      {"a part in the middle with another CRC-32", withHeaderField(many, "xl/comments7.xml", 14, 16, 0x12345678)},
      {"a part in the middle a byte longer than declared", withHeaderField(many, "xl/comments7.xml", 22, 24, 100)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string one = describe(wb::readWorkbook(c.bytes, "t.xlsx"));
    for (const unsigned threads : {2u, 3u, 16u})
      EXPECT_EQ(describe(wb::readWorkbook(c.bytes, "t.xlsx", wb::ReadOptions{threads})), one) << threads << " threads";
  }
}

// What the threaded read gives, checked on its own: a thread replaces its
// placeholder, the second part's notes follow the first's, and a thread
// without a placeholder comes after the sheet's notes.
TEST(SheetThreads, MergeThreadsAndPartsInTheSheetsOrder) {
  auto r = wb::readWorkbook(testzip::makeZip(partsAndThreads()), "t.xlsx", wb::ReadOptions{2});
  ASSERT_TRUE(r.ok()) << r.error().message;
  const auto& s = r.value().sheets;
  ASSERT_EQ(s.size(), 6u);
  ASSERT_EQ(s[1].comments.size(), 2u);
  EXPECT_EQ(s[1].comments[0].text, "Ann Lee: asks\nBob Ray: answers");
  EXPECT_EQ(s[1].comments[1].text, "from the second part");
  ASSERT_EQ(s[4].comments.size(), 2u);
  EXPECT_EQ(s[4].comments.back().text, "Bob Ray: alone");
}

// A sheet's second part is unpacked ahead while its first is still being
// parsed. When the first turns out damaged, a read on one thread never
// unpacks the second, so it must not count against the budget: the sheet
// after it still reads within the budget.
TEST(SheetThreads, APartUnpackedAheadOfADamagedOneCostsNoBudget) {
  const std::string bigText(4000, 'x');
  auto e = xlsxEntries(manySheets(3));
  e = with(e, "xl/comments1.xml", "<comments><commentList>");
  e = with(e, "xl/worksheets/_rels/sheet1.xml.rels",
           rels({{"rId1", relType("comments"), "../comments1.xml"}, {"rId2", relType("comments"), "../extra1.xml"}}));
  e = with(e, "xl/extra1.xml", commentsXml("A1", "Ann", bigText));
  const std::string zip = testzip::makeZip(e);
  // The budget is what a read on one thread unpacks: not a byte more.
  uint64_t budget = 0;
  const auto read = [&](unsigned threads) {
    auto archive = wb::detail::ZipArchive::open(zip, "t.xlsx");
    EXPECT_TRUE(archive.ok());
    if (budget) archive.value()->setUnpackBudget(budget);
    const std::string got = describe(wb::detail::readOoxml(*archive.value(), "t.xlsx", wb::ReadOptions{threads}));
    if (!budget) budget = archive.value()->unpacked();
    return got;
  };
  const std::string one = read(1);
  EXPECT_NE(one.find("sheet 'Sheet 1'\n  error"), std::string::npos) << one;
  EXPECT_NE(one.find("note 0 of sheet 3"), std::string::npos) << one;
  EXPECT_EQ(read(1), one) << "one thread within the budget";
  EXPECT_EQ(read(2), one);
}

// Each sheet goes to the program once, as soon as its comments are final,
// line breaks unified, on whichever thread read it: what it is handed is
// what the read gives, also where a read at once gives up on a damaged part
// and reads the sheets again, and the comments it takes away are not looked
// at again.
TEST(SheetThreads, HandEachSheetOverAsTheReadGivesIt) {
  Book crlf = manySheets(5);
  crlf[2].notes[0].text = "one\r\ntwo\rthree";
  const auto many = xlsxEntries(manySheets(12));
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"xlsx, CR LF and CR in a note", xlsx(crlf)},
      {"xlsb", xlsb(budgetBook())},
      {"two comments parts in a sheet, threads and their people", testzip::makeZip(partsAndThreads())},
      {"a part in the middle not well-formed", testzip::makeZip(with(many, "xl/comments7.xml", "<comments>"))},
      {"a part in the middle with another CRC-32", withHeaderField(many, "xl/comments7.xml", 14, 16, 0x12345678)},
      {"ods", ods(crlf)},
      {"XML 2003", xml2003(crlf)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto plain = wb::readWorkbook(c.bytes, "t.xlsx");
    ASSERT_TRUE(plain.ok()) << plain.error().message;
    std::string want;
    for (const auto& sheet : plain.value().sheets) want += describeSheet(sheet);
    for (const unsigned threads : {1u, 2u, 3u}) {
      std::mutex m;
      std::vector<std::string> handed;
      std::vector<int> times;
      wb::ReadOptions options{threads};
      options.onSheetRead = [&](size_t index, wb::Sheet& sheet) {
        std::string seen = describeSheet(sheet);
        sheet.comments.clear();
        std::lock_guard lock(m);
        if (handed.size() <= index) {
          handed.resize(index + 1);
          times.resize(index + 1);
        }
        handed[index] = std::move(seen);
        ++times[index];
      };
      const auto r = wb::readWorkbook(c.bytes, "t.xlsx", options);
      ASSERT_TRUE(r.ok()) << r.error().message;
      std::string got;
      for (const auto& h : handed) got += h.empty() ? "(never handed over)\n" : h;
      EXPECT_EQ(got, want) << threads << " threads";
      for (size_t i = 0; i < times.size(); ++i)
        EXPECT_EQ(times[i], 1) << "sheet " << i << ", " << threads << " threads";
      for (const auto& sheet : r.value().sheets) EXPECT_TRUE(sheet.comments.empty()) << sheet.name;
    }
  }
}

}  // namespace
