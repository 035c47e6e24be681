// The corpus's encrypted workbooks: those saved with Excel's default
// password open (corpus_test.cpp compares their comments with the
// reference, as it does for every xls); every other one must fail as
// password-protected, whatever the scheme (XOR, RC4 CryptoAPI, standard and
// agile OOXML encryption).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "workbook/workbook.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = QNG_CORPUS_DIR;

struct EncryptedFile {
  std::string file;
  bool defaultPassword;
};

std::vector<EncryptedFile> encryptedFiles() {
  std::vector<EncryptedFile> out;
  std::ifstream in(kCorpus / "MANIFEST.tsv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string field; std::getline(ss, field, '\t');) f.push_back(field);
    if (f.size() < 9) continue;
    const bool encrypted = f[5].find("encrypted") != std::string::npos || f[5].find("password") != std::string::npos ||
                           f[5].find("VelvetSweatshop") != std::string::npos;
    if (encrypted) out.push_back({f[0], f[8] != "ERROR"});
  }
  return out;
}

TEST(XlsCorpus, EncryptedFilesOpenOnlyWithTheDefaultPassword) {
  if (!fs::exists(kCorpus / "MANIFEST.tsv")) GTEST_SKIP() << "corpus not found at " << kCorpus;
  const auto files = encryptedFiles();
  // poi__50833.xls and poi__protect.xlsx open; five others do not.
  ASSERT_GE(files.size(), 7u);
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    auto r = wb::openWorkbook((kCorpus / "files" / f.file).string());
    if (f.defaultPassword) {
      EXPECT_TRUE(r.ok()) << r.error().message;
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().code, wb::ErrorCode::PasswordProtected);
      EXPECT_EQ(r.error().message, "'" + f.file +
                                       "' is password-protected; remove the password in the spreadsheet program "
                                       "and try again");
    }
  }
}

}  // namespace
