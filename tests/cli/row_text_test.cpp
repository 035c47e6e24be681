// The formatting rules that the corpus files cannot reach: invalid UTF-8,
// control characters, characters outside the BMP, and the extension pattern.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "cli/folder_walk.h"
#include "cli/row_sink.h"
#include "rules/aligned_table.h"
#include "rules/row_text.h"
#include "rules/visible_text.h"
#include "workbook/text.h"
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

// appendValidUtf8 done the plain way, one sequence at a time: what the
// faster ways must give byte for byte.
std::string plainValidUtf8(std::string_view in) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  std::string out;
  for (size_t i = 0; i < in.size();) {
    const size_t len = p[i] < 0x80 ? 1 : wb::utf8SequenceLength(p, in.size(), i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(in.substr(i, len));
      i += len;
    }
  }
  return out;
}

// Every way appendValidUtf8 can go, each appending to text already there;
// the wide one where this processor and build have it.
void expectValidUtf8(std::string_view in, const std::string& want, const std::string& what) {
  const std::string before = "kept";
  std::string out = before;
  wb::appendValidUtf8(out, in);
  EXPECT_EQ(out, before + want) << what;
  out = before;
  wb::detail::appendValidUtf8Scalar(out, in);
  EXPECT_EQ(out, before + want) << what << " (byte by byte)";
  out = before;
  if (wb::detail::appendValidUtf8Wide(out, in)) {
    EXPECT_EQ(out, before + want) << what << " (wide)";
  }
}

// Each sequence at every byte position across the first three 32-byte
// blocks, after ASCII, and followed by nothing (so that the text ends at
// every position too), by ASCII or by two-byte letters.
TEST(RowText, ValidUtf8ReplacesEachBadByteAtEveryBlockPosition) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      // continuation bytes with no lead
      {"\x80", r},
      {"\xBF", r},
      {"\xC3\xA9\xA9", "\xC3\xA9" + r},
      {"\xE2\x82\xAC\x80", "\xE2\x82\xAC" + r},
      {"\xF0\x9F\x98\x80\x80", "\xF0\x9F\x98\x80" + r},
      // overlong forms
      {"\xC0\xAF", r + r},
      {"\xC1\xBF", r + r},
      {"\xE0\x80\x80", r + r + r},
      {"\xE0\x9F\xBF", r + r + r},
      {"\xF0\x80\x80\x80", r + r + r + r},
      {"\xF0\x8F\xBF\xBF", r + r + r + r},
      // surrogates
      {"\xED\xA0\x80", r + r + r},
      {"\xED\xBF\xBF", r + r + r},
      // above U+10FFFF, and bytes that lead nothing
      {"\xF4\x90\x80\x80", r + r + r + r},
      {"\xF5\x80\x80\x80", r + r + r + r},
      {"\xF8\x88\x80\x80\x80", r + r + r + r + r},
      {"\xFE", r},
      {"\xFF", r},
      // sequences cut short, by the end of the text or by the next byte
      {"\xC3", r},
      {"\xE2\x82", r + r},
      {"\xF0\x9F\x98", r + r + r},
      {"\xE2\x82"
       "A",
       r + r + "A"},
      {"\xC3\xC3\xA9", r + "\xC3\xA9"},
      {"\xF0\x9F\xE2\x82\xAC", r + r + "\xE2\x82\xAC"},
      // the valid characters at the edges of those ranges, and common ones
      {"\xC2\x80", "\xC2\x80"},
      {"\xDF\xBF", "\xDF\xBF"},
      {"\xE0\xA0\x80", "\xE0\xA0\x80"},
      {"\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"\xEE\x80\x80", "\xEE\x80\x80"},
      {"\xEF\xBF\xBF", "\xEF\xBF\xBF"},
      {"\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"\xC3\xA9\xE2\x82\xAC\xE5\x90\x88\xE8\xA8\x88\xE2\x9C\x93\xF0\x9F\x98\x80",
       "\xC3\xA9\xE2\x82\xAC\xE5\x90\x88\xE8\xA8\x88\xE2\x9C\x93\xF0\x9F\x98\x80"},
  };
  const std::string after[] = {"", "z", std::string(40, 'z'), "\xC3\xA9\xC3\xA9",
                               "\xE2\x9C\x93" + std::string(30, 'z')};
  for (const auto& c : cases) {
    for (size_t at = 0; at <= 100; ++at) {
      for (const auto& tail : after) {
        const std::string head(at, 'a');
        expectValidUtf8(head + c.in + tail, head + c.want + tail, "at " + std::to_string(at) + ": " + c.in + tail);
      }
    }
  }
}

