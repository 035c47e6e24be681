// xls fixtures built from records: what the notes of a BIFF8 or BIFF5
// workbook come out as, and what a broken one gives.
#include <gtest/gtest.h>

#include "workbook/byte_reader.h"
#include "workbook/text.h"
#include "workbook/workbook.h"
#include "xls_fixtures.h"

namespace {

using namespace xlsfix;

wb::Result<wb::Workbook> readXls(const std::string& stream, const std::string& streamName = "Workbook") {
  return wb::readWorkbook(compoundFile({{streamName, stream}}), "Fixture.xls");
}

std::string utf8(const std::u16string& s) {
  std::string out;
  wb::appendUtf16LeAsUtf8(out, utf16(s));
  return out;
}

TEST(XlsReader, NoteTextSpreadOverSeveralContinueRecordsOfBothWidths) {
  // 9,000 characters: more than one record holds. The pieces alternate
  // between 8-bit and UTF-16 CONTINUE records, and a surrogate pair is
  // split between two UTF-16 records.
  const std::string a(4000, 'a');
  const std::u16string b = u"\u00e9\u4e2d\n" + std::u16string(2997, u'b');  // 3,000 units
  const std::u16string pair = u"\U0001F600";                                // 2 units
  const std::string c = std::string(1998, 'c') + "\xe9";                    // é as Latin-1
  const uint16_t cch = static_cast<uint16_t>(a.size() + b.size() + pair.size() + c.size());
  const std::string sheet = objNote(1) + txo(cch, 16) + cont8(a) + cont16(b + pair.substr(0, 1)) +
                            cont16(pair.substr(1)) + cont8(c) + runs(cch) + note(2, 1, 1);
  auto r = readXls(workbookStream({{.name = "Long", .records = sheet}}));
  ASSERT_TRUE(r.ok()) << r.error().message;
  ASSERT_EQ(r.value().sheets.at(0).comments.size(), 1u);
  const auto& n = r.value().sheets[0].comments[0];
  EXPECT_EQ(n.text, a + utf8(b) + "\xF0\x9F\x98\x80" + std::string(1998, 'c') + "\xC3\xA9");
  EXPECT_EQ(wb::cellAddress(n.row, n.col, true), "$B$3");
  EXPECT_EQ(n.author, "Author");
}

TEST(XlsReader, SheetsInOrderWithHiddenOnesAndOnlyWorksheetsAndMacroSheets) {
  const std::string dialogFlag = rec(0x0081, u16(0x0010));
  auto r = readXls(workbookStream({
      {.name = "Visible", .records = textBox(1, "one") + note(0, 0, 1)},
      {.name = "Chart", .type = 2, .bofType = 0x0020},
      {.name = "Hidden", .state = 1, .records = textBox(1, "on a hidden sheet") + note(4, 4, 1)},
      {.name = "Dialog", .records = dialogFlag},
      {.name = "VeryHidden", .state = 2},
      {.name = "Macro1", .type = 1, .bofType = 0x0040, .records = textBox(3, "macro note") + note(1, 0, 3)},
  }));
  ASSERT_TRUE(r.ok()) << r.error().message;
  const auto& s = r.value().sheets;
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].name, "Visible");
  EXPECT_FALSE(s[0].hidden);
  EXPECT_EQ(s[1].name, "Hidden");
  EXPECT_TRUE(s[1].hidden);
  ASSERT_EQ(s[1].comments.size(), 1u);
  EXPECT_EQ(s[1].comments[0].text, "on a hidden sheet");
  EXPECT_EQ(s[2].name, "VeryHidden");
  EXPECT_TRUE(s[2].hidden);
  EXPECT_EQ(s[3].name, "Macro1");
  EXPECT_EQ(s[3].kind, wb::SheetKind::MacroSheet);
  EXPECT_EQ(s[3].comments.at(0).text, "macro note");
  EXPECT_EQ(r.value().format, wb::Format::Xls);
}

