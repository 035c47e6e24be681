// Workbooks saved with a password: every scheme opens with Excel's default
// password and fails as password-protected with any other; the decrypting
// code also opens the corpus's protected files given their real passwords.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "crypto_fixtures.h"
#include "fixture_builders.h"
#include "workbook/cfb_file.h"
#include "workbook/crypto_office.h"
#include "workbook/workbook.h"
#include "workbook/xls_reader.h"

namespace {

using namespace xlsfix;

const std::string kDefault(wb::detail::kDefaultPassword);

TEST(Crypto, XorKeyAndVerifierOfTheDefaultPassword) {
  // FILEPASS of a workbook obfuscated with the default password, as seen in
  // the wild: 00 00 59 B3 0A 9A.
  EXPECT_EQ(wb::detail::xorKeyMethod1(kDefault), 0xB359);
  EXPECT_EQ(wb::detail::xorVerifierMethod1(kDefault), 0x9A0A);
}

// Notes that reach past several 1024-byte blocks, where RC4 changes key.
std::vector<SheetSpec> secretSheets() {
  std::string records;
  for (uint16_t i = 1; i <= 20; ++i) records += textBox(i, "note " + std::to_string(i) + std::string(150, '.'));
  for (uint16_t i = 1; i <= 20; ++i) records += note(i, 1, i);
  return {{.name = "Secret", .records = records},
          {.name = "Hidden", .state = 1, .records = textBox(1, "x") + note(0, 0, 1)}};
}

TEST(Crypto, XlsOpensWithTheDefaultPasswordOnly) {
  using Make = std::string (*)(const std::vector<SheetSpec>&, const std::string&);
  const std::vector<std::pair<const char*, Make>> kinds = {
      {"XOR obfuscation", cryptofix::xorStream},
      {"RC4", cryptofix::rc4Stream},
      {"RC4 CryptoAPI", cryptofix::cryptoApiStream},
  };
  for (const auto& [kind, make] : kinds) {
    SCOPED_TRACE(kind);
    auto r = wb::readWorkbook(compoundFile({{"Workbook", make(secretSheets(), kDefault)}}), "Secret.xls");
    ASSERT_TRUE(r.ok()) << r.error().message;
    const auto& s = r.value().sheets;
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].name, "Secret");
    ASSERT_EQ(s[0].comments.size(), 20u);
    EXPECT_EQ(s[0].comments[19].text, "note 20" + std::string(150, '.'));
    EXPECT_EQ(s[0].comments[19].author, "Author");
    EXPECT_EQ(s[1].comments.at(0).text, "x");

    auto other = wb::readWorkbook(compoundFile({{"Workbook", make(secretSheets(), "Sesame")}}), "Secret.xls");
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error().code, wb::ErrorCode::PasswordProtected);
  }
}

TEST(Crypto, OoxmlOpensWithTheDefaultPasswordOnly) {
  using Make = std::pair<std::string, std::string> (*)(const std::string&, const std::string&);
  const std::vector<std::pair<const char*, Make>> kinds = {
      {"standard", cryptofix::standardPackage},
      {"agile", [](const std::string& z, const std::string& p) { return cryptofix::agilePackage(z, p); }},
  };
  const std::string zip = fixture::xlsx(fixture::budgetBook());
  for (const auto& [kind, make] : kinds) {
    SCOPED_TRACE(kind);
    auto [info, package] = make(zip, kDefault);
    auto r = wb::readWorkbook(compoundFile({{"EncryptionInfo", info}, {"EncryptedPackage", package}}), "Budget.xlsx");
    ASSERT_TRUE(r.ok()) << r.error().message;
    ASSERT_EQ(r.value().sheets.size(), 3u);
    EXPECT_EQ(r.value().sheets[0].comments.at(0).text, "Line one\nLine two");
    EXPECT_EQ(r.value().sheets[2].comments.at(0).text, "Ann:\nold note");

    auto [info2, package2] = make(zip, "Sesame");
    auto other =
        wb::readWorkbook(compoundFile({{"EncryptionInfo", info2}, {"EncryptedPackage", package2}}), "Budget.xlsx");
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error().code, wb::ErrorCode::PasswordProtected);
    EXPECT_EQ(other.error().message,
              "'Budget.xlsx' is password-protected; remove the password in the spreadsheet program and try again");
  }
}

