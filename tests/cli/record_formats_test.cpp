// The record formats through the real tool: one record per comment whatever
// the names and texts hold, a text table that grows with its input, nothing
// from a workbook reaching a terminal as a control sequence, and a long
// text written in pieces exactly as it would be whole.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/workbook/fixture_builders.h"
#include "tool_run.h"

namespace {

using namespace clitest;

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
}

// A name or text of the fixtures holds "{LF}" and the like where the
// workbook stores a character reference ("&#10;"), as spreadsheet programs
// store such characters in their XML.
void putReferences(std::string& xml) {
  const std::pair<const char*, const char*> references[] = {
      {"{LF}", "&#10;"},  {"{CR}", "&#13;"},   {"{TAB}", "&#9;"},   {"{VT}", "&#11;"},
      {"{FF}", "&#12;"},  {"{NEL}", "&#133;"}, {"{LS}", "&#8232;"}, {"{PS}", "&#8233;"},
      {"{ESC}", "&#27;"}, {"{BEL}", "&#7;"},   {"{CSI}", "&#155;"}, {"{DEL}", "&#127;"},
  };
  for (const auto& [from, to] : references) replaceAll(xml, from, to);
}

std::string xlsxWithReferences(const fixture::Book& book) {
  auto entries = fixture::xlsxEntries(book);
  for (auto& [name, content] : entries) putReferences(content);
  return testzip::makeZip(entries);
}

std::string odsWithReferences(const fixture::Book& book) {
  std::string content = fixture::odsContent(book);
  putReferences(content);
  return fixture::odsPackage(content);
}

size_t count(const std::string& s, char c) { return static_cast<size_t>(std::count(s.begin(), s.end(), c)); }

// Sheet names and a folder name with every kind of line break and a tab:
// text and tsv keep one line per comment with its columns in place (each
// such character one blank, the text's own line feeds removed); csv and
// jsonl keep every character, quoted or escaped.
TEST(RecordFormats, LineBreaksAndTabsInNamesKeepOneRecordPerComment) {
  TempDir d;
  const fs::path folder = d.path() / "dir\nwith\ttab";
  const std::string sheet = "L{LF}B{CR}T{TAB}E";
  writeFile(folder / "b.xlsx",
            xlsxWithReferences(
                {{sheet, false, {{0, 0, "Ann", "o{TAB}t{CR}{LF}th{VT}v{FF}f"}, {1, 0, "Ann", "n{NEL}l{LS}p{PS}."}}},
                 {"Plain", false, {{0, 1, "Bob", "x"}}}}));
  writeFile(folder / "c.ods", odsWithReferences({{"N{LF}L{TAB}T", false, {{0, 0, "Cy", "ods"}}}}));
  const std::string b = (folder / "b.xlsx").string(), c = (folder / "c.ods").string();
  const std::string root = d.path().string();
  const std::string shownB = root + "/dir with tab/b.xlsx", shownC = root + "/dir with tab/c.ods";

  const std::vector<std::pair<std::string, std::string>> rows = {
      {shownB + " - L B T E - A1", "o tth v f"},
      {shownB + " - L B T E - A2", "n l p ."},
      {shownB + " - Plain - B1", "x"},
      {shownC + " - N L T - A1", "ods"},
  };
  std::string tsv;
  for (const auto& [location, text] : rows) tsv += location + "\t" + text + "\n";

  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    ToolRun r = runTool({"--format", "tsv", "--with-filename", "--jobs", jobs, b, c});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, tsv);

    // The text table: a header and one line per comment, two tabs each,
    // the text column starting at the same place on every line.
    r = runTool({"--with-filename", "--jobs", jobs, b, c});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> table;
    for (size_t at = 0, end; (end = r.out.find("\r\n", at)) != std::string::npos; at = end + 2)
      table.push_back(r.out.substr(at, end - at));
    ASSERT_EQ(table.size(), rows.size() + 1) << r.out;
    EXPECT_EQ(count(r.out, '\n'), rows.size() + 1);
    for (size_t k = 0; k < table.size(); ++k) {
      EXPECT_EQ(count(table[k], '\t'), 2u) << table[k];
      EXPECT_EQ(table[k].find('\t'), table[0].find('\t')) << table[k];
      if (k == 0) continue;
      const std::string& location = rows[k - 1].first;
      EXPECT_EQ(table[k],
                location + std::string(table[0].find('\t') - location.size(), ' ') + "\t" + rows[k - 1].second + "\t");
    }

    r = runTool({"--format", "jsonl", "--jobs", jobs, b, c});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string jb = "{\"file\":\"" + root + "/dir\\nwith\\ttab/b.xlsx\",\"sheet\":";
    EXPECT_EQ(r.out,
              jb + "\"L\\nB\\rT\\tE\",\"cell\":\"A1\",\"author\":\"Ann\",\"text\":\"o\\tt\\nth\\u000bv\\ff\"}\n" + jb +
                  "\"L\\nB\\rT\\tE\",\"cell\":\"A2\",\"author\":\"Ann\",\"text\":\"n\u0085l\u2028p\u2029.\"}\n" + jb +
                  "\"Plain\",\"cell\":\"B1\",\"author\":\"Bob\",\"text\":\"x\"}\n" + "{\"file\":\"" + root +
                  "/dir\\nwith\\ttab/c.ods\",\"sheet\":\"N\\nL\\tT\",\"cell\":\"A1\",\"author\":\"Cy\",\"text\":"
                  "\"ods\"}\n");

    r = runTool({"--format", "csv", "--jobs", jobs, b, c});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string cb = "\"" + b + "\",";
    EXPECT_EQ(r.out, "file,sheet,cell,author,text\r\n" + cb + "\"L\nB\rT\tE\",A1,Ann,\"o\tt\nth\vv\ff\"\r\n" + cb +
                         "\"L\nB\rT\tE\",A2,Ann,n\u0085l\u2028p\u2029.\r\n" + cb + "Plain,B1,Bob,x\r\n\"" + c +
                         "\",\"N\nL\tT\",A1,Cy,ods\r\n");
  }
}

