// Runs note-gleaner-cli as a user or a script would and checks its output
// bytes, its standard error and its exit status.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tool_run.h"

namespace {

using namespace clitest;

// --- The reference answers of the corpus -------------------------------

struct RefComment {
  std::string sheet, cell, text;
};

std::string unescapeRef(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
  }
  return out;
}

std::vector<RefComment> reference(const std::string& file) {
  std::vector<RefComment> v;
  for (const auto& line : lines(readFile(kCorpus / "expected" / (file + ".tsv")))) {
    const auto t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    v.push_back({unescapeRef(line.substr(0, t1)), line.substr(t1 + 1, t2 - t1 - 1), unescapeRef(line.substr(t2 + 1))});
  }
  return v;
}

std::string noLineFeeds(std::string s) {
  std::erase(s, '\n');
  return s;
}

size_t utf16Units(const std::string& s) {
  size_t n = 0;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    n += static_cast<size_t>(((c & 0xC0) != 0x80) + (c >= 0xF0));
  }
  return n;
}

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += std::string("\\") + c;
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out + "\"";
}

// Two corpus files whose comments each sit in one column or alone on their
// sheet, so the reference's order is also the file's order: Cyrillic sheet
// names and texts (two bytes, one UTF-16 unit each), a text ending in a line
// feed, an empty text, several sheets, a text over two lines.
const std::vector<std::string> kKnownFiles = {"poi__ExcelWithAttachments.xlsm", "xlrd__test_comments_excel.xlsx"};

class CorpusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(kCorpus / "files")) GTEST_SKIP() << "the corpus of real workbooks is not at " << kCorpus;
  }
  static std::string file(const std::string& name) { return (kCorpus / "files" / name).string(); }
};

TEST_F(CorpusTest, EachFormatWritesTheReferenceComments) {
  std::vector<std::string> paths;
  std::vector<std::pair<std::string, RefComment>> all;  // path, comment
  for (const auto& f : kKnownFiles) {
    paths.push_back(file(f));
    for (auto& c : reference(f)) all.emplace_back(file(f), c);
  }
  for (const bool withFileName : {false, true}) {
    SCOPED_TRACE(withFileName ? "with file name" : "without file name");
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& [path, c] : all)
      rows.emplace_back((withFileName ? path + " - " : "") + c.sheet + " - " + c.cell, noLineFeeds(c.text));

    std::string tsv;
    size_t w0 = 5;
    for (const auto& [loc, text] : rows) {
      tsv += loc + "\t" + text + "\n";
      w0 = std::max(w0, utf16Units(loc));
    }
    // The location column is padded to its widest cell; the text column,
    // the last, keeps its tab but gets no blanks.
    const auto cell = [](const std::string& s, size_t w) { return s + std::string(w - utf16Units(s), ' ') + "\t"; };
    std::string text = cell("Cells", w0) + " Value\t\r\n";
    for (const auto& [loc, t] : rows) text += cell(loc, w0) + t + "\t\r\n";

    std::vector<std::string> args = {"--jobs", "1"};
    if (withFileName) args.push_back("--with-filename");
    args.insert(args.end(), paths.begin(), paths.end());

    auto withFormat = [&](const std::string& f) {
      auto a = args;
      a.insert(a.begin(), {"--format", f});
      return runTool(a);
    };
    const ToolRun textRun = runTool(args);  // text is the default
    EXPECT_EQ(textRun.status, 0) << textRun.err;
    EXPECT_EQ(textRun.out, text);
    const ToolRun tsvRun = withFormat("tsv");
    EXPECT_EQ(tsvRun.status, 0) << tsvRun.err;
    EXPECT_EQ(tsvRun.out, tsv);
  }

  // jsonl: the path as given whatever --with-filename says, the sheet name
  // and text exactly as stored; the author is not in the reference.
  const ToolRun jsonl = runTool({"--format", "jsonl", paths[0], paths[1]});
  EXPECT_EQ(jsonl.status, 0) << jsonl.err;
  const auto got = lines(jsonl.out);
  ASSERT_EQ(got.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    const auto& [path, c] = all[i];
    const std::string head = "{\"file\":" + jsonString(path) + ",\"sheet\":" + jsonString(c.sheet) + ",\"cell\":\"" +
                             c.cell + "\",\"author\":\"";
    const std::string tail = "\",\"text\":" + jsonString(c.text) + "}";
    EXPECT_TRUE(got[i].starts_with(head) && got[i].ends_with(tail)) << got[i] << "\nexpected " << head << "..." << tail;
  }
}

TEST_F(CorpusTest, AFailingFileIsReportedAndTheOthersStillWritten) {
  TempDir dir;
  const std::string missing = (dir.path() / "gone.xlsx").string();
  const std::string garbage = (dir.path() / "garbage.xlsx").string();
  writeFile(garbage, std::string("\x01\x02\x00\x03 not a workbook", 20));
  const ToolRun good = runTool({"--format", "tsv", file(kKnownFiles[0]), file(kKnownFiles[1])});
  const ToolRun r = runTool({"--format", "tsv", file(kKnownFiles[0]), missing, garbage, file(kKnownFiles[1])});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, good.out);
  const auto err = lines(r.err);
  ASSERT_EQ(err.size(), 2u) << r.err;
  // Each line names its file once, as it was given.
  EXPECT_EQ(err[0], "'" + missing + "' could not be read: the file does not exist");
  EXPECT_EQ(err[1], "'" + garbage + "' is not a workbook this program can read");
}