TEST(Crypto, BrokenEncryptionHeadersAreDamagedOrProtectedNeverRead) {
  const std::string zip = fixture::xlsx(fixture::budgetBook());
  auto [info, package] = cryptofix::standardPackage(zip, kDefault);
  // The package says it holds more than it does.
  std::string longer = package;
  longer.replace(0, 4, u32(0x7FFFFFFF));
  auto r = wb::readWorkbook(compoundFile({{"EncryptionInfo", info}, {"EncryptedPackage", longer}}), "Budget.xlsx");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, wb::ErrorCode::Damaged);
  // An agile header asking for more hashing rounds than any real file.
  auto [agileInfo, agilePackage] = cryptofix::agilePackage(zip, kDefault, 1);
  const auto at = agileInfo.find("spinCount=\"1\"");
  ASSERT_NE(at, std::string::npos);
  agileInfo.replace(at, 13, "spinCount=\"4000000000\"");
  r = wb::readWorkbook(compoundFile({{"EncryptionInfo", agileInfo}, {"EncryptedPackage", agilePackage}}),
                       "Budget.xlsx");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, wb::ErrorCode::PasswordProtected);
  // An agile description nested deeper than any XML part of a workbook may
  // be: damaged, as such a part is.
  auto [deepInfo, deepPackage] = cryptofix::agilePackage(zip, kDefault, 1);
  const auto keyData = deepInfo.find("<keyData");
  ASSERT_NE(keyData, std::string::npos);
  std::string open, close;
  for (int i = 0; i < 300; ++i) open += "<x>", close += "</x>";
  deepInfo.insert(keyData, open + close);
  r = wb::readWorkbook(compoundFile({{"EncryptionInfo", deepInfo}, {"EncryptedPackage", deepPackage}}), "Budget.xlsx");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, wb::ErrorCode::Damaged);
  EXPECT_EQ(r.error().message, "'Budget.xlsx' is damaged: its encryption header is broken");
  // An encryption header past its limit: the message states that limit.
  r = wb::readWorkbook(
      compoundFile({{"EncryptionInfo", std::string((1 << 20) + 1, 'i')}, {"EncryptedPackage", package}}),
      "Budget.xlsx");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, wb::ErrorCode::TooLarge);
  EXPECT_EQ(r.error().message, "'Budget.xlsx' is too large to read: the EncryptionInfo stream is larger than 1 MiB");
  // A FILEPASS cut short.
  auto xls = workbookStream(secretSheets(), true, 1200, u16(1) + u16(1) + u16(1) + "short");
  r = wb::readWorkbook(compoundFile({{"Workbook", xls}}), "Secret.xls");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, wb::ErrorCode::Damaged);
}

// The corpus's protected files with their real passwords, through the
// reader's internal entry points: proof that the decryption itself is
// right for the schemes the default-password files do not cover.
std::string corpusStream(const std::string& file, const std::string& stream) {
  std::ifstream in(std::string(QNG_CORPUS_DIR) + "/files/" + file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  static std::string bytes;  // the compound file reads in place
  bytes = ss.str();
  auto cfb = wb::detail::CfbFile::open(bytes, file);
  if (!cfb) return {};
  auto out = cfb.value()->read(stream, 1 << 26);
  return out ? out.value() : std::string();
}

TEST(Crypto, CorpusFilesOpenWithTheirOwnPasswords) {
  if (!std::filesystem::exists(std::string(QNG_CORPUS_DIR) + "/files")) GTEST_SKIP() << "corpus not found";
  for (const char* file : {"sheetjs__password_2002_40_xor.xls", "sheetjs__password_2002_128_strong.xls"}) {
    SCOPED_TRACE(file);
    std::string stream = corpusStream(file, "Workbook");
    // The sheet names are encrypted in these files.
    auto r = wb::detail::readXlsStream(stream, "Workbook", file, "password");
    ASSERT_TRUE(r.ok()) << r.error().message;
    ASSERT_EQ(r.value().sheets.size(), 3u);
    EXPECT_EQ(r.value().sheets[2].name, "Sheet3");
  }
  const std::string info = corpusStream("calamine__pass_protected.xlsx", "EncryptionInfo");
  const std::string package = corpusStream("calamine__pass_protected.xlsx", "EncryptedPackage");
  const auto zip = wb::detail::decryptOoxmlPackage(info, package, "123", 1 << 26, "pass_protected.xlsx");
  ASSERT_TRUE(zip.ok()) << zip.error().message;
  auto r = wb::readWorkbook(zip.value(), "pass_protected.xlsx");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_FALSE(r.value().sheets.empty());
}

}  // namespace