// Random texts, mostly of whole characters (many of them at the edges of
// their ranges) with stray bytes among them at rates from none to all, so
// that faults fall anywhere in a block and long runs are valid too.
TEST(RowText, ValidUtf8MatchesThePlainCheckOnRandomText) {
  std::mt19937 rng(20261213);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  const char32_t edges[] = {0x0, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFF, 0x10000, 0x10FFFF};
  const unsigned strayPerMille[] = {0, 2, 20, 200, 1000};
  for (int round = 0; round < 300000; ++round) {
    const uint32_t length = pick(4) == 0 ? pick(8) : pick(160);
    const unsigned stray = strayPerMille[pick(5)];
    std::string in;
    while (in.size() < length) {
      if (pick(1000) < stray) {
        // A byte of the kinds that make or break a sequence: continuation
        // bytes most often, then the lead bytes of each length.
        const uint32_t kind = pick(10);
        in += static_cast<char>(kind < 4   ? 0x80 + pick(0x40)
                                : kind < 6 ? 0xC0 + pick(0x20)
                                : kind < 8 ? 0xE0 + pick(0x10)
                                : kind < 9 ? 0xF0 + pick(0x10)
                                           : pick(0x80));
        continue;
      }
      const uint32_t kind = pick(10);
      char32_t cp = kind < 4   ? pick(0x80)
                    : kind < 6 ? 0x80 + pick(0x780)
                    : kind < 8 ? 0x800 + pick(0xF800)
                    : kind < 9 ? 0x10000 + pick(0x100000)
                               : edges[pick(10)];
      if (wb::isSurrogate(cp)) cp = 0xFFFD;
      wb::appendUtf8(in, cp);
    }
    const std::string want = plainValidUtf8(in);
    expectValidUtf8(in, want, "round " + std::to_string(round));
    if (HasFailure()) break;
  }
}

