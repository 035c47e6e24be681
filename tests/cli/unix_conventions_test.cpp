// What scripts and pipelines expect of the tool: the workbooks of a folder
// by their extensions, csv that other programs read back exactly, file
// lists from find, failures inline in jsonl, a progress line that never
// mixes with the results, and threads the system refuses.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/workbook/fixture_builders.h"
#include "tool_run.h"

namespace {

using namespace clitest;

std::string book(const std::vector<fixture::Note>& notes, const std::string& sheet = "Sheet1") {
  return fixture::xlsx({{sheet, false, notes}});
}

TEST(UnixConventions, AFolderGivesTheWorkbooksOfTheReadersExtensions) {
  TempDir d;
  const fs::path root = d.path();
  const std::string b = book({{0, 0, "Ann", "hello"}});
  for (const char* f : {"a.xlsx", "b.XLSM", "c.ods", "d.xml", "photo.jpg", "notes.txt", "sub/e.xlsb"})
    writeFile(root / f, b);  // all the same bytes: only the name decides
  const std::string r = root.string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> rows;
    std::string note;
  };
  const Case cases[] = {
      // The photo is not tried, so it does not make the status 1. The
      // .xlsm, .ods and .xlsb files hold xlsx bytes, which the reader
      // reads whatever the name says.
      {{r}, 0, {r + "/a.xlsx", r + "/b.XLSM", r + "/c.ods", r + "/sub/e.xlsb"}, ""},
      {{"--extension", "xlsx", r}, 0, {r + "/a.xlsx"}, ""},
      {{"--extension", ".xlsx", r}, 0, {r + "/a.xlsx"}, ""},
      {{"--extension", "xlsx,xml", r}, 0, {r + "/a.xlsx", r + "/d.xml"}, ""},
      {{"--extension", "ods", "--extension=xlsb", r}, 0, {r + "/c.ods", r + "/sub/e.xlsb"}, ""},
      {{"--extension", "xlsx", "--extension", "doc", r}, 0, {r + "/a.xlsx"}, "matches '*.doc'"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--format", "tsv", "--with-filename"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    std::vector<std::string> files;
    for (const auto& l : lines(run.out)) files.push_back(l.substr(0, l.find(" - Sheet1")));
    EXPECT_EQ(files, c.rows) << run.err;
    if (c.note.empty()) EXPECT_EQ(run.err, "");
    else EXPECT_TRUE(contains(run.err, "note-gleaner-cli: no file under '" + r + "' " + c.note)) << run.err;
  }
}

// Python's csv module reads the records back; the test compares what it
// read with the texts as stored.
TEST(UnixConventions, CsvReadsBackExactlyWithPythonsCsvModule) {
  TempDir d;
  const std::vector<fixture::Note> notes = {
      {0, 0, "Ann, the \"boss\"", "plain"},
      {1, 0, "Bob", "two\nlines, a comma"},
      {2, 1, "Bob", "tab\tand \"quotes\"\n\nend"},
      {3, 2, "", "caf\xC3\xA9 \xE2\x82\xAC"},
  };
  writeFile(d.path() / "x, y.xlsx", book(notes, "Cost, \"Q1\""));
  const ToolRun run = runTool({"--format", "csv", (d.path() / "x, y.xlsx").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  writeFile(d.path() / "out.csv", run.out);
  const std::string script =
      "import csv,sys\n"
      "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8')))\n"
      "for r in rows: sys.stdout.write('\\x1e'.join(r)+'\\x1d')\n";
  const ToolRun py = runCommand({"python3", "-c", script, (d.path() / "out.csv").string()});
  ASSERT_EQ(py.status, 0) << py.err;
  std::string expected =
      "file\x1esheet\x1e"
      "cell\x1e"
      "author\x1etext\x1d";
  const char* cells[] = {"A1", "A2", "B3", "C4"};
  for (size_t i = 0; i < notes.size(); ++i)
    expected += (d.path() / "x, y.xlsx").string() +
                "\x1e"
                "Cost, \"Q1\"\x1e" +
                cells[i] + "\x1e" + notes[i].author + "\x1e" + notes[i].text + "\x1d";
  EXPECT_EQ(py.out, expected);
  EXPECT_TRUE(run.out.starts_with("file,sheet,cell,author,text\r\n"));
}

// A comment of megabytes is written in pieces, never split inside a
// character: the line is the same as if it had been written whole.
TEST(UnixConventions, LongCommentIsWrittenWhole) {
  TempDir d;
  std::string text;
  while (text.size() < (size_t{7} << 19)) text += "\xE2\x82\xAC\xC3\xA9\nx";  // a cut at 1 MiB falls inside the é
  writeFile(d.path() / "long.xlsx", book({{0, 0, "Ann", text}}));
  const ToolRun r = runTool({"--format", "tsv", (d.path() / "long.xlsx").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string want = text;
  std::erase(want, '\n');
  EXPECT_TRUE(r.out == "Sheet1 - A1\t" + want + "\n") << r.out.size() << " bytes";
}

// Rows are made on the threads that read the sheets, but in tsv such a
// comment is written from the comments, in pieces, later: its sheet's
// rows still come between those of the sheets around it, in tsv as in
// csv (which makes them ahead like any other).
TEST(UnixConventions, ALongCommentKeepsItsSheetsPlace) {
  TempDir d;
  const std::string text(size_t{3} << 19, 'x');
  writeFile(d.path() / "three.xlsx", fixture::xlsx({{"Before", false, {{0, 0, "Ann", "first"}}},
                                                    {"Long", false, {{1, 1, "Bob", text}}},
                                                    {"After", false, {{2, 2, "Cy", "last"}}}}));
  const std::string path = (d.path() / "three.xlsx").string();
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    ToolRun r = runTool({"--format", "tsv", "--jobs", jobs, path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == "Before - A1\tfirst\nLong - B2\t" + text + "\nAfter - C3\tlast\n") << r.out.size();
    r = runTool({"--format", "csv", "--jobs", jobs, path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == "file,sheet,cell,author,text\r\n" + path + ",Before,A1,Ann,first\r\n" + path +
                             ",Long,B2,Bob," + text + "\r\n" + path + ",After,C3,Cy,last\r\n")
        << r.out.size();
  }
}

TEST(UnixConventions, FilesFromAListWithNewlinesOrNuls) {
  TempDir d;
  const fs::path root = d.path();
  writeFile(root / "a.xlsx", book({{0, 0, "Ann", "from a"}}));
  writeFile(root / "line\nbreak.xlsx", book({{0, 0, "Ann", "from the odd name"}}));
  writeFile(root / "dir" / "c.xlsx", book({{0, 0, "Ann", "from c"}}));
  const std::string a = (root / "a.xlsx").string(), odd = (root / "line\nbreak.xlsx").string(),
                    dir = (root / "dir").string();
  // NUL-separated, as find -print0 writes it, from standard input: the
  // name with a line break inside stays one name; a folder walks.
  ToolRun r = runTool({"--format", "tsv", "--files-from", "-", "-0"},
                      odd + std::string(1, '\0') + a + std::string(1, '\0') + dir + std::string(1, '\0'));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Sheet1 - A1\tfrom the odd name\nSheet1 - A1\tfrom a\nSheet1 - A1\tfrom c\n");
  // Newline-separated from a file, after the PATHs of the command line.
  writeFile(root / "list.txt", dir + "\n\n" + a + "\n");
  r = runTool({"--format", "tsv", "--files-from", (root / "list.txt").string(), a});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Sheet1 - A1\tfrom a\nSheet1 - A1\tfrom c\nSheet1 - A1\tfrom a\n");
  // A list that cannot be read is a usage error.
  r = runTool({"--files-from", (root / "missing.txt").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(contains(r.err, "cannot read the list")) << r.err;
}

TEST(UnixConventions, JsonlCarriesFailuresInlineWhenAsked) {
  TempDir d;
  const fs::path root = d.path();
  writeFile(root / "good.xlsx", book({{0, 0, "Ann", "fine"}}));
  writeFile(root / "bad.xlsx", std::string("\x00\x01 not a workbook", 18));
  const std::string badName = "caf\xE9.xlsx";  // Latin-1, not UTF-8
  writeFile(root / badName, book({{0, 0, "Ann", "odd name"}}));
  const std::string good = (root / "good.xlsx").string(), bad = (root / "bad.xlsx").string(),
                    odd = (root / badName).string(), gone = (root / "gone.xlsx").string();
  const ToolRun r = runTool({"--format", "jsonl", "--errors-inline", good, bad, gone, odd});
  EXPECT_EQ(r.status, 1);
  const auto got = lines(r.out);
  ASSERT_EQ(got.size(), 4u) << r.out;
  EXPECT_TRUE(got[0].starts_with("{\"file\":\"" + good + "\",\"sheet\":\"Sheet1\"")) << got[0];
  EXPECT_TRUE(got[1].starts_with("{\"file\":\"" + bad + "\",\"error\":\"not-a-workbook\",\"message\":\"")) << got[1];
  EXPECT_TRUE(got[2].starts_with("{\"file\":\"" + gone + "\",\"error\":\"io\",\"message\":\"")) << got[2];
  // The name shows U+FFFD for the byte that is not UTF-8, and its bytes in
  // hex lead back to the file.
  std::string hex;
  for (const char c : odd) {
    char h[3];
    std::snprintf(h, sizeof h, "%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
    hex += h;
  }
  EXPECT_TRUE(got[3].starts_with("{\"file\":\"" + (root / "caf\xEF\xBF\xBD.xlsx").string() + "\",\"file_hex\":\"" +
                                 hex + "\",\"sheet\""))
      << got[3];
  // Without the option the failures stay on standard error only.
  const ToolRun plain = runTool({"--format", "jsonl", good, bad});
  EXPECT_EQ(lines(plain.out).size(), 1u);
  EXPECT_EQ(lines(plain.err).size(), 1u);
}

// A workbook whose second sheet's comments part is broken: the other sheets
// are written, one line on standard error names the file, the sheet and the
// part, the status is 1, and with --errors-inline the sheet is a record
// after its workbook's rows, like a file that cannot be read.
TEST(UnixConventions, ADamagedSheetCostsOnlyThatSheet) {
  TempDir d;
  const fs::path root = d.path();
  auto entries = fixture::xlsxEntries({{"Plan", false, {{0, 0, "Ann", "first"}}},
                                       {"Data", false, {{1, 1, "Ann", "lost"}}},
                                       {"Last", false, {{2, 2, "Bob", "after"}}}});
  for (auto& [name, content] : entries)
    if (name == "xl/comments2.xml") content = "<comments><commentList>";
  writeFile(root / "two.xlsx", testzip::makeZip(entries));
  writeFile(root / "good.xlsx", book({{0, 0, "Ann", "fine"}}));
  const std::string two = (root / "two.xlsx").string(), good = (root / "good.xlsx").string();
  // The file is named once, by the path as given, on standard error; the
  // inline record has the path in its own field and the reader's sentence.
  const std::string message =
      "'" + two + "' is damaged in sheet 'Data': the part 'xl/comments2.xml' is not well-formed XML";
  const std::string recorded =
      "'two.xlsx' is damaged in sheet 'Data': the part 'xl/comments2.xml' is not well-formed XML";

  ToolRun r = runTool({"--format", "tsv", two, good});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Plan - A1\tfirst\nLast - C3\tafter\nSheet1 - A1\tfine\n");
  EXPECT_EQ(r.err, message + "\n");
  // Alone, the workbook's sheets are read on the threads there are: the
  // damaged part sends the read back to one thread, whose sheets replace
  // those already handed over, each written once.
  for (const char* jobs : {"1", "2", "3"}) {
    r = runTool({"--format", "tsv", "--jobs", jobs, two});
    EXPECT_EQ(r.status, 1) << jobs;
    EXPECT_EQ(r.out, "Plan - A1\tfirst\nLast - C3\tafter\n") << jobs;
    EXPECT_EQ(r.err, message + "\n") << jobs;
  }

  r = runTool({"--format", "jsonl", "--errors-inline", two, good});
  EXPECT_EQ(r.status, 1);
  const auto got = lines(r.out);
  ASSERT_EQ(got.size(), 4u) << r.out;
  EXPECT_TRUE(got[0].starts_with("{\"file\":\"" + two + "\",\"sheet\":\"Plan\",\"cell\":\"A1\"")) << got[0];
  EXPECT_TRUE(got[1].starts_with("{\"file\":\"" + two + "\",\"sheet\":\"Last\",\"cell\":\"C3\"")) << got[1];
  EXPECT_EQ(got[2],
            "{\"file\":\"" + two + "\",\"sheet\":\"Data\",\"error\":\"damaged\",\"message\":\"" + recorded + "\"}");
  EXPECT_TRUE(got[3].starts_with("{\"file\":\"" + good + "\",\"sheet\":\"Sheet1\"")) << got[3];
  EXPECT_EQ(r.err, message + "\n");
}

// A text file named as a workbook (a large-file pointer a clone left) is
// no workbook: status 1 and one line naming it. Text named as text is a
// sheet without comments. A path ending in '/' is named as it was given.
TEST(UnixConventions, TextNamedAsAWorkbookFailsAndEveryFileIsNamedAsGiven) {
  TempDir d;
  const fs::path root = d.path();
  const std::string pointer = "version https://git-lfs.github.com/spec/v1\noid sha256:0123abcd\nsize 9\n";
  writeFile(root / "lfs.xlsx", pointer);
  writeFile(root / "notes.csv", pointer);
  const std::string lfs = (root / "lfs.xlsx").string(), csv = (root / "notes.csv").string();

  ToolRun r = runTool({"--format", "tsv", lfs});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(
      r.err,
      "'" + lfs + "' is not a workbook this program can read: its name ends in '.xlsx', but it holds plain text\n");

  r = runTool({"--format", "tsv", csv});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  r = runTool({"--format", "tsv", csv + "/"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("'" + csv + "/' could not be read: ")) << r.err;
  EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
}

// The tool on a pseudo-terminal (through script(1)), standard output and
// error both on it: the progress line is there, and no result line shares
// a screen line with it. With standard error not a terminal there is none.
TEST(UnixConventions, ProgressLineOnlyOnATerminalAndNeverOnAResultLine) {
  TempDir d;
  const fs::path root = d.path();
  for (int i = 0; i < 30; ++i)
    writeFile(root / ("b" + std::to_string(100 + i) + ".xlsx"), book({{0, 0, "Ann", "row of " + std::to_string(i)}}));
  writeFile(root / "zz.xlsx", "broken");
  const std::string cmd = kTool + " --format tsv --jobs 2 '" + root.string() + "'";
  const ToolRun tty = runCommand({"script", "-qefc", cmd, "/dev/null"});
  ASSERT_TRUE(contains(tty.out, "files read")) << tty.out;
  // What the screen shows on each line: the text after the last carriage
  // return, without the erase-line sequences.
  int rows = 0;
  std::string line;
  std::istringstream in(tty.out);
  while (std::getline(in, line)) {
    const size_t cr = line.find_last_of('\r', line.size() >= 2 ? line.size() - 2 : 0);
    std::string shown = cr == std::string::npos ? line : line.substr(cr + 1);
    for (size_t k; (k = shown.find("\033[K")) != std::string::npos;) shown.erase(k, 3);
    if (contains(shown, "Sheet1 - A1")) {
      ++rows;
      EXPECT_FALSE(contains(shown, "files read")) << shown;
      EXPECT_TRUE(shown.starts_with("Sheet1 - A1")) << shown;
    }
    if (contains(shown, "zz.xlsx")) {
      EXPECT_FALSE(contains(shown, "files read")) << shown;
    }
  }
  EXPECT_EQ(rows, 30);
  const ToolRun piped = runTool({"--format", "tsv", root.string()});
  EXPECT_FALSE(contains(piped.err, "files read"));
}

TEST(UnixConventions, ThreadsTheSystemRefusesDoNotEndTheRun) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as a user whose process count is capped";
  TempDir d;
  fs::permissions(d.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  // In the sanitizer build the leak check at exit needs a thread of its
  // own, which the capped process count refuses as well; it is off here.
  std::vector<std::string> args{"env",
                                "ASAN_OPTIONS=detect_leaks=0",
                                "prlimit",
                                "--nproc=1",
                                "setpriv",
                                "--reuid=nobody",
                                "--regid=nogroup",
                                "--clear-groups",
                                kTool,
                                "--format",
                                "tsv",
                                "--jobs",
                                "4"};
  std::string expected;
  for (int i = 0; i < 6; ++i) {
    const fs::path p = d.path() / ("b" + std::to_string(i) + ".xlsx");
    writeFile(p, book({{0, 0, "Ann", "text " + std::to_string(i)}}));
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    args.push_back(p.string());
    expected += "Sheet1 - A1\ttext " + std::to_string(i) + "\n";
  }
  const ToolRun r = runCommand(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);
}

// Options as every GNU tool takes them: attached and bundled short options,
// "--name=value", unambiguous prefixes of long names, options after PATHs,
// "--" before a PATH that starts with "-". Usage errors exit with 2 and
// say what is wrong.
TEST(UnixConventions, OptionsInEveryFormGetoptTakes) {
  TempDir d;
  const fs::path root = d.path();
  writeFile(root / "a.xlsx", book({{0, 0, "Ann", "from a"}}));
  writeFile(root / "-dash.xlsx", book({{0, 0, "Ann", "from dash"}}));
  writeFile(root / "list", (root / "a.xlsx").string() + std::string(1, '\0'));
  const std::string a = (root / "a.xlsx").string(), list = (root / "list").string();
  const std::string tsv = "Sheet1 - A1\tfrom a\n";
  const std::string csv = "file,sheet,cell,author,text\r\n" + a + ",Sheet1,A1,Ann,from a\r\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // or, for a usage error, what standard error says
  };
  const Case cases[] = {
      {{"-j2", "--format", "tsv", a}, 0, tsv},
      {{"-0j2", "--files-from", list, "--format=tsv"}, 0, tsv},
      {{"-0j", "2", "--files-from=" + list, "--format=tsv"}, 0, tsv},
      {{"--form", "csv", a}, 0, csv},
      {{"--fo=csv", "--jobs=1", a}, 0, csv},
      {{"--jo", "1", "--with-f", "--format", "tsv", a}, 0, a + " - " + tsv},
      {{a, "--format", "tsv"}, 0, tsv},
      {{"--format", "tsv", "--", (root / "-dash.xlsx").string()}, 0, "Sheet1 - A1\tfrom dash\n"},
      {{"-o" + (root / "file").string(), "--output", "-", "--format", "tsv", a}, 0, tsv},
      {{"-x", a}, 2, "note-gleaner-cli: unknown option '-x'\n"},
      {{"-0x", a}, 2, "note-gleaner-cli: unknown option '-x'\n"},
      {{"--bogus=1", a}, 2, "note-gleaner-cli: unknown option '--bogus'\n"},
      {{"--e", a}, 2, "note-gleaner-cli: option '--e' is ambiguous (--extension, --errors-inline)\n"},
      {{"--with-filename=yes", a}, 2, "note-gleaner-cli: option '--with-filename' takes no value\n"},
      {{"--he=1", a}, 2, "note-gleaner-cli: option '--help' takes no value\n"},
      {{a, "-j"}, 2, "note-gleaner-cli: option '-j' needs a value\n"},
      {{a, "--form"}, 2, "note-gleaner-cli: option '--format' needs a value\n"},
      {{"-j", "0", a}, 2, "note-gleaner-cli: '--jobs' needs a whole number from 1 to 256, not '0'\n"},
      {{"-o", "", a}, 2, "note-gleaner-cli: option '--output' needs a file name\n"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& arg : c.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    const ToolRun r = runTool(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_TRUE(r.err.starts_with(c.out)) << r.err;
      EXPECT_TRUE(contains(r.err, "\nUsage: note-gleaner-cli ")) << r.err;
      EXPECT_EQ(r.out, "");
    }
  }
  // The attached "-o.../file" above gave way to the later "--output -".
  EXPECT_FALSE(fs::exists(root / "file"));
}

// "-" is one workbook read from standard input, its format found from its
// content, named "-" in the output; in its place among the other PATHs. It
// can be read only once, and not while the list comes from it.
TEST(UnixConventions, ADashReadsOneWorkbookFromStandardInput) {
  TempDir d;
  const fs::path root = d.path();
  const std::string xlsx = book({{0, 0, "Ann", "from stdin"}}, "In");
  writeFile(root / "a.xlsx", book({{0, 0, "Ann", "from a"}}));
  writeFile(root / "list", "-\n" + (root / "a.xlsx").string() + "\n");
  const std::string a = (root / "a.xlsx").string();
  const std::string oneLine =
      "{\"file\":\"-\",\"sheet\":\"In\",\"cell\":\"A1\",\"author\":\"Ann\",\"text\":\"from stdin\"}\n";
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out;
    std::string err;  // what standard error starts with
  };
  const Case cases[] = {
      {{"--format", "jsonl", "-"}, xlsx, 0, oneLine, ""},
      {{"--format", "tsv", "--with-filename", a, "-", "--jobs", "2"},
       xlsx,
       0,
       a + " - Sheet1 - A1\tfrom a\n- - In - A1\tfrom stdin\n",
       ""},
      {{"--format", "jsonl", "--files-from", (root / "list").string()},
       xlsx,
       0,
       oneLine + "{\"file\":\"" + a +
           "\",\"sheet\":\"Sheet1\",\"cell\":\"A1\",\"author\":\"Ann\",\"text\":\"from a\"}\n",
       ""},
      {{"--format", "jsonl", "--errors-inline", "-"},
       std::string("\x00\x01 not a workbook", 18),
       1,
       "{\"file\":\"-\",\"error\":\"not-a-workbook\",\"message\":\"'-' is not a workbook this program can read\"}\n",
       "'-' is not a workbook this program can read\n"},
      {{"-", a, "-"}, xlsx, 2, "", "note-gleaner-cli: standard input ('-') can be read only once\n"},
      {{"--files-from", "-", "-"},
       xlsx,
       2,
       "",
       "note-gleaner-cli: standard input cannot be both the '--files-from' list and the workbook '-'\n"},
      {{"--files-from", "-"},
       "-\n",
       2,
       "",
       "note-gleaner-cli: standard input cannot be both the '--files-from' list and the workbook '-'\n"},
      {{"--files-from", (root / "list").string(), "-"},
       xlsx,
       2,
       "",
       "note-gleaner-cli: standard input ('-') can be read only once\n"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& arg : c.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    const ToolRun r = runTool(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    }
  }

  // A workbook larger than a pipe's bytes are gathered in at a time (the
  // zip stored, not packed, to be that large) reads the same through a
  // pipe, redirected from its file, and by its name.
  const std::string longText(size_t{9} << 20, 'x');
  writeFile(root / "big.xlsx",
            testzip::makeZip(fixture::xlsxEntries({{"Big", false, {{0, 0, "Ann", longText}}}}), true));
  const std::string big = (root / "big.xlsx").string();
  const ToolRun byName = runTool({"--format", "tsv", big});
  ASSERT_EQ(byName.status, 0) << byName.err;
  EXPECT_EQ(byName.out, "Big - A1\t" + longText + "\n");
  for (const char* how : {"cat \"$2\" | \"$1\" --format tsv -", "\"$1\" --format tsv - < \"$2\""}) {
    SCOPED_TRACE(how);
    const ToolRun r = runCommand({"sh", "-c", how, "sh", kTool, big});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == byName.out) << r.out.size();
  }

  // More than the reader takes into memory is refused without being read:
  // a file redirected in says its size (a sparse one costs no disk).
  const fs::path huge = root / "huge";
  writeFile(huge, "PK\x03\x04");
  fs::resize_file(huge, (std::uintmax_t{1} << 30) + 1);
  const ToolRun r = runCommand({"sh", "-c", "exec \"$1\" --format tsv - < \"$2\"", "sh", kTool, huge.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "'-' is too large to read: it is larger than 1 GiB\n");
}

// The man page and the bash completion know every option --help lists,
// and the man page every exit status.
TEST(UnixConventions, ManPageAndCompletionCoverEveryOption) {
  const ToolRun help = runTool({"--help"});
  ASSERT_EQ(help.status, 0);
  const std::string man = readFile(fs::path(QNG_SOURCE_DIR) / "docs/man/note-gleaner-cli.1");
  const std::string completion = readFile(fs::path(QNG_SOURCE_DIR) / "packaging/bash-completion/note-gleaner-cli");
  ASSERT_FALSE(man.empty());
  ASSERT_FALSE(completion.empty());
  // The man page escapes "-" as "\-".
  std::string plainMan;
  for (size_t i = 0; i < man.size(); ++i)
    if (!(man[i] == '\\' && i + 1 < man.size() && man[i + 1] == '-')) plainMan += man[i];
  size_t options = 0;
  for (size_t at = 0; (at = help.out.find("--", at)) != std::string::npos;) {
    size_t end = at + 2;
    while (end < help.out.size() && (std::isalnum(static_cast<unsigned char>(help.out[end])) || help.out[end] == '-'))
      ++end;
    const std::string option = help.out.substr(at, end - at);
    at = end;
    if (option.size() <= 2) continue;
    ++options;
    EXPECT_NE(plainMan.find(option), std::string::npos) << option << " is not in the man page";
    EXPECT_NE(completion.find(option), std::string::npos) << option << " is not completed";
  }
  EXPECT_GE(options, 10u);
  for (const char* status : {".B 0\n", ".B 1\n", ".B 2\n", ".B 3\n"}) EXPECT_NE(man.find(status), std::string::npos);
}

}  // namespace
