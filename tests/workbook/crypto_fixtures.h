// The encrypting side of password protection, for fixtures only: xls
// record streams (XOR obfuscation, RC4, RC4 CryptoAPI) and xlsx packages
// (standard and agile encryption). Written from the published algorithms
// with libcrypto's primitives, separately from the reader's decrypting
// code, so that a fixture checks the reader rather than repeating it.
#pragma once

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <functional>
#include <string>

#include "workbook/crypto_office.h"
#include "xls_fixtures.h"

namespace cryptofix {

using xlsfix::u16;
using xlsfix::u32;

inline std::string ascii16(const std::string& s) {
  std::string o;
  for (char c : s) o += std::string(1, c) + '\0';
  return o;
}

inline std::string hash(const EVP_MD* md, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, md, nullptr);
  return std::string(reinterpret_cast<char*>(out), n);
}

inline std::string cipher(const EVP_CIPHER* c, const std::string& key, const std::string& iv, const std::string& in) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, c, nullptr, nullptr, nullptr, 1);
  EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size()));
  EVP_CipherInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                    iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.data()), 1);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  std::string out(in.size() + 32, '\0');
  int n1 = 0, n2 = 0;
  EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n1,
                   reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n1, &n2);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

inline const EVP_CIPHER* rc4() {
  static const EVP_CIPHER* c = [] {
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
    return EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
  }();
  return c;
}

// Applies `transform(streamOffset, indexInBody, recordBodyPos, recordSize, byte)`
// to every encrypted byte of a BIFF8 stream after its FILEPASS record:
// record headers and the records never encrypted are left alone, as are
// the first four bytes of BOUNDSHEET.
inline void encryptRecords(std::string& s,
                           const std::function<char(uint64_t pos, uint64_t bodyPos, uint32_t size, char b)>& f) {
  size_t at = 0;
  bool after = false;
  while (at + 4 <= s.size()) {
    const auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(s[at + k])); };
    const auto type = static_cast<uint16_t>(byte(0) | byte(1) << 8);
    const uint32_t size = byte(2) | byte(3) << 8;
    const size_t body = at + 4;
    const bool clear = type == 0x0809 || type == 0x002F || type == 0x00E1 || type == 0x0194 || type == 0x0195 ||
                       type == 0x0196 || type == 0x0138;
    if (after && !clear)
      for (uint32_t i = type == 0x0085 ? 4 : 0; i < size; ++i) s[body + i] = f(body + i, body, size, s[body + i]);
    if (type == 0x002F) after = true;
    at = body + size;
  }
}

// RC4 keystream bytes for stream positions, a new key every 1024 bytes.
inline std::string keystream(size_t length, const std::function<std::string(uint32_t)>& keyFor) {
  std::string ks;
  for (uint32_t block = 0; ks.size() < length; ++block) ks += cipher(rc4(), keyFor(block), {}, std::string(1024, '\0'));
  return ks;
}

const std::string kSalt = "0123456789abcdef";
const std::string kVerifier = "fedcba9876543210";

// ---- xls ----------------------------------------------------------------

