// Every input that once crashed or hung a fuzz target stays in
// fuzz/regressions/<target>/ and is replayed here through the same entry
// point: each must now give a workbook or an Error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fuzz/entry_points.h"
#include "workbook/readers.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  // Binary mode, so each input reaches the target byte for byte, with no line-end translation.
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each subdirectory of the root names a fuzz target. Each regular file in it whose name does not
// start with README is one input for that target.
TEST(FuzzRegressions, EveryKeptInputIsReadWithoutCrashing) {
  const fs::path root = fs::path(QNG_SOURCE_DIR) / "fuzz" / "regressions";
  if (!fs::exists(root)) GTEST_SKIP() << "no regressions kept";
  // One scratch file for the whole run; only the fuzz_open target uses its path.
  const fuzzing::ScratchFile scratch;
  size_t replayed = 0;
  for (const auto& dir : fs::directory_iterator(root)) {
    if (!dir.is_directory()) continue;
    const std::string target = dir.path().filename().string();
    for (const auto& f : fs::directory_iterator(dir.path())) {
      if (!f.is_regular_file() || f.path().filename().string().rfind("README", 0) == 0) continue;
      SCOPED_TRACE(f.path().string());
      const std::string input = slurp(f.path());
      // Results are thrown away: an input passes by returning at all. Only fuzz_open checks its
      // result, which must be an empty string.
      if (target == "fuzz_zip") (void)wb::detail::readZipPackage(input, "fuzz.xlsx");
      else if (target == "fuzz_xml2003") (void)wb::detail::readXml2003(input, "fuzz.xml");
      else if (target == "fuzz_parts") fuzzing::readPart(input);
      else if (target == "fuzz_biff") fuzzing::readBiff(input);
      else if (target == "fuzz_cfb") (void)wb::detail::readCompoundFile(input, "fuzz.xls");
      else if (target == "fuzz_crypto") fuzzing::readCryptoHeaders(input);
      else if (target == "fuzz_open") EXPECT_EQ(fuzzing::openOnDisk(input, scratch.path), "");
      else ADD_FAILURE() << "no fuzz target is named " << target;
      ++replayed;
    }
  }
  // The number of inputs replayed goes into the test report as a property.
  RecordProperty("replayed", static_cast<int>(replayed));
}

}  // namespace