TEST(XlsReader, NotesInRecordOrderAcrossAnEmbeddedChartAndWithoutText) {
  // The chart's own substream holds records that would be notes at the
  // sheet's level; they belong to the chart and are skipped.
  const std::string chart = bof(0x0020) + textBox(9, "chart text") + note(0, 0, 9) + eof();
  const std::string sheet = textBox(1, "first") + chart + textBox(2, "line 1\nline 2") + textBox(4, "") +
                            note(9, 0, 2) + note(0, 3, 1) + note(5, 5, 7) + note(3, 3, 4);
  auto r = readXls(workbookStream({{.name = "S", .records = sheet}}));
  ASSERT_TRUE(r.ok()) << r.error().message;
  const auto& c = r.value().sheets.at(0).comments;
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(wb::cellAddress(c[0].row, c[0].col, false), "A10");
  EXPECT_EQ(c[0].text, "line 1\nline 2");
  EXPECT_EQ(wb::cellAddress(c[1].row, c[1].col, false), "D1");
  EXPECT_EQ(c[1].text, "first");
  EXPECT_EQ(wb::cellAddress(c[2].row, c[2].col, false), "F6");  // no text box with id 7
  EXPECT_EQ(c[2].text, "");
  EXPECT_EQ(c[3].text, "");  // a text box of 0 characters
}

TEST(XlsReader, Biff5NotesInTheCodePageWithContinuationPieces) {
  // Windows-1251: "Привет" then 3,000 more bytes, in pieces of 2,048.
  const std::string privet = "\xcf\xf0\xe8\xe2\xe5\xf2";
  const std::string text = privet + std::string(3000, 'x');
  auto r =
      readXls(workbookStream({{.name = "\xc8\xec\xff", .records = noteBiff5(1, 2, text) + noteBiff5(0, 0, "short")}},
                             false, 1251),
              "Book");
  ASSERT_TRUE(r.ok()) << r.error().message;
  const auto& s = r.value().sheets.at(0);
  EXPECT_EQ(s.name, "\xd0\x98\xd0\xbc\xd1\x8f");  // "Имя"
  ASSERT_EQ(s.comments.size(), 2u);
  EXPECT_EQ(s.comments[0].text, "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82" + std::string(3000, 'x'));
  EXPECT_EQ(wb::cellAddress(s.comments[0].row, s.comments[0].col, false), "C2");
  EXPECT_EQ(s.comments[1].text, "short");
}

// A last piece so short that its record is a few bytes: read whole, as a
// long one is.
TEST(XlsReader, Biff5ContinuationPiecesOfAnyLength) {
  for (const size_t tail : {1u, 3u, 9u, 10u, 40u}) {
    SCOPED_TRACE(tail);
    const std::string text = std::string(2048, 'x') + std::string(tail, 'y');
    auto r = readXls(
        workbookStream({{.name = "S", .records = noteBiff5(0, 0, text) + noteBiff5(1, 0, "next")}}, false, 1252),
        "Book");
    ASSERT_TRUE(r.ok()) << r.error().message;
    const auto& c = r.value().sheets.at(0).comments;
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].text, text);
    EXPECT_EQ(c[1].text, "next");
  }
}

TEST(XlsReader, StreamNamesAreFoundRegardlessOfCase) {
  auto r = readXls(workbookStream({{.name = "S", .records = textBox(1, "x") + note(0, 0, 1)}}), "WORKBOOK");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.value().sheets.at(0).comments.at(0).text, "x");
}

TEST(XlsReader, OtherCompoundFilesAreNotWorkbooks) {
  auto r = wb::readWorkbook(compoundFile({{"WordDocument", std::string(600, 'w')}, {"1Table", "t"}}), "Letter.xls");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, wb::ErrorCode::NotAWorkbook);
  EXPECT_EQ(r.error().message, "'Letter.xls' is not a workbook this program can read");
}

TEST(XlsReader, BrokenStreamsAreDamaged) {
  const std::string good = workbookStream({{.name = "S", .records = textBox(1, "x") + note(0, 0, 1)}});
  std::string pastEnd = good;
  pastEnd.resize(good.size() - 3);  // the last record's body is cut short
  std::string badOffset = good;
  // The BOUNDSHEET offset (after BOF 20, INTERFACEHDR 6, CODEPAGE 6, header 4) points nowhere.
  badOffset.replace(36, 4, u32(0x7FFFFFF0));
  std::string noBof = good;
  noBof[0] = 0x01;
  // The globals are the workbook's; a sheet's substream is that sheet's.
  const struct {
    const std::string* stream;
    const char* damaged;
  } cases[] = {{&pastEnd, "'Fixture.xls' is damaged in sheet 'S': "},
               {&badOffset, "'Fixture.xls' is damaged in sheet 'S': "},
               {&noBof, "'Fixture.xls' is damaged: "}};
  for (const auto& c : cases) {
    const auto e = fixture::errorOf(readXls(*c.stream));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, wb::ErrorCode::Damaged);
    EXPECT_EQ(e->part, "Workbook");
    EXPECT_EQ(e->message.rfind(c.damaged, 0), 0u) << e->message;
  }
}

}  // namespace
