// One logical workbook written as xlsx, xlsb, ods, XML 2003 and xls reads back
// the same through every reader: sheets in order with their hidden flags,
// each sheet's comments in stored order with cell, author and text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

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

// Writers store a line break as CR LF (xls notes, XML 2003 "&#13;&#10;",
// xlsx "_x000D_") or, rarely, as a lone CR: every one of them reads as LF,
// from memory and from a file, so a text is the same in every format. (An
// ods holds its line breaks as paragraphs; a CR in its text is a blank.)
class LineBreaks : public testing::TestWithParam<FormatCase> {};

TEST_P(LineBreaks, ReadAsLf) {
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"one\r\ntwo", "one\ntwo"},
      {"lone\rcarriage return", "lone\ncarriage return"},
      {"\r\n\r\nblank line first", "\n\nblank line first"},
      {"LF CR\n\rstays two", "LF CR\n\nstays two"},
      {"ends in CR LF\r\n", "ends in CR LF\n"},
      {"CR CR LF\r\r\n", "CR CR LF\n\n"},
      {"plain\nLF", "plain\nLF"},
  };
  fixture::Book book = {{"Breaks", false, {}}};
  for (size_t i = 0; i < texts.size(); ++i)
    book[0].notes.push_back({static_cast<uint32_t>(i), 0, "Ann", texts[i].first});
  const std::string bytes = GetParam().write(book);
  const auto path =
      std::filesystem::temp_directory_path() / ("qng-breaks-" + std::to_string(::getpid()) + "." + GetParam().name);
  std::ofstream(path, std::ios::binary) << bytes;
  const auto check = [&](const wb::Result<wb::Workbook>& r, const char* how) {
    SCOPED_TRACE(how);
    ASSERT_TRUE(r.ok()) << r.error().message;
    const auto& c = r.value().sheets.at(0).comments;
    ASSERT_EQ(c.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(c[i].text, texts[i].second);
  };
  check(wb::openWorkbook(path.string()), "from a file");
  std::filesystem::remove(path);
  check(wb::readWorkbook(bytes, "Breaks.any"), "from memory");
}

INSTANTIATE_TEST_SUITE_P(Formats, SameWorkbook,
                         testing::Values(FormatCase{"xlsx", fixture::xlsx, wb::Format::Xlsx},
                                         FormatCase{"xlsb", fixture::xlsb, wb::Format::Xlsb},
                                         FormatCase{"ods", fixture::ods, wb::Format::Ods},
                                         FormatCase{"xml2003", fixture::xml2003, wb::Format::Xml2003},
                                         FormatCase{"xls", xlsfix::xls, wb::Format::Xls}),
                         [](const auto& formatCase) { return std::string(formatCase.param.name); });

INSTANTIATE_TEST_SUITE_P(Formats, LineBreaks,
                         testing::Values(FormatCase{"xlsx", fixture::xlsx, wb::Format::Xlsx},
                                         FormatCase{"xlsb", fixture::xlsb, wb::Format::Xlsb},
                                         FormatCase{"xml2003", fixture::xml2003, wb::Format::Xml2003},
                                         FormatCase{"xls", xlsfix::xls, wb::Format::Xls}),
                         [](const auto& formatCase) { return std::string(formatCase.param.name); });

}  // namespace
