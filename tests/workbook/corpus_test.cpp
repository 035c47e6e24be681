// Every corpus file of the formats this reader handles against its
// reference answer (../shared/corpus/expected/<file>.tsv), one test per
// file. Within a sheet the reference has its own order, so comments are
// compared as a multiset of (cell, text); sheet order is compared too.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "fixture_builders.h"
#include "workbook/workbook.h"

namespace {

const std::string kCorpus = QNG_CORPUS_DIR;

// MANIFEST "format" values this reader handles.
const std::set<std::string> kFormats = {"xlsx",        "xlsm",       "xlsb", "ods", "SpreadsheetML 2003 xml",
                                        "xls (BIFF8)", "xls (BIFF5)"};

struct CorpusFile {
  std::string file;
  std::string format;
  std::string expectedCount;  // a number or ERROR
};

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : line) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

std::vector<CorpusFile> manifest() {
  std::vector<CorpusFile> out;
  std::ifstream in(kCorpus + "/MANIFEST.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    const auto f = split(line, '\t');
    if (f.size() < 9 || !kFormats.count(f[4])) continue;
    out.push_back({f[0], f[4], f[8]});
  }
  return out;
}

// The answer format's escapes: \\ \t \n \r.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char n = s[++i];
      out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The answers keep a CR that a Mac spreadsheet program wrote as its line
// break; this reader gives every line break (CR LF, a lone CR) as LF.
std::string lineBreaksAsLf(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\r') out += s[i];
    else if (i + 1 == s.size() || s[i + 1] != '\n') out += '\n';
  }
  return out;
}

using Notes = std::multiset<std::pair<std::string, std::string>>;  // cell, text

struct Answer {
  bool error = false;
  std::vector<std::string> sheetOrder;
  std::map<std::string, Notes> sheets;
};

Answer expected(const std::string& file) {
  Answer a;
  std::ifstream in(kCorpus + "/expected/" + file + ".tsv");
  std::string line;
  while (std::getline(in, line)) {
    const auto f = split(line, '\t');
    if (f[0] == "ERROR") {
      a.error = true;
      return a;
    }
    if (f.size() != 3) continue;
    const std::string sheet = unescape(f[0]);
    if (!a.sheets.count(sheet)) a.sheetOrder.push_back(sheet);
    a.sheets[sheet].emplace(f[1], lineBreaksAsLf(unescape(f[2])));
  }
  return a;
}

Answer actual(const wb::Workbook& w) {
  Answer a;
  for (const auto& s : w.sheets) {
    if (s.comments.empty()) continue;
    a.sheetOrder.push_back(s.name);
    for (const auto& c : s.comments) a.sheets[s.name].emplace(wb::cellAddress(c.row, c.col, false), c.text);
  }
  return a;
}

std::string show(const Notes& n) {
  std::ostringstream o;
  for (const auto& [cell, text] : n) {
    std::string t;
    for (char c : text) t += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
    o << "  " << cell << " [" << t << "]\n";
  }
  return o.str();
}

class Corpus : public testing::TestWithParam<CorpusFile> {};

TEST_P(Corpus, CommentsMatchTheReference) {
  const auto& p = GetParam();
  const Answer want = expected(p.file);
  auto r = wb::openWorkbook(kCorpus + "/files/" + p.file);
  // With its sheets on two threads the read gives the same, errors too.
  EXPECT_EQ(fixture::describe(wb::openWorkbook(kCorpus + "/files/" + p.file, wb::ReadOptions{2})),
            fixture::describe(r));
  if (want.error) {
    // Only that it fails: encrypted files must say password-protected
    // (xls_corpus_test.cpp checks that), damaged ones fail with Damaged or
    // MissingPart.
    EXPECT_FALSE(r.ok());
    return;
  }
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.value().fileName, p.file);
  const Answer got = actual(r.value());
  EXPECT_EQ(got.sheetOrder, want.sheetOrder);
  std::set<std::string> names;
  for (const auto& [n, _] : want.sheets) names.insert(n);
  for (const auto& [n, _] : got.sheets) names.insert(n);
  for (const auto& n : names) {
    const Notes& w = want.sheets.count(n) ? want.sheets.at(n) : Notes{};
    const Notes& g = got.sheets.count(n) ? got.sheets.at(n) : Notes{};
    EXPECT_TRUE(w == g) << "sheet '" << n << "'\nexpected:\n" << show(w) << "got:\n" << show(g);
  }
}

std::string testName(const testing::TestParamInfo<CorpusFile>& info) {
  std::string s;
  for (char c : info.param.file) s += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Files, Corpus, testing::ValuesIn(manifest()), testName);

// Without the corpus beside the project there is one case per file of
// none: the suite is then empty on purpose, and this says why.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Corpus);
TEST(CorpusFiles, AreListedOrTheirAbsenceSaid) {
  if (!std::ifstream(kCorpus + "/MANIFEST.tsv"))
    GTEST_SKIP() << "the corpus of real workbooks is not at " << kCorpus << "; its cases are left out";
  EXPECT_FALSE(manifest().empty()) << "the corpus manifest lists no file of the formats read here";
}

}  // namespace
