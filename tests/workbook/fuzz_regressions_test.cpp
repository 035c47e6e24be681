// Every input that once crashed or hung a fuzz target stays in
// fuzz/regressions/<target>/ and is replayed here through the same entry
// point: each must now give a workbook or an Error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "workbook/ods.h"
#include "workbook/ooxml.h"
#include "workbook/readers.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The same dispatch as fuzz/fuzz_parts.cpp.
void replayPart(const std::string& input) {
  if (input.empty()) return;
  std::string body = input.substr(1);
  const std::string file = "fuzz.xlsx", part = "part";
  const wb::detail::PartSource src{file, part};
  std::vector<wb::Comment> comments;
  std::vector<wb::detail::SheetEntry> sheets;
  std::vector<wb::detail::ThreadedEntry> threads;
  std::unordered_map<std::string, std::string> persons;
  switch (static_cast<unsigned char>(input[0]) % 7) {
    case 0: (void)wb::detail::readCommentsXml(body, src, comments); break;
    case 1: (void)wb::detail::readWorkbookXml(body, src, sheets); break;
    case 2: (void)wb::detail::readThreadedXml(body, src, threads); break;
    case 3: (void)wb::detail::readPersonsXml(body, src, persons); break;
    case 4: (void)wb::detail::readCommentsBin(body, src, comments); break;
    case 5: (void)wb::detail::readWorkbookBin(body, src, sheets); break;
    case 6: (void)wb::detail::readOdsContent(body, "fuzz.ods"); break;
  }
}

TEST(FuzzRegressions, EveryKeptInputIsReadWithoutCrashing) {
  const fs::path root = fs::path(QNG_SOURCE_DIR) / "fuzz" / "regressions";
  if (!fs::exists(root)) GTEST_SKIP() << "no regressions kept";
  size_t replayed = 0;
  for (const auto& dir : fs::directory_iterator(root)) {
    if (!dir.is_directory()) continue;
    const std::string target = dir.path().filename().string();
    for (const auto& f : fs::directory_iterator(dir.path())) {
      if (!f.is_regular_file() || f.path().filename().string().rfind("README", 0) == 0) continue;
      SCOPED_TRACE(f.path().string());
      const std::string input = slurp(f.path());
      if (target == "fuzz_zip") (void)wb::detail::readZipPackage(input, "fuzz.xlsx");
      else if (target == "fuzz_xml2003") (void)wb::detail::readXml2003(input, "fuzz.xml");
      else if (target == "fuzz_parts") replayPart(input);
      else (void)wb::readWorkbook(input, "fuzz.bin");  // other targets: through the front door
      ++replayed;
    }
  }
  RecordProperty("replayed", static_cast<int>(replayed));
}

}  // namespace
