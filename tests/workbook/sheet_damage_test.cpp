// One damaged sheet costs only that sheet: a sheet whose own comment data
// cannot be read carries its error and the other sheets give their notes,
// while damage to the workbook's structure still fails the whole file.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixture_builders.h"
#include "xls_fixtures.h"

namespace {

using namespace fixture;
using wb::ErrorCode;

// The namespace of the threaded-comments XML; kThreads below builds its root element from it, and
// threadedSheet2 relies on kThreadRel to link that part to sheet 2.
const char* kThreadNs = "http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments";
const std::string kThreadRel = "http://schemas.microsoft.com/office/2017/10/relationships/threadedComment";
const std::string kPersonRel = "http://schemas.microsoft.com/office/2017/10/relationships/person";

// Three sheets with notes; the middle one is the one damaged.
Book threeSheets() {
  // Each note is row, column, author and text, all 0-based, so (2, 1) is cell B3. The expected
  // cells below follow from this: Plan gives A1 and B3, Data gives B2, and Last gives C5.
  return {{"Plan", false, {{0, 0, "Ann", "first"}, {2, 1, "Bob", "second"}}},
          {"Data", false, {{1, 1, "Ann", "lost with its sheet"}}},
          {"Last", false, {{4, 2, "Bob", "after the damage"}}}};
}

// Sheet 2 names a threaded-comments part beside its comments part.
testzip::Entries threadedSheet2(const std::string& threads) {
  // The sheet's relationships are replaced so that they name both the plain comments part and the
  // threaded part. A damaged thread part is therefore reached only through sheet 2.
  auto e = with(xlsxEntries(threeSheets()), "xl/worksheets/_rels/sheet2.xml.rels",
                rels({{"rId1", relType("comments"), "../comments2.xml"},
                      {"rId2", kThreadRel, "../threadedComments/threadedComment2.xml"}}));
  // `threads` is stored as given, so a caller can pass a cut copy to make the part not
  // well-formed.
  return with(e, "xl/threadedComments/threadedComment2.xml", threads);
}

// One thread on B2 whose personId points into the persons part. Dropping the last 5 characters
// cuts its closing tag and leaves XML that is not well-formed.
const std::string kThreads = std::string("<ThreadedComments xmlns=\"") + kThreadNs +
                             "\"><threadedComment ref=\"B2\" id=\"{T1}\" personId=\"{P1}\"><text>thread</text>"
                             "</threadedComment></ThreadedComments>";

// One damaged-part case: `bytes` is the whole file, and `code`, `part` and `message` are what the
// damaged sheet's error must hold exactly.
struct SheetCase {
  const char* what;
  std::string bytes;
  const char* fileName;
  ErrorCode code;
  const char* part;
  const char* message;  // the whole sentence
};

TEST(SheetDamage, ADamagedSheetFailsAloneAndTheOthersGiveTheirNotes) {
  // The xlsb case appends a record with a 10-byte body but keeps only its first 8 bytes, so the
  // record's declared length runs past the end of comments2.bin.
  const std::string tcs = kThreads;
  // xlsb: the comments part ends inside a record.
  const std::string bin =
      commentsBin({{1, 1, "Ann", "lost with its sheet"}}) + record(0x027D, std::string(10, 'x')).substr(0, 8);
  // The persons part is linked from the workbook, not from the sheet, yet its damage is charged to
  // 'Data', the only sheet whose threads use it. The threaded part's expected name is lower-case
  // although its entry uses capitals, so the reported part name is folded.
  const SheetCase cases[] = {
      {"xlsx: comments part not well-formed",
       testzip::makeZip(with(xlsxEntries(threeSheets()), "xl/comments2.xml", "<comments><commentList>")), "b.xlsx",
       ErrorCode::Damaged, "xl/comments2.xml",
       "'b.xlsx' is damaged in sheet 'Data': the part 'xl/comments2.xml' is not well-formed XML"},
      {"xlsx: comments part missing", testzip::makeZip(without(xlsxEntries(threeSheets()), "xl/comments2.xml")),
       "b.xlsx", ErrorCode::MissingPart, "xl/comments2.xml",
       "'b.xlsx' is incomplete in sheet 'Data': the part 'xl/comments2.xml' is missing"},
      {"xlsx: threaded-comments part not well-formed", testzip::makeZip(threadedSheet2(tcs.substr(0, tcs.size() - 5))),
       "b.xlsx", ErrorCode::Damaged, "xl/threadedcomments/threadedcomment2.xml",
       "'b.xlsx' is damaged in sheet 'Data': the part 'xl/threadedcomments/threadedcomment2.xml' is not "
       "well-formed XML"},
      {"xlsx: the sheet's relationships not well-formed",
       testzip::makeZip(with(xlsxEntries(threeSheets()), "xl/worksheets/_rels/sheet2.xml.rels", "<Relationships")),
       "b.xlsx", ErrorCode::Damaged, "xl/worksheets/_rels/sheet2.xml.rels",
       "'b.xlsx' is damaged in sheet 'Data': the part 'xl/worksheets/_rels/sheet2.xml.rels' is not well-formed "
       "XML"},
      {"xlsx: the persons part of its threads not well-formed",
       testzip::makeZip(with(with(threadedSheet2(kThreads), "xl/_rels/workbook.xml.rels",
                                  rels({{"rId1", relType("worksheet"), "worksheets/sheet1.xml"},
                                        {"rId2", relType("worksheet"), "worksheets/sheet2.xml"},
                                        {"rId3", relType("worksheet"), "worksheets/sheet3.xml"},
                                        {"rId9", kPersonRel, "persons/person.xml"}})),
                             "xl/persons/person.xml", "<personList><person")),
       "b.xlsx", ErrorCode::Damaged, "xl/persons/person.xml",
       "'b.xlsx' is damaged in sheet 'Data': the part 'xl/persons/person.xml' is not well-formed XML"},
      {"xlsb: comments part cut inside a record",
       testzip::makeZip(with(xlsbEntries(threeSheets()), "xl/comments2.bin", bin)), "b.xlsb", ErrorCode::Damaged,
       "xl/comments2.bin",
       "'b.xlsb' is damaged in sheet 'Data': in the part 'xl/comments2.bin' a record is longer "
       "than its part"},
  };
  // Read on one thread and with the sheets on several: the same.
  for (const auto& c : cases)
    for (const unsigned threads : {1u, 2u}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " thread(s)");
      // The first field of ReadOptions is the thread count. Running each case with 1 and 2 checks
      // that spreading the sheets over threads still confines the error to sheet 2.
      auto r = wb::readWorkbook(c.bytes, c.fileName, wb::ReadOptions{threads});
      // A whole-file failure is reported and the loop moves on, so the other cases still run and
      // r.value() is never taken from an error.
      if (!r.ok()) {
        ADD_FAILURE() << "the workbook fails whole: " << r.error().message;
        continue;
      }
      const auto& s = r.value().sheets;
      // ASSERT ends the whole test, because indexing s[1] and s[2] below needs all three sheets.
      ASSERT_EQ(s.size(), 3u);
      EXPECT_EQ(s[0].name, "Plan");
      EXPECT_FALSE(s[0].error);
      // cellsOf gives the cell references of a sheet's comments in order. This checks that Plan
      // kept both notes in its own order.
      EXPECT_EQ(cellsOf(s[0]), (std::vector<std::string>{"A1", "B3"}));
      EXPECT_EQ(s[0].comments.at(1).text, "second");
      EXPECT_FALSE(s[2].error);
      EXPECT_EQ(cellsOf(s[2]), std::vector<std::string>{"C5"});
      EXPECT_EQ(s[1].name, "Data");
      // A damaged sheet gives no comments at all, not the ones read before the damage.
      EXPECT_TRUE(s[1].comments.empty());
      // Asserted before error-> is dereferenced on the next lines.
      ASSERT_TRUE(s[1].error);
      EXPECT_EQ(s[1].error->code, c.code);
      EXPECT_EQ(s[1].error->part, c.part);
      EXPECT_EQ(s[1].error->message, c.message);
    }
}

