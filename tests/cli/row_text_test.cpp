// The formatting rules that the corpus files cannot reach: invalid UTF-8,
// control characters, characters outside the BMP, and the extension pattern.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "cli/folder_walk.h"
#include "cli/row_sink.h"
#include "rules/aligned_table.h"
#include "rules/row_text.h"
#include "workbook/workbook.h"

namespace {

TEST(RowText, JsonStringEscapesControlsAndReplacesInvalidUtf8) {
  struct Case {
    std::string in;
    std::string json;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"a\nb\r\tc", R"("a\nb\r\tc")"},
      {std::string("\x01\x1f\x7f\b\f", 5), R"("\u0001\u001f\u007f\b\f")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\xC3\xA9\xE2\x9C\x88\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x9C\x88\xF0\x9F\x98\x80\""},
      {"bad\xFF"
       "end",
       "\"bad\xEF\xBF\xBD"
       "end\""},
      {"cut\xE2\x9C", "\"cut\xEF\xBF\xBD\xEF\xBF\xBD\""},            // truncated sequence
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong "/"
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a lone surrogate
  };
  for (const auto& c : cases) {
    std::string out;
    rules::appendJsonString(out, c.in);
    EXPECT_EQ(out, c.json) << c.in;
  }
}

// The address has no "$" signs; the sheet name and the path keep theirs, so
// 'Cost$' never turns into the name of another sheet.
TEST(RowText, LocationDropsTheAddressDollarsOnly) {
  struct Case {
    const char* path;
    const char* sheet;
    uint32_t row, col;
    const char* want;
  };
  const Case cases[] = {
      {nullptr, "Sheet1", 6, 1, "Sheet1 - B7"},
      {nullptr, "Cost$", 0, 0, "Cost$ - A1"},
      {nullptr, "$a$b$", 1048575, 16383, "$a$b$ - XFD1048576"},
      {"/data/$x.xlsx", "S$", 0, 0, "/data/$x.xlsx - S$ - A1"},
  };
  for (const auto& c : cases) {
    std::string out, path = c.path ? c.path : "";
    rules::appendLocation(out, c.path ? &path : nullptr, c.sheet, c.row, c.col);
    EXPECT_EQ(out, c.want);
  }
}

// The window's rows carry the reader's absolute address ("$B$7"); only what
// follows the last separator is the address.
TEST(RowText, RowLocationDropsTheDollarsAfterTheLastSeparator) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"Sheet1 - $B$7", "Sheet1 - B7"},
      {"Cost$ - $A$1", "Cost$ - A1"},
      {"a - b$ - $C$3", "a - b$ - C3"},
      {"$A$1", "A1"},
      {"S$-$A$1", "S-A1"},
      {"", ""},
      {" - ", " - "},
  };
  for (const auto& c : cases) {
    std::string narrow = c.in;
    rules::toRowLocation(narrow);
    EXPECT_EQ(narrow, c.want) << c.in;
    std::u16string wide(c.in, c.in + std::char_traits<char>::length(c.in));
    rules::toRowLocation(wide);
    EXPECT_EQ(wide, std::u16string(c.want, c.want + std::char_traits<char>::length(c.want))) << c.in;
  }
}

TEST(RowText, CellAddressIsTheReadersWithoutDollars) {
  for (const uint32_t col : {0u, 25u, 26u, 701u, 702u, 16383u, 4294967295u})
    for (const uint32_t row : {0u, 9u, 1048575u, 4294967295u}) {
      std::string out;
      wb::appendCellAddress(out, row, col);
      EXPECT_EQ(out, wb::cellAddress(row, col, false));
    }
}

TEST(RowText, RowTextDropsLineFeedsOnly) {
  std::string out;
  rules::appendRowText(out, "Ann:\nTotal\r\n\twrong $5\n");
  EXPECT_EQ(out, "Ann:Total\r\twrong $5");
}

TEST(TextTable, WidthsCountUtf16UnitsAndCoverUnwrittenHeaders) {
  // The worked example of the text export, then an astral character (two
  // UTF-16 units, four bytes) and a two-byte letter.
  struct Case {
    std::vector<std::pair<std::string, std::string>> rows;
    std::string want;
  };
  const Case cases[] = {
      {{}, "Cells\t Value\t\r\n"},
      {{{"Sheet1 - A1", "hello"}, {"Sheet1 - B10", "a longer note"}},
       "Cells       \t Value       \t\r\n"
       "Sheet1 - A1 \thello        \t\r\n"
       "Sheet1 - B10\ta longer note\t\r\n"},
      {{{"\xC3\xA9 - A1", "\xF0\x9F\x98\x80"}, {"x - A1", "abc"}},
       "Cells \t Value\t\r\n"
       "\xC3\xA9 - A1\t\xF0\x9F\x98\x80    \t\r\n"
       "x - A1\tabc   \t\r\n"},
  };
  for (const auto& c : cases) {
    rules::TextTable table;
    for (const auto& [location, text] : c.rows) table.addRow(location, text);
    char path[] = "/tmp/qng-table-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
      cli::OutputFile out;
      cli::OutputTarget target;
      std::string error;
      ASSERT_TRUE(cli::resolveOutput(path, target, error)) << error;
      ASSERT_TRUE(out.open(target, error)) << error;
      table.write(out);
      ASSERT_TRUE(out.commit(error)) << error;
    }
    FILE* f = fopen(path, "rb");
    std::string got(4096, '\0');
    got.resize(fread(got.data(), 1, got.size(), f));
    fclose(f);
    unlink(path);
    EXPECT_EQ(got, c.want);
  }
}

TEST(FolderWalk, ExtensionPattern) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  };
  const Case cases[] = {
      {"a.xlsx", "xlsx", true}, {"A.XLSX", "xlsx", true}, {"a.xlsx", "XlSx", true},      {"a.xlsm", "xl*", true},
      {"a.xls", "xl?", true},   {"a.xlsx", "xl?", false}, {"a.xlsx.bak", "xlsx", false}, {"a.b.xlsx", "xlsx", true},
      {"xlsx", "xlsx", false},  {"README", "*", true},    {"a.csv", "*", true},          {"a.csv", ".csv", false},
      {"a.ods", "o*s", true},   {"a.odss", "o*s", true},  {"a.od", "o*s", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cli::matchesExtension(c.name, c.pattern), c.match) << c.name << " / " << c.pattern;
}

}  // namespace
