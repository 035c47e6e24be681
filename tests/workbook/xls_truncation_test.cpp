// The truncation ladder for the record layer: the Workbook or Book stream
// of every corpus xls, cut at 64 lengths, read straight by the xls reader
// (cutting the compound file mostly stops in libgsf, before any record).
// Every cut gives a workbook or a damaged error, never a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "workbook/cfb_file.h"
#include "workbook/crypto_office.h"
#include "workbook/xls_reader.h"

namespace {

namespace fs = std::filesystem;

TEST(XlsTruncation, EveryCutOfEveryRecordStreamGivesAWorkbookOrAnError) {
  const fs::path files = fs::path(QNG_CORPUS_DIR) / "files";
  if (!fs::exists(files)) GTEST_SKIP() << "corpus not found at " << files;
  size_t streams = 0;
  for (const auto& entry : fs::directory_iterator(files)) {
    if (entry.path().extension() != ".xls") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string bytes = ss.str();
    auto cfb = wb::detail::CfbFile::open(bytes, entry.path().filename().string());
    ASSERT_TRUE(cfb.ok()) << entry.path();
    const char* name = cfb.value()->has("Workbook") ? "Workbook" : "Book";
    const auto read = cfb.value()->read(name, 1 << 26);
    ASSERT_TRUE(read.ok()) << read.error().message;
    const std::string& whole = read.value();
    ++streams;
    for (size_t i = 0; i < 64; ++i) {
      std::string cut = whole.substr(0, whole.size() * i / 64 + (i % 7));
      auto r = wb::detail::readXlsStream(cut, name, "cut.xls", wb::detail::kDefaultPassword);
      if (!r.ok()) {
        const auto code = r.error().code;
        EXPECT_TRUE(code == wb::ErrorCode::Damaged || code == wb::ErrorCode::PasswordProtected)
            << entry.path().filename() << " cut at " << cut.size() << ": " << r.error().message;
      }
    }
  }
  EXPECT_GE(streams, 19u);
}

}  // namespace