// XOR obfuscation as the format writes it: the array
// built with XorRor (the reader builds an equivalent one another way), each
// byte rotated left by 5 and XORed with the array at (record data offset +
// record size + index) mod 16. The key and verifier come from the reader,
// checked against a known value in crypto_test.cpp.
inline std::string xorStream(const std::vector<xlsfix::SheetSpec>& sheets, const std::string& password) {
  const uint16_t key = wb::detail::xorKeyMethod1(password);
  const uint16_t verifier = wb::detail::xorVerifierMethod1(password);
  static const uint8_t pad[15] = {0xBB, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0xB9, 0x80,
                                  0x00, 0xBE, 0x0F, 0x00, 0xBF, 0x0F, 0x00};
  auto xorRor = [](uint8_t a, uint8_t b) {
    const uint8_t x = a ^ b;
    return static_cast<uint8_t>((x >> 1) | (x << 7));
  };
  const auto hi = static_cast<uint8_t>(key >> 8), lo = static_cast<uint8_t>(key & 0xFF);
  uint8_t arr[16] = {};
  int index = static_cast<int>(password.size());
  if (index % 2 == 1) {
    arr[index] = xorRor(pad[0], hi);
    --index;
    arr[index] = xorRor(static_cast<uint8_t>(password.back()), lo);
  }
  while (index > 0) {
    --index;
    arr[index] = xorRor(static_cast<uint8_t>(password[static_cast<size_t>(index)]), hi);
    --index;
    arr[index] = xorRor(static_cast<uint8_t>(password[static_cast<size_t>(index)]), lo);
  }
  index = 15;
  for (int padIndex = 15 - static_cast<int>(password.size()); padIndex > 0;) {
    arr[index--] = xorRor(pad[padIndex--], hi);
    arr[index--] = xorRor(pad[padIndex--], lo);
  }
  std::string s = xlsfix::workbookStream(sheets, true, 1200, u16(0) + u16(key) + u16(verifier));
  // Encryption: XOR with the array, then rotate left by 5 (the reader
  // undoes it by rotating right 5 = left 3, then XOR).
  encryptRecords(s, [&](uint64_t pos, uint64_t, uint32_t size, char b) {
    const uint8_t v = static_cast<uint8_t>(b);
    const uint8_t rotated = static_cast<uint8_t>((v << 5) | (v >> 3));
    return static_cast<char>(rotated ^ arr[(pos + size) & 15]);
  });
  return s;
}

// RC4 (FILEPASS version 1.1): MD5 of the password, five bytes of it salted
// sixteen times, MD5 again, five bytes; each block's key is the MD5 of
// those five bytes and the block number.
inline std::string rc4Stream(const std::vector<xlsfix::SheetSpec>& sheets, const std::string& password) {
  const std::string h0 = hash(EVP_md5(), ascii16(password)).substr(0, 5);
  std::string buf;
  for (int i = 0; i < 16; ++i) buf += h0 + kSalt;
  const std::string base = hash(EVP_md5(), buf).substr(0, 5);
  auto keyFor = [&](uint32_t b) { return hash(EVP_md5(), base + u32(b)); };
  const std::string enc = cipher(rc4(), keyFor(0), {}, kVerifier + hash(EVP_md5(), kVerifier));
  std::string s = xlsfix::workbookStream(sheets, true, 1200, u16(1) + u16(1) + u16(1) + kSalt + enc);
  const std::string ks = keystream(s.size(), keyFor);
  encryptRecords(s, [&](uint64_t pos, uint64_t, uint32_t, char b) { return static_cast<char>(b ^ ks[pos]); });
  return s;
}

// RC4 CryptoAPI (FILEPASS version 4.2): SHA-1 of salt and password; each
// block's key is the SHA-1 of that and the block number, cut to the key size.
inline std::string cryptoApiStream(const std::vector<xlsfix::SheetSpec>& sheets, const std::string& password) {
  const std::string base = hash(EVP_sha1(), kSalt + ascii16(password));
  auto keyFor = [&](uint32_t b) { return hash(EVP_sha1(), base + u32(b)).substr(0, 16); };
  const std::string enc = cipher(rc4(), keyFor(0), {}, kVerifier + hash(EVP_sha1(), kVerifier));
  const std::string csp = ascii16("Microsoft Enhanced Cryptographic Provider v1.0") + std::string(2, '\0');
  const std::string header = u32(0x04) + u32(0) + u32(0x6801) + u32(0x8004) + u32(128) + u32(1) + u32(0) + u32(0) + csp;
  const std::string filepass = u16(1) + u16(4) + u16(2) + u32(0x04) + u32(static_cast<uint32_t>(header.size())) +
                               header + u32(16) + kSalt + enc.substr(0, 16) + u32(20) + enc.substr(16);
  std::string s = xlsfix::workbookStream(sheets, true, 1200, filepass);
  const std::string ks = keystream(s.size(), keyFor);
  encryptRecords(s, [&](uint64_t pos, uint64_t, uint32_t, char b) { return static_cast<char>(b ^ ks[pos]); });
  return s;
}

// ---- OOXML ----------------------------------------------------------------

inline std::string padTo(std::string s, size_t block) {
  s.resize((s.size() + block - 1) / block * block, '\0');
  return s;
}

