// Decryption of workbooks saved with a password (docs/formats.md,
// Encrypted workbooks): the xlsx-family package inside a compound file (standard and agile encryption) and
// the record stream of an xls with FILEPASS (XOR obfuscation, RC4, RC4
// CryptoAPI). Ciphers and hashes come from OpenSSL's libcrypto; only the
// XOR obfuscation (not a cipher any library offers) is done here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "workbook.h"

namespace wb::detail {

// The password spreadsheet programs use when a workbook is protected
// without a password to open; they open such files without asking.
inline constexpr std::string_view kDefaultPassword = "VelvetSweatshop";

// EncryptionInfo + EncryptedPackage streams → the plain zip package.
// PasswordProtected when `password` does not open it or it is encrypted in
// a way the reader cannot decrypt (EncryptionInfo), Damaged when its
// encryption header is broken (EncryptionInfo), TooLarge when the package
// is larger than `limit` (EncryptedPackage); the sentences name `fileName`.
Result<std::string> decryptOoxmlPackage(std::string_view encryptionInfo, std::string_view encryptedPackage,
                                        std::string_view password, uint64_t limit, const std::string& fileName);

// Decrypts the bodies of BIFF8 records in place. Positions are offsets in
// the Workbook stream; the keystream depends on them, not on the order of
// calls (calls in rising order are cheapest).
class BiffDecryptor {
 public:
  virtual ~BiffDecryptor() = default;
  // `body` holds bytes [bodyPos + from, bodyPos + from + n) of a record
  // whose body starts at stream offset `bodyPos` and is `size` bytes long.
  // False when libcrypto fails (the bytes are then not to be used).
  virtual bool decrypt(uint64_t bodyPos, uint32_t size, uint32_t from, char* body, size_t n) = 0;
};

// From the FILEPASS record body, found in `stream` at `offset`: errors as
// for decryptOoxmlPackage, said of that stream and offset.
Result<std::unique_ptr<BiffDecryptor>> makeBiffDecryptor(std::string_view filepass, std::string_view password,
                                                         const std::string& fileName, const std::string& stream,
                                                         uint64_t offset);

// XOR obfuscation's key and verifier for a password given as one byte per
// character; exposed for tests.
uint16_t xorKeyMethod1(std::string_view passwordBytes);
uint16_t xorVerifierMethod1(std::string_view passwordBytes);

}  // namespace wb::detail