// ---- xls ---------------------------------------------------------------

// The BIFF8 workbook stream of threeSheets(), as xlsfix::xls() writes it.
std::string threeSheetStream() {
  // Builds the stream by hand rather than through xlsfix::xls(): the note ids keep counting across
  // sheets instead of restarting at 1 for each one.
  std::vector<xlsfix::SheetSpec> sheets;
  uint16_t id = 0;
  for (const auto& s : threeSheets()) {
    // Only the name is set, so the sheet is visible, a worksheet, and uses the default bofType.
    xlsfix::SheetSpec spec{.name = s.name};
    for (const auto& n : s.notes) {
      ++id;
      spec.records +=
          xlsfix::textBox(id, n.text) + xlsfix::note(static_cast<uint16_t>(n.row), static_cast<uint16_t>(n.col), id);
    }
    sheets.push_back(std::move(spec));
  }
  return xlsfix::workbookStream(sheets);
}

// Where the BOF record of sheet `index` (0-based) starts: the BOF records
// in stream order, the globals' first.
size_t sheetStart(const std::string& stream, size_t index) {
  // 0x0809 is the type bof() writes. The globals open with the 0th BOF, so sheet `index` is BOF
  // number index + 1; for example, index 1 (Data) is the third BOF in the stream.
  const size_t at = xlsfix::recordAt(stream, 0x0809, index + 1);  // the globals' BOF is the first
  if (at == stream.size()) ADD_FAILURE() << "no sheet " << index;
  // Returning 0 when no BOF is found keeps the callers' writes inside the string after the failure
  // is recorded.
  return at == stream.size() ? 0 : at;
}

