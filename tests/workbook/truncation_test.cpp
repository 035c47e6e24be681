// The truncation ladder: every corpus file of the formats this reader
// handles, cut at 64 lengths, must give a workbook or an Error: never a
// crash, a hang or a sanitizer report (the test command runs it under
// AddressSanitizer and UndefinedBehaviorSanitizer).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "workbook/workbook.h"

namespace {

const std::string kCorpus = QNG_CORPUS_DIR;

// MANIFEST formats cut here (xls_truncation_test.cpp also cuts the record
// streams inside the xls files).
const std::set<std::string> kFormats = {"xlsx", "xlsm", "xlsb", "ods", "SpreadsheetML 2003 xml", "xls (BIFF8)",
                                        "xls (BIFF5)"};

std::vector<std::string> corpusFiles() {
  std::vector<std::string> out;
  std::ifstream in(kCorpus + "/MANIFEST.tsv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t')) f.push_back(field);
    if (f.size() > 4 && kFormats.count(f[4])) out.push_back(f[0]);
  }
  return out;
}

// 48 lengths spread over the file and 16 in its last KiB, where a zip
// keeps its directory.
std::vector<size_t> cutPoints(size_t size) {
  std::set<size_t> cuts;
  for (size_t i = 0; i < 48; ++i) cuts.insert(size * i / 48);
  const size_t tail = std::min<size_t>(size, 1024);
  for (size_t i = 1; i <= 16; ++i) cuts.insert(size - tail * i / 17);
  cuts.erase(size);
  return {cuts.begin(), cuts.end()};
}

class Truncation : public testing::TestWithParam<std::string> {};

TEST_P(Truncation, EveryCutGivesAWorkbookOrAnError) {
  std::ifstream in(kCorpus + "/files/" + GetParam(), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string bytes = ss.str();
  ASSERT_FALSE(bytes.empty());
  for (size_t cut : cutPoints(bytes.size())) {
    auto r = wb::readWorkbook(bytes.substr(0, cut), GetParam());
    if (!r.ok()) {
      EXPECT_FALSE(r.error().message.empty()) << "cut at " << cut;
      EXPECT_EQ(r.error().message.rfind("'" + GetParam() + "' ", 0), 0u) << r.error().message;
    }
  }
}

std::string testName(const testing::TestParamInfo<std::string>& info) {
  std::string s;
  for (char c : info.param) s += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Files, Truncation, testing::ValuesIn(corpusFiles()), testName);

}  // namespace
