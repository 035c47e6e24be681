// One logical workbook written as xlsx, xlsb, ods, XML 2003 and xls reads back
// the same through every reader: sheets in order with their hidden flags,
// each sheet's comments in stored order with cell, author and text.
#include <gtest/gtest.h>

#include "fixture_builders.h"
#include "xls_fixtures.h"

namespace {

struct FormatCase {
  const char* name;
  std::string (*write)(const fixture::Book&);
  wb::Format format;
};

class SameWorkbook : public testing::TestWithParam<FormatCase> {};

TEST_P(SameWorkbook, ReadsBackSheetsAndComments) {
  const auto book = fixture::budgetBook();
  auto r = wb::readWorkbook(GetParam().write(book), "Budget.any");
  ASSERT_TRUE(r.ok()) << r.error().message;
  const auto& w = r.value();
  EXPECT_EQ(w.fileName, "Budget.any");
  EXPECT_EQ(w.format, GetParam().format);
  ASSERT_EQ(w.sheets.size(), book.size());
  for (size_t i = 0; i < book.size(); ++i) {
    SCOPED_TRACE(book[i].name);
    EXPECT_EQ(w.sheets[i].name, book[i].name);
    EXPECT_EQ(w.sheets[i].hidden, book[i].hidden);
    EXPECT_EQ(w.sheets[i].kind, wb::SheetKind::Worksheet);
    ASSERT_EQ(w.sheets[i].comments.size(), book[i].notes.size());
    for (size_t k = 0; k < book[i].notes.size(); ++k) {
      const auto& got = w.sheets[i].comments[k];
      const auto& want = book[i].notes[k];
      EXPECT_EQ(wb::cellAddress(got.row, got.col, true), wb::cellAddress(want.row, want.col, true));
      EXPECT_EQ(got.author, want.author);
      EXPECT_EQ(got.text, want.text);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, SameWorkbook,
                         testing::Values(FormatCase{"xlsx", fixture::xlsx, wb::Format::Xlsx},
                                         FormatCase{"xlsb", fixture::xlsb, wb::Format::Xlsb},
                                         FormatCase{"ods", fixture::ods, wb::Format::Ods},
                                         FormatCase{"xml2003", fixture::xml2003, wb::Format::Xml2003},
                                         FormatCase{"xls", xlsfix::xls, wb::Format::Xls}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
