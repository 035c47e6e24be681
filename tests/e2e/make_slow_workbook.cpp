// Writes a workbook that takes seconds to read: an xlsx encrypted the agile
// way whose key derivation asks for 10,000,000 hashing rounds, the most the
// reader accepts. The package itself was encrypted with one round, so once
// the reader has spun through all of them it finds the key wrong and
// reports the workbook as protected by a password; the test that uses it
// closes the window long before that.
//
//   make-slow-workbook OUTPUT.xlsx
#include <cstdio>
#include <fstream>

#include "tests/workbook/crypto_fixtures.h"
#include "tests/workbook/fixture_builders.h"
#include "workbook/crypto_office.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-slow-workbook OUTPUT.xlsx\n");
    return 2;
  }
  const std::string zip = fixture::xlsx(fixture::budgetBook());
  auto [info, package] = cryptofix::agilePackage(zip, std::string(wb::detail::kDefaultPassword), 1);
  const std::string one = "spinCount=\"1\"";
  const auto at = info.find(one);
  if (at == std::string::npos) {
    std::fprintf(stderr, "make-slow-workbook: no spin count in the encryption header\n");
    return 1;
  }
  info.replace(at, one.size(), "spinCount=\"10000000\"");
  // The XML ends the header and its length is recorded nowhere, so it may grow.
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << xlsfix::compoundFile({{"EncryptionInfo", info}, {"EncryptedPackage", package}});
  return out.good() ? 0 : 1;
}