// One long note among thousands of short ones: the text table is about as
// big as its text, not rows times the widest text; the location column is
// padded and aligned, the text column keeps its tab and gets no blanks.
TEST(RecordFormats, TextTableGrowsWithItsInput) {
  TempDir d;
  std::vector<fixture::Note> notes = {{0, 0, "Ann", std::string(32767, 'x')}};
  for (uint32_t row = 1; row <= 3000; ++row) notes.push_back({row, 0, "Ann", "y"});
  writeFile(d.path() / "long.xlsx", fixture::xlsx({{"Sheet1", false, notes}}));
  const ToolRun r = runTool({(d.path() / "long.xlsx").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // "Sheet1 - A3001" is the widest location, 14 units.
  const auto location = [](const std::string& cell) { return cell + std::string(14 - cell.size(), ' ') + "\t"; };
  std::string want = location("Cells") + " Value\t\r\n" + location("Sheet1 - A1") + std::string(32767, 'x') + "\t\r\n";
  for (int row = 2; row <= 3001; ++row) want += location("Sheet1 - A" + std::to_string(row)) + "y\t\r\n";
  ASSERT_EQ(r.out.size(), want.size());  // 112 KB; padding the text column made it 98 MB
  EXPECT_EQ(r.out, want);
}

// A workbook whose sheet name and text hold escape sequences (clear the
// screen, set the window's title, a C1 CSI, DEL): on a terminal text and
// tsv show them visibly; into a file they stay as they are.
TEST(RecordFormats, ControlCharactersReachNoTerminal) {
  TempDir d;
  const fs::path file = d.path() / "esc.xlsx";
  writeFile(
      file,
      xlsxWithReferences(
          {{"S{ESC}[2J", false, {{0, 0, "Ann", "t{ESC}]0;title{BEL}{CSI}2J{DEL}{TAB}end{ESC}]52;c;eA=={BEL}"}}}}));
  const std::string raw =
      "S\x1b[2J - A1\tt\x1b]0;title\x07\xC2\x9B"
      "2J\x7f end\x1b]52;c;eA==\x07";
  const std::string shown = "S\\x1b[2J - A1\tt\\x1b]0;title\\x07\\u009b2J\\x7f end\\x1b]52;c;eA==\\x07";
  struct Case {
    const char* format;
    std::string rawOut, shownRow;
  };
  const Case cases[] = {
      {"tsv", raw + "\n", shown},
      {"text", "Cells     \t Value\t\r\n" + raw + "\t\r\n", shown + "\t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const ToolRun toFile = runTool({"--format", c.format, file.string()});
    EXPECT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(toFile.out, c.rawOut);
    // Standard output on a pseudo-terminal, standard error not (it would
    // show the progress line's own sequences).
    // The terminal named as the output is one too.
    for (const std::string output : {"", " -o /dev/stdout", " -o /dev/tty"}) {
      SCOPED_TRACE(output);
      const std::string cmd = kTool + " --format " + c.format + output + " '" + file.string() + "' 2>/dev/null";
      const ToolRun tty = runCommand({"script", "-qefc", cmd, "/dev/null"});
      EXPECT_EQ(tty.status, 0) << tty.out;
      EXPECT_TRUE(contains(tty.out, c.shownRow)) << tty.out;
      for (const char* sent : {"\x1b", "\x07", "\x7f", "\xC2\x9B"}) EXPECT_FALSE(contains(tty.out, sent)) << tty.out;
    }
  }
}

// Every line on standard error shows a file or sheet name's control
// characters visibly, whether it goes to a terminal or into a log; the
// jsonl error record keeps the message exact.
TEST(RecordFormats, ErrorLinesShowControlCharactersVisibly) {
  TempDir d;
  const fs::path root = d.path();
  auto entries = fixture::xlsxEntries(
      {{"Plan", false, {{0, 0, "Ann", "first"}}}, {"D{ESC}]0;t{BEL}{LF}x", false, {{1, 1, "Ann", "lost"}}}});
  for (auto& [name, content] : entries) {
    if (name == "xl/comments2.xml") content = "<comments><commentList>";
    putReferences(content);
  }
  writeFile(root / "sheet.xlsx", testzip::makeZip(entries));
  writeFile(root / "bad\x1b[2J\n.xlsx", std::string("PK\x03\x04", 4) + "not a workbook");
  const std::string sheetBook = (root / "sheet.xlsx").string(), bad = (root / "bad\x1b[2J\n.xlsx").string(),
                    missing = (root / "gone\x1b]52;c;eA==\x07").string();

  const ToolRun r = runTool({"--format", "tsv", sheetBook, bad, missing});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Plan - A1\tfirst\n");
  const auto errors = lines(r.err);
  ASSERT_EQ(errors.size(), 3u) << r.err;
  EXPECT_TRUE(contains(errors[0], "sheet 'D\\x1b]0;t\\x07 x'")) << errors[0];
  EXPECT_TRUE(errors[1].starts_with("'" + root.string() + "/bad\\x1b[2J .xlsx' ")) << errors[1];
  EXPECT_TRUE(errors[2].starts_with("'" + root.string() + "/gone\\x1b]52;c;eA==\\x07' ")) << errors[2];
  for (const char* sent : {"\x1b", "\x07"}) EXPECT_FALSE(contains(r.err, sent)) << r.err;

  const ToolRun inline_ = runTool({"--format", "jsonl", "--errors-inline", sheetBook});
  EXPECT_TRUE(contains(inline_.out, "\"sheet\":\"D\\u001b]0;t\\u0007\\nx\",\"error\":\"damaged\"")) << inline_.out;
  EXPECT_TRUE(contains(inline_.out, "in sheet 'D\\u001b]0;t\\u0007\\nx'")) << inline_.out;
}

// A note of several megabytes is written in pieces: quotes, line breaks
// and two- to four-byte characters across every piece's end come out in
// each format as the whole text would.
TEST(RecordFormats, ALongTextIsWrittenExactlyInPieces) {
  TempDir d;
  std::string text, tsvText, jsonText, csvText;
  const std::string unit = "\"q\",\n\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\\\t";
  while (text.size() < (size_t{3} << 20) + 7) {
    text += unit;
    tsvText += "\"q\",\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\\ ";
    jsonText += "\\\"q\\\",\\n\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\\\\\\t";
    csvText += "\"\"q\"\",\n\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\\\t";
    // Shift the pieces' ends against the characters from unit to unit.
    text += "a";
    tsvText += "a";
    jsonText += "a";
    csvText += "a";
  }
  writeFile(d.path() / "long.xlsx", fixture::xlsx({{"S", false, {{0, 0, "Ann", text}}}}));
  const std::string file = (d.path() / "long.xlsx").string();
  struct Case {
    const char* format;
    std::string want;
  };
  const Case cases[] = {
      {"tsv", "S - A1\t" + tsvText + "\n"},
      {"text", "Cells \t Value\t\r\nS - A1\t" + tsvText + "\t\r\n"},
      {"jsonl", "{\"file\":\"" + file + "\",\"sheet\":\"S\",\"cell\":\"A1\",\"author\":\"Ann\",\"text\":\"" + jsonText +
                    "\"}\n"},
      {"csv", "file,sheet,cell,author,text\r\n" + file + ",S,A1,Ann,\"" + csvText + "\"\r\n"},
  };
  for (const auto& c : cases) {
    const ToolRun r = runTool({"--format", c.format, file});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == c.want) << c.format << ": " << r.out.size() << " bytes, want " << c.want.size();
  }
}

}  // namespace