TEST_F(CorpusTest, OutputIsTheSameWithOneThreadOrMore) {
  // The whole corpus: files of every size, failures among them.
  const std::string folder = (kCorpus / "files").string();
  for (const char* format : {"tsv", "text", "jsonl"}) {
    const ToolRun one = runTool({"--format", format, "--jobs", "1", "--with-filename", folder});
    EXPECT_FALSE(one.out.empty()) << format;
    for (const char* jobs : {"2", "4"}) {
      const ToolRun more = runTool({"--format", format, "--jobs", jobs, "--with-filename", folder});
      EXPECT_EQ(one.status, more.status) << format << ", " << jobs << " jobs";
      EXPECT_EQ(one.out, more.out) << format << ", " << jobs << " jobs";
      EXPECT_EQ(one.err, more.err) << format << ", " << jobs << " jobs";
    }
  }
}

// --- Folders, options and errors (fixtures of our own) ------------------

// Files with a NUL byte are no workbook, so the tool names each file it
// tried on standard error, in the order it took them.
std::vector<std::string> triedFiles(const ToolRun& r) {
  std::vector<std::string> v;
  for (const auto& l : lines(r.err))
    if (l.starts_with("'")) v.push_back(l.substr(1, l.find("' ", 1) - 1));  // the file, named once
  return v;
}

TEST(FolderWalk, LevelByLevelInCaseBlindOrderWithoutTildeOrHiddenFiles) {
  TempDir d;
  const auto& root = d.path();
  const std::string junk("\x00junk", 5);
  for (const char* f : {"b.xlsx", "a.XLSX", "~$a.xlsx", ".hidden.xlsx", "c.ods", "sub/z.xlsx", "sub/~tmp.xlsx",
                        "sub/deeper/y.xlsx", "sub2/x.xlsx", "a_sub/w.xlsx", "~old/v.xlsx", "B_sub/u.xlsx"})
    writeFile(root / f, junk);
  writeFile(root / "notes.csv", "a,b\n");  // read, but no comments and no error
  const std::string r = root.string();

  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> tried;
  };
  const Case cases[] = {
      {{r},
       {r + "/a.XLSX", r + "/b.xlsx", r + "/c.ods", r + "/a_sub/w.xlsx", r + "/B_sub/u.xlsx", r + "/sub/z.xlsx",
        r + "/sub2/x.xlsx", r + "/~old/v.xlsx", r + "/sub/deeper/y.xlsx"}},
      {{"--extension", "xlsx", r},
       {r + "/a.XLSX", r + "/b.xlsx", r + "/a_sub/w.xlsx", r + "/B_sub/u.xlsx", r + "/sub/z.xlsx", r + "/sub2/x.xlsx",
        r + "/~old/v.xlsx", r + "/sub/deeper/y.xlsx"}},
      {{"--extension", "o?s", r + "/"}, {r + "/c.ods"}},
      {{"--extension", "csv", r}, {}},
      // A file named directly is read whatever its name, in command-line order.
      {{"--extension", "ods", r + "/~$a.xlsx", r + "/sub2"}, {r + "/~$a.xlsx"}},
  };
  for (const auto& c : cases) {
    const ToolRun run = runTool(c.args);
    EXPECT_EQ(triedFiles(run), c.tried) << run.err;
    EXPECT_EQ(run.status, c.tried.empty() ? 0 : 1);
    EXPECT_EQ(run.out, "Cells\t Value\t\r\n");
  }
}

TEST(Usage, BadCommandLinesExitWithTwoAndAHint) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--bogus", "x.xlsx"},
      {"--format", "xml", "x.xlsx"},
      {"--extension", ",", "x.xlsx"},
      {"--errors-inline", "x.xlsx"},
      {"--format"},
      {"--jobs", "0", "x.xlsx"},
      {"--jobs", "two", "x.xlsx"},
      {"--jobs=-1", "x.xlsx"},
      {"--with-filename=yes", "x.xlsx"},
      {"--format", "tsv"},
  };
  for (const auto& args : cases) {
    const ToolRun r = runTool(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(r.out.empty());
    const auto err = lines(r.err);
    ASSERT_EQ(err.size(), 2u) << r.err;
    EXPECT_TRUE(err[0].starts_with("note-gleaner-cli: ")) << err[0];
    EXPECT_TRUE(err[1].starts_with("Usage: note-gleaner-cli ")) << err[1];
  }
}

TEST(Usage, HelpAndVersion) {
  const ToolRun help = runTool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("tsv: one line per comment, location TAB text, LF line"), std::string::npos);
  const ToolRun version = runTool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("note-gleaner-cli ") + QNG_VERSION + "\n");
}

TEST(Output, FileAppearsWholeOrNotAtAll) {
  TempDir d;
  const fs::path target = d.path() / "result.txt";
  writeFile(target, "old content");
  writeFile(d.path() / "in" / "data.csv", "a,b\n");
  const std::string missing = (d.path() / "in" / "gone.xlsx").string();

  // Some input failing still writes the others and replaces the old file.
  ToolRun r = runTool({"--output", target.string(), (d.path() / "in").string(), missing});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(readFile(target), "Cells\t Value\t\r\n");
  // No temporary file is left beside it.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(d.path())) ++entries;
  EXPECT_EQ(entries, 2u);  // result.txt and in/

  // Written into the very folder that is walked, neither the file nor its
  // temporary stand-in is taken for an input.
  r = runTool({"--output", (d.path() / "in" / "result.txt").string(), (d.path() / "in").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(d.path() / "in" / "result.txt"), "Cells\t Value\t\r\n");

  // An output that cannot be created fails at once, before reading.
  r = runTool({"--output", (d.path() / "no" / "such" / "folder.txt").string(), missing});
  EXPECT_EQ(r.status, 3);
  const auto err = lines(r.err);
  ASSERT_EQ(err.size(), 1u) << r.err;
  EXPECT_TRUE(err[0].starts_with("note-gleaner-cli: cannot create ")) << err[0];
  r = runTool({"--output", d.path().string(), missing});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
}

}  // namespace