// The check reads no byte outside its text: each text lies right after an
// unreadable page, then right before one, so that a read past either end
// stops the test. Lengths cover the short texts, the first blocks and the
// last block's overlap; the texts are valid or end in a fault.
TEST(RowText, ValidUtf8ReadsOnlyItsText) {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  char* const area =
      static_cast<char*>(mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(area, MAP_FAILED);
  ASSERT_EQ(mprotect(area, page, PROT_NONE), 0);
  ASSERT_EQ(mprotect(area + 2 * page, page, PROT_NONE), 0);
  char* const first = area + page;    // the readable page
  char* const end = area + 2 * page;  // where it ends
  for (size_t n = 0; n <= 100; ++n) {
    for (const bool faulty : {false, true}) {
      std::string text;
      while (text.size() < n) text += text.size() % 3 == 0 ? "a" : "\xC3\xA9";
      text.resize(n);
      if (faulty && n > 0) text.back() = '\xFF';
      std::string want;
      wb::detail::appendValidUtf8Scalar(want, text);
      for (char* at : {first, end - n}) {
        std::memcpy(at, text.data(), n);
        expectValidUtf8(std::string_view(at, n), want, std::to_string(n) + " bytes");
      }
    }
  }
  munmap(area, 3 * page);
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

// A row is one line with its columns in place: the text's line feeds go,
// every other line break and every tab is one blank; in a location (path
// and sheet name) every line break and tab is one blank.
TEST(RowText, LineBreaksAndTabsNeverLeaveTheirCell) {
  struct Case {
    const char* in;
    const char* text;      // as appendRowText shows it
    const char* location;  // as a path and a sheet name
  };
  const Case cases[] = {
      {"Ann:\nTotal\r\n\twrong $5\n", "Ann:Total  wrong $5", "Ann: Total   wrong $5 "},
      {"a\vb\fc", "a b c", "a b c"},
      {"NEL\xC2\x85LS\xE2\x80\xA8PS\xE2\x80\xA9.", "NEL LS PS .", "NEL LS PS ."},
      // Their neighbours, and text cut short, stay as they are.
      {"\xC2\x84\xE2\x80\xAA\xC2\xA9\xE2\x80\x99", "\xC2\x84\xE2\x80\xAA\xC2\xA9\xE2\x80\x99",
       "\xC2\x84\xE2\x80\xAA\xC2\xA9\xE2\x80\x99"},
      {"end\xE2\x80", "end\xEF\xBF\xBD\xEF\xBF\xBD", "end\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\x1b[2J\x7f", "\x1b[2J\x7f", "\x1b[2J\x7f"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    std::string text = "kept\n\t";
    rules::appendRowText(text, c.in);
    EXPECT_EQ(text, std::string("kept\n\t") + c.text) << c.in;
    std::string location, path = c.in;
    rules::appendLocation(location, &path, c.in, 0, 0);
    EXPECT_EQ(location, std::string(c.location) + " - " + c.location + " - A1") << c.in;
  }
  // Random valid text, with eight bytes at a time skipped where they hold
  // none: the same as each break replaced on its own.
  std::mt19937 random(10);
  const std::string alphabet[] = {
      "a",    "bcdefgh",  "\n",       "\r",       "\t",           "\v",           "\f",           "\x01",
      "\x0e", "\xC2\x85", "\xC2\x84", "\xC2\xA0", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\x99", "\xE3\x80\x80"};
  for (int round = 0; round < 500; ++round) {
    std::string text = "x";
    for (int k = int(random() % 60); k > 0; --k) text += alphabet[random() % std::size(alphabet)];
    std::string want = text;
    for (const char* breaks : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9", "\n", "\r", "\t", "\v", "\f"})
      for (size_t at; (at = want.find(breaks, 1)) != std::string::npos;)
        want.replace(at, std::char_traits<char>::length(breaks), " ");
    rules::toOneLineUtf8(text, 1);
    EXPECT_EQ(text, want);
  }
  // The window's UTF-16 rows, by the same rule.
  std::u16string wide = u"a\nb\rc\td\ve\ff\u0085g\u2028h\u2029i\u0084\u00A0";
  rules::toOneLine(wide, 2);
  EXPECT_EQ(wide, u"a\nb c d e f g h i\u0084\u00A0");
}

// A long text is turned into output a piece at a time: whatever the text and
// wherever the cut, the pieces give what the whole gives.
TEST(RowText, PiecesGiveWhatTheWholeGives) {
  std::mt19937 random(28);
  const std::string alphabet[] = {"a",    "\n",       "\r",       "\t",           "\"",
                                  "\\",   "\x1b",     "\xC3\xA9", "\xE2\x80\xA8", "\xF0\x9F\x98\x80",
                                  "\x80", "\xF0\x9F", "\xE2",     "\xC2\x85"};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int length = int(random() % 200);
    for (int k = 0; k < length; ++k) text += alphabet[random() % std::size(alphabet)];
    const size_t most = 4 + random() % 16;
    std::string wholeRow, pieceRow, wholeJson, pieceJson;
    rules::appendRowText(wholeRow, text);
    rules::appendJsonEscaped(wholeJson, text);
    std::string_view rest = text;
    for (size_t n; !rest.empty(); rest.remove_prefix(n)) {
      n = rules::utf8PieceEnd(rest, most);
      ASSERT_GT(n, 0u);
      ASSERT_LE(n, most);
      rules::appendRowText(pieceRow, rest.substr(0, n));
      rules::appendJsonEscaped(pieceJson, rest.substr(0, n));
    }
    EXPECT_EQ(pieceRow, wholeRow) << text;
    EXPECT_EQ(pieceJson, wholeJson) << text;
  }
}

// What a terminal is given: nothing it would take as a control sequence.
TEST(VisibleText, ControlCharactersAreShownNotSent) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"plain \xC3\xA9\xF0\x9F\x98\x80 \\x1b", "plain \xC3\xA9\xF0\x9F\x98\x80 \\x1b"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {"\x1b]52;c;aGk=\x1b\\", "\\x1b]52;c;aGk=\\x1b\\"},
      {"del\x7f bs\x08", "del\\x7f bs\\x08"},
      {"a\tb\nc\rd\ve\ff", "a b c d e f"},
      {"csi\xC2\x9B"
       "2J nel\xC2\x85 ls\xE2\x80\xA8 nbsp\xC2\xA0",
       "csi\\u009b2J nel  ls  nbsp\xC2\xA0"},
      {"bad\xFF\xC3 end", "bad\\xff\\xc3 end"},
  };
  for (const auto& c : cases) {
    std::string out = "\x1b";
    rules::appendVisible(out, c.in);
    EXPECT_EQ(out, std::string("\x1b") + c.want) << c.in;
    EXPECT_EQ(rules::isVisible(c.in), std::string_view(c.in) == c.want) << c.in;
    std::string inPlace = std::string("\x1b") + c.in;
    rules::toVisible(inPlace, 1);
    EXPECT_EQ(inPlace, std::string("\x1b") + c.want) << c.in;
  }
  std::string nul;
  rules::appendVisible(nul, std::string_view("a\0b", 3));
  EXPECT_EQ(nul, "a\\x00b");
}

TEST(TextTable, WidthsCountUtf16UnitsAndCoverUnwrittenHeaders) {
  // The worked example of the text export, then an astral character (two
  // UTF-16 units, four bytes) and a two-byte letter in the location column;
  // the last column keeps its tab and gets no blanks. Texts are given as
  // stored: their line feeds go, their tabs are blanks.
  const std::string longText = std::string(rules::kTextPiece + 5, 'x') + "\n\x1b!";
  struct Case {
    std::vector<std::pair<std::string, std::string>> rows;
    bool visible;
    std::string want;
  };
  const Case cases[] = {
      {{}, false, "Cells\t Value\t\r\n"},
      {{{"Sheet1 - A1", "hello"}, {"Sheet1 - B10", "a longer note"}},
       false,
       "Cells       \t Value\t\r\n"
       "Sheet1 - A1 \thello\t\r\n"
       "Sheet1 - B10\ta longer note\t\r\n"},
      {{{"\xC3\xA9\xF0\x9F\x98\x80 - A1", "\xF0\x9F\x98\x80"}, {"x - A1", "ab\tc\n"}},
       false,
       "Cells   \t Value\t\r\n"
       "\xC3\xA9\xF0\x9F\x98\x80 - A1\t\xF0\x9F\x98\x80\t\r\n"
       "x - A1  \tab c\t\r\n"},
      // A text longer than a piece, written in pieces, between short ones.
      {{{"S - A1", "a\x1b"}, {"S - A2", longText}, {"S - A3", "\x1b"}},
       false,
       "Cells \t Value\t\r\nS - A1\ta\x1b\t\r\nS - A2\t" + std::string(rules::kTextPiece + 5, 'x') +
           "\x1b!\t\r\nS - A3\t\x1b\t\r\n"},
      {{{"S - A1", "a\x1b"}, {"S - A2", longText}, {"S - A3", "\x1b"}},
       true,
       "Cells \t Value\t\r\nS - A1\ta\\x1b\t\r\nS - A2\t" + std::string(rules::kTextPiece + 5, 'x') +
           "\\x1b!\t\r\nS - A3\t\\x1b\t\r\n"},
  };
  for (const auto& c : cases) {
    rules::TextTable table(c.visible);
    for (const auto& [location, text] : c.rows) table.addRow(location, std::string(text));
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
    std::string got(c.want.size() + 4096, '\0');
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
