/*
 * Checks that splitDelimited breaks text into rows at line ends and each row into cells at every
 * whole separator, keeping each cell's text exactly as typed.
 */
#include "workbook/delimited_text.h"

#include <gtest/gtest.h>

namespace {

using Rows = wb::CellRows;
// Two bytes long, so a split must match both of them.
const std::string kSep = "\xc2\xb8";  // the results separator, UTF-8

TEST(DelimitedText, LinesIntoRowsSeparatorsIntoCells) {
  struct Case {
    const char* what;
    std::string text;
    Rows expected;
  };
  // Rows end at LF with any CR before it dropped, so "a\rb" + kSep + "c\nd" + kSep + "e\n" gives
  // two rows of two cells, the first cell still holding its CR.
  const Case cases[] = {
      {"the export's two rows",
       "Sheet1 - B7" + kSep + "Check this\r\nSheet2 - A1" + kSep + "Old\r\n",
       {{"Sheet1 - B7", "Check this"}, {"Sheet2 - A1", "Old"}}},
      {"empty text: no rows", "", {}},
      {"a separator inside the row text spreads over more columns",
       "/data/odd" + kSep + "name.xlsx - S - A1" + kSep + "note\r\n",
       {{"/data/odd", "name.xlsx - S - A1", "note"}}},
      {"last line without its end still counts", "a" + kSep + "b", {{"a", "b"}}},
      {"empty cells and empty lines stay", kSep + "\r\n\r\nx" + kSep + "\r\n", {{"", ""}, {""}, {"x", ""}}},
      {"cells stay text: numbers, dates, quotes and blanks as typed",
       "007" + kSep + "1/2/2024\r\n\"quoted\"" + kSep + " padded \r\n",
       {{"007", "1/2/2024"}, {"\"quoted\"", " padded "}}},
      {"a lone CR stays inside its cell", "a\rb" + kSep + "c\nd" + kSep + "e\n", {{"a\rb", "c"}, {"d", "e"}}},
      {"only the whole separator splits, not its lead byte", "\xc2\xa9" + kSep + "x\r\n", {{"\xc2\xa9", "x"}}},
  };
  // Each mismatch is reported with the case's description.
  for (const auto& c : cases) EXPECT_EQ(wb::splitDelimited(c.text, kSep), c.expected) << c.what;
}

}  // namespace
