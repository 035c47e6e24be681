// The compound-file formats against the shared corpus: every xls (BIFF8,
// BIFF5) and every encrypted workbook. Each sheet's comments (cell + text)
// must equal the reference answer as a multiset; expected ERROR rows must
// fail, and the encrypted ones as password-protected.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "workbook/workbook.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = QNG_CORPUS_DIR;

struct CorpusFile {
  std::string file;
  std::string format;
  std::string notes;
};

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream ss(line);
  std::string f;
  while (std::getline(ss, f, '\t')) out.push_back(f);
  if (!line.empty() && line.back() == '\t') out.emplace_back();
  return out;
}

bool isCompoundFileCase(const CorpusFile& f) {
  return f.format.rfind("xls (", 0) == 0 || f.notes.find("encrypted") != std::string::npos ||
         f.file == "poi__protect.xlsx";
}

std::vector<CorpusFile> compoundFiles() {
  std::vector<CorpusFile> out;
  std::ifstream in(kCorpus / "MANIFEST.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    auto f = splitTabs(line);
    if (f.size() < 6) continue;
    CorpusFile c{f[0], f[4], f[5]};
    if (isCompoundFileCase(c)) out.push_back(c);
  }
  return out;
}

std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char n = s[++i];
    out += n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
  }
  return out;
}

using SheetComments = std::map<std::string, std::vector<std::string>>;  // sheet → sorted "cell\ttext"

class XlsCorpus : public testing::TestWithParam<CorpusFile> {};

TEST_P(XlsCorpus, CommentsMatchReference) {
  if (!fs::exists(kCorpus / "MANIFEST.tsv")) GTEST_SKIP() << "corpus not found at " << kCorpus;
  const auto& c = GetParam();
  std::ifstream exp(kCorpus / "expected" / (c.file + ".tsv"), std::ios::binary);
  SheetComments expected;
  std::string line;
  bool expectError = false;
  while (std::getline(exp, line)) {
    auto f = splitTabs(line);
    if (!f.empty() && f[0] == "ERROR") {
      expectError = true;
      break;
    }
    ASSERT_EQ(f.size(), 3u) << line;
    expected[unescape(f[0])].push_back(f[1] + "\t" + unescape(f[2]));
  }
  auto result = wb::openWorkbook((kCorpus / "files" / c.file).string());
  if (expectError) {
    ASSERT_FALSE(result.ok()) << c.file;
    if (c.notes.find("encrypted") != std::string::npos || c.notes.find("password") != std::string::npos)
      EXPECT_EQ(result.error().code, wb::ErrorCode::PasswordProtected) << result.error().message;
    return;
  }
  ASSERT_TRUE(result.ok()) << result.error().message;
  SheetComments actual;
  for (const auto& sheet : result.value().sheets)
    for (const auto& cm : sheet.comments)
      actual[sheet.name].push_back(wb::cellAddress(cm.row, cm.col, false) + "\t" + cm.text);
  for (auto* m : {&expected, &actual})
    for (auto& [name, list] : *m) std::sort(list.begin(), list.end());
  EXPECT_EQ(actual, expected);
}

INSTANTIATE_TEST_SUITE_P(Corpus, XlsCorpus, testing::ValuesIn(compoundFiles()),
                         [](const testing::TestParamInfo<CorpusFile>& i) {
                           std::string n = i.param.file;
                           for (auto& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
