// The truncation ladder: every corpus file of the formats this reader
// handles, cut at 64 lengths, must give a workbook or an Error: never a
// crash, a hang or a sanitizer report (the test command runs it under
// AddressSanitizer and UndefinedBehaviorSanitizer). A cut file is damaged,
// or not a workbook when too little is left to tell its format, or
// password-protected when the whole one is; and it comes to the same end
// when read from a file (libzip's file source, libgsf's file input) as
// from memory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "fuzz/entry_points.h"
#include "workbook/workbook.h"

namespace {

const std::string kCorpus = QNG_CORPUS_DIR;

// MANIFEST formats cut here (xls_truncation_test.cpp also cuts the record
// streams inside the xls files).
const std::set<std::string> kFormats = {"xlsx",        "xlsm",       "xlsb", "ods", "SpreadsheetML 2003 xml",
                                        "xls (BIFF8)", "xls (BIFF5)"};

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

// True when the first bytes of `cut` still say which format it is: the
// zip and compound-file signatures, or the XML 2003 namespace in the head.
bool formatShows(const std::string& cut) {
  const std::string_view head = std::string_view(cut).substr(0, 4096);
  return head.starts_with("PK\x03\x04") || head.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") ||
         head.find("urn:schemas-microsoft-com:office:spreadsheet") != std::string_view::npos;
}

class Truncation : public testing::TestWithParam<std::string> {};

TEST_P(Truncation, EveryCutIsDamagedAlikeFromMemoryAndFromAFile) {
  std::ifstream in(kCorpus + "/files/" + GetParam(), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string bytes = ss.str();
  ASSERT_FALSE(bytes.empty());
  auto whole = wb::readWorkbook(bytes, GetParam());
  const bool isProtected = !whole.ok() && whole.error().code == wb::ErrorCode::PasswordProtected;
  // The cut file under the workbook's own name, so that both reads name it.
  const auto dir = std::filesystem::temp_directory_path() / ("qng-truncation-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / GetParam()).string();
  for (size_t at : cutPoints(bytes.size())) {
    SCOPED_TRACE("cut at " + std::to_string(at));
    const std::string cut = bytes.substr(0, at);
    auto r = wb::readWorkbook(cut, GetParam());
    if (!r.ok()) {
      const wb::ErrorCode code = r.error().code;
      EXPECT_TRUE(code == wb::ErrorCode::Damaged || (code == wb::ErrorCode::NotAWorkbook && !formatShows(cut)) ||
                  (code == wb::ErrorCode::PasswordProtected && isProtected))
          << "code " << static_cast<int>(code) << ": " << r.error().message;
      EXPECT_EQ(r.error().message.rfind("'" + GetParam() + "' ", 0), 0u) << r.error().message;
    }
    EXPECT_EQ(fuzzing::openOnDisk(cut, path), "");
  }
  std::filesystem::remove_all(dir);
}

std::string testName(const testing::TestParamInfo<std::string>& info) {
  std::string s;
  for (char c : info.param) s += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Files, Truncation, testing::ValuesIn(corpusFiles()), testName);

// Without the corpus beside the project there is one case per file of
// none: the suite is then empty on purpose, and this says why.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Truncation);
TEST(TruncationFiles, AreListedOrTheirAbsenceSaid) {
  if (!std::ifstream(kCorpus + "/MANIFEST.tsv"))
    GTEST_SKIP() << "the corpus of real workbooks is not at " << kCorpus << "; its cases are left out";
  EXPECT_FALSE(corpusFiles().empty()) << "the corpus manifest lists no file of the formats read here";
}

}  // namespace