TEST(SheetDamage, ADamagedXlsSubstreamFailsItsSheetAlone) {
  const std::string sound = threeSheetStream();
  // Sheet 2's BOF turned into another record: the sheet list points at no sheet.
  std::string noBof = sound;
  // Only the 2-byte type field changes, to the CONTINUE type used by cont8. The length is kept, so
  // the record walk stays aligned while the BOUNDSHEET offset now lands on a record that is not a
  // BOF.
  noBof[sheetStart(sound, 1)] = 0x3C;
  noBof[sheetStart(sound, 1) + 1] = 0x00;
  // Sheet 2's EOF turned into the BOF of an embedded chart: its records
  // run on through sheet 3 to the end of the stream.
  std::string noEnd = sound;
  // eof() has an empty body, so Data's EOF is the 4 bytes just before Last's BOF.
  const size_t eof2 = sheetStart(sound, 2) - 4;
  // The replacement is a BOF header with an empty body, the same 4 bytes long, so every later
  // offset stays valid.
  noEnd.replace(eof2, 4, std::string("\x09\x08\x00\x00", 4));
  // The stream cut inside the last sheet's records.
  const std::string cut = sound.substr(0, sound.size() - 10);
  struct Case {
    const char* what;
    std::string stream;
    size_t damaged;
    const char* message;
  } cases[] = {
      {"no sheet where the sheet list says", noBof, 1,
       "'b.xls' is damaged in sheet 'Data': the Workbook stream holds no sheet where the sheet list says"},
      {"a substream without its end", noEnd, 1,
       "'b.xls' is damaged in sheet 'Data': its records in the Workbook stream have no end"},
      {"the stream cut inside the last sheet", cut, 2,
       "'b.xls' is damaged in sheet 'Last': a record runs past the end of the Workbook stream"},
  };
  // The cells each undamaged sheet must still give, indexed like threeSheets().
  const std::vector<std::vector<std::string>> cells = {{"A1", "B3"}, {"B2"}, {"C5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = wb::readWorkbook(xlsfix::compoundFile({{"Workbook", c.stream}}), "b.xls");
    if (!r.ok()) {
      ADD_FAILURE() << "the workbook fails whole: " << r.error().message;
      continue;
    }
    const auto& s = r.value().sheets;
    ASSERT_EQ(s.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      // Sheet names come from the globals' BOUNDSHEET records, so even the damaged sheet keeps its
      // name.
      EXPECT_EQ(s[i].name, threeSheets()[i].name);
      if (i != c.damaged) {
        EXPECT_FALSE(s[i].error);
        EXPECT_EQ(cellsOf(s[i]), cells[i]);
        continue;
      }
      EXPECT_TRUE(s[i].comments.empty());
      ASSERT_TRUE(s[i].error);
      EXPECT_EQ(s[i].error->code, ErrorCode::Damaged);
      // For xls the reported part is the stream name, not a path inside a zip.
      EXPECT_EQ(s[i].error->part, "Workbook");
      EXPECT_EQ(s[i].error->message, c.message);
    }
  }
}

// ---- the structure still fails the whole workbook ------------------------

TEST(SheetDamage, DamagedStructureStillFailsTheWholeWorkbook) {
  const std::string xlsStream = threeSheetStream();
  // The globals start with another record than BOF.
  std::string noGlobalsBof = xlsStream;
  // Retyping the BOF at offset 0 breaks the globals themselves, so no sheet can be located.
  noGlobalsBof[0] = 0x3C;
  noGlobalsBof[1] = 0x00;
  // Cutting the last 10 bytes of this zip leaves its end-of-central-directory record incomplete;
  // the expected part is empty because no single part is to blame.
  const std::string zip = xlsx(threeSheets());
  struct Case {
    const char* what;
    std::string bytes;
    const char* fileName;
    const char* part;
  } cases[] = {
      {"zip directory cut", zip.substr(0, zip.size() - 10), "b.xlsx", ""},
      {"workbook part not well-formed",
       testzip::makeZip(with(xlsxEntries(threeSheets()), "xl/workbook.xml", "<workbook><sheets>")), "b.xlsx",
       "xl/workbook.xml"},
      {"workbook relationships not well-formed",
       testzip::makeZip(with(xlsxEntries(threeSheets()), "xl/_rels/workbook.xml.rels", "<Relationships")), "b.xlsx",
       "xl/_rels/workbook.xml.rels"},
      {"xls globals without their BOF", xlsfix::compoundFile({{"Workbook", noGlobalsBof}}), "b.xls", "Workbook"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = wb::readWorkbook(c.bytes, c.fileName);
    // Structure damage must give no workbook at all, unlike the per-sheet cases above.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, ErrorCode::Damaged);
    EXPECT_EQ(r.error().part, c.part);
    // rfind with position 0 tests the prefix. A whole-file error reads "is damaged:" with no "in
    // sheet" clause.
    EXPECT_EQ(r.error().message.rfind(std::string("'") + c.fileName + "' is damaged: ", 0), 0u) << r.error().message;
  }
}

}  // namespace