// Standard encryption, AES-128.
inline std::pair<std::string, std::string> standardPackage(const std::string& zip, const std::string& password) {
  std::string h = hash(EVP_sha1(), kSalt + ascii16(password));
  for (uint32_t i = 0; i < 50000; ++i) h = hash(EVP_sha1(), u32(i) + h);
  h = hash(EVP_sha1(), h + u32(0));
  std::string x1(64, '\x36'), x2(64, '\x5c');
  for (size_t i = 0; i < h.size(); ++i) x1[i] ^= h[i], x2[i] ^= h[i];
  const std::string key = (hash(EVP_sha1(), x1) + hash(EVP_sha1(), x2)).substr(0, 16);
  const std::string csp = ascii16("Microsoft Enhanced RSA and AES Cryptographic Provider") + std::string(2, '\0');
  const std::string header =
      u32(0x24) + u32(0) + u32(0x660E) + u32(0x8004) + u32(128) + u32(0x18) + u32(0) + u32(0) + csp;
  const std::string info = u16(3) + u16(2) + u32(0x24) + u32(static_cast<uint32_t>(header.size())) + header + u32(16) +
                           kSalt + cipher(EVP_aes_128_ecb(), key, {}, kVerifier) + u32(20) +
                           cipher(EVP_aes_128_ecb(), key, {}, padTo(hash(EVP_sha1(), kVerifier), 16));
  const std::string package =
      u32(static_cast<uint32_t>(zip.size())) + u32(0) + cipher(EVP_aes_128_ecb(), key, {}, padTo(zip, 16));
  return {info, package};
}

inline std::string b64(const std::string& s) {
  std::string out(4 * ((s.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Agile encryption, AES-256 with SHA-512.
inline std::pair<std::string, std::string> agilePackage(const std::string& zip, const std::string& password,
                                                        uint32_t spinCount = 1000) {
  const std::string keySalt = "KEYDATA-SALT-16b", pwSalt = kSalt, secret(32, '\x5a');
  std::string h = hash(EVP_sha512(), pwSalt + ascii16(password));
  for (uint32_t i = 0; i < spinCount; ++i) h = hash(EVP_sha512(), u32(i) + h);
  auto encryptWith = [&](const std::string& blockKey, const std::string& data) {
    const std::string key = hash(EVP_sha512(), h + blockKey).substr(0, 32);
    return cipher(EVP_aes_256_cbc(), key, pwSalt, padTo(data, 16));
  };
  const std::string verifierInput = kVerifier;
  const std::string encInput = encryptWith("\xfe\xa7\xd2\x76\x3b\x4b\x9e\x79", verifierInput);
  const std::string encHash = encryptWith("\xd7\xaa\x0f\x6d\x30\x61\x34\x4e", hash(EVP_sha512(), verifierInput));
  const std::string encKey = encryptWith("\x14\x6e\x0b\xe7\xab\xac\xd0\xd6", secret);
  std::string encrypted;
  for (size_t off = 0, seg = 0; off < zip.size(); off += 4096, ++seg) {
    const std::string iv = hash(EVP_sha512(), keySalt + u32(static_cast<uint32_t>(seg))).substr(0, 16);
    encrypted += cipher(EVP_aes_256_cbc(), secret, iv, padTo(zip.substr(off, 4096), 16));
  }
  const std::string common =
      "blockSize=\"16\" keyBits=\"256\" hashSize=\"64\" cipherAlgorithm=\"AES\" "
      "cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA512\" ";
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\" "
      "xmlns:p=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
      "<keyData saltSize=\"16\" " +
      common + "saltValue=\"" + b64(keySalt) +
      "\"/>"
      "<keyEncryptors><keyEncryptor uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
      "<p:encryptedKey spinCount=\"" +
      std::to_string(spinCount) + "\" saltSize=\"16\" " + common + "saltValue=\"" + b64(pwSalt) +
      "\" encryptedVerifierHashInput=\"" + b64(encInput) + "\" encryptedVerifierHashValue=\"" + b64(encHash) +
      "\" encryptedKeyValue=\"" + b64(encKey) + "\"/></keyEncryptor></keyEncryptors></encryption>";
  return {u16(4) + u16(4) + u32(0x40) + xml, u32(static_cast<uint32_t>(zip.size())) + u32(0) + encrypted};
}

}  // namespace cryptofix
