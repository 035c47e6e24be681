/*
 * Decrypts password-protected workbooks with libcrypto's EVP interface, trying the password it is
 * given. For a package, decryptOoxmlPackage reads the EncryptionInfo version and dispatches to the
 * standard or agile scheme, each of which derives a key from a spun password hash, checks it
 * against the encrypted verifier, then decrypts EncryptedPackage into the bytes of the zip. For an
 * xls, makeBiffDecryptor reads the FILEPASS record, checks the password the same way and returns a
 * BiffDecryptor (XOR or RC4) that the record reader calls on each record body. Every failure is
 * turned into an Error by one Failures value built per call.
 */
#include "crypto_office.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "byte_reader.h"
#include "readers.h"
#include "text.h"
#include "xml_util.h"

namespace wb::detail {

namespace {

using Bytes = std::string;

// How a decryption that fails is said: the sentence, and the part or
// stream (and offset) it points at. A password other than the one tried
// and a scheme the reader cannot decrypt are both "password-protected";
// so is a call into libcrypto that fails (no memory, an algorithm this
// system's libcrypto does not offer), checked at every call: the workbook
// cannot be decrypted here either way.
struct Failures {
  // Held by reference: a Failures lives only within the call whose fileName it names.
  const std::string& fileName;
  std::string header;              // where the encryption header is
  std::string package;             // where what is decrypted is
  // Set only for an xls, where it is the FILEPASS record's offset; a package's header has none.
  std::optional<uint64_t> offset;  // of the header, where known
  // Left at zero by makeBiffDecryptor, whose path never reports tooLarge().
  uint64_t limit = 0;              // the most the package may decrypt to

  // No sentence: the error code alone says the workbook cannot be decrypted here.
  Error passwordProtected() const { return makeError(ErrorCode::PasswordProtected, fileName, {}, header, offset); }
  Error damaged() const {
    return makeError(ErrorCode::Damaged, fileName, "its encryption header is broken", header, offset);
  }
  Error tooLarge() const {
    return makeError(ErrorCode::TooLarge, fileName, "the encrypted package is larger than " + sizeText(limit), package);
  }
};

// RC4 and MD5-based schemes need OpenSSL 3's legacy provider; loading any
// provider by hand stops the default one from loading by itself, so both
// are loaded together, once. Null when RC4 is not to be had.
const EVP_CIPHER* rc4Cipher() {
  // Built once, on the first call; when either provider fails to load, or RC4 cannot be fetched,
  // every later call returns the same null.
  static const EVP_CIPHER* cipher = []() -> const EVP_CIPHER* {
    if (!OSSL_PROVIDER_load(nullptr, "legacy") || !OSSL_PROVIDER_load(nullptr, "default")) return nullptr;
    return EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
  }();
  return cipher;
}

// Both spellings are accepted; any other name gives null, which readAgileCommon treats as a scheme
// it cannot decrypt.
const EVP_MD* digestByName(std::string_view name) {
  if (name == "SHA1" || name == "SHA-1") return EVP_sha1();
  if (name == "SHA256" || name == "SHA-256") return EVP_sha256();
  if (name == "SHA384" || name == "SHA-384") return EVP_sha384();
  if (name == "SHA512" || name == "SHA-512") return EVP_sha512();
  if (name == "MD5") return EVP_md5();
  return nullptr;
}

// Little-endian: le32(1) gives the bytes 01 00 00 00, and le32(0x0102) gives 02 01 00 00.
Bytes le32(uint32_t v) {
  Bytes s(4, '\0');
  for (size_t i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// The password as UTF-16LE bytes (from UTF-8).
Bytes utf16le(std::string_view utf8) {
  // Each UTF-16 unit becomes its low byte then its high byte: "A" (0x41) gives 41 00.
  Bytes out;
  for (const char16_t u : utf8ToUtf16(utf8)) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

// The hash of `a` followed by `b`; nothing when libcrypto fails.
std::optional<Bytes> digest(const EVP_MD* md, std::string_view a, std::string_view b = {}) {
  // EVP_MAX_MD_SIZE holds any digest this file asks for; `len` gives the actual length, 20 for
  // SHA-1 and 16 for MD5.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 || EVP_DigestUpdate(ctx.get(), a.data(), a.size()) != 1 ||
      (!b.empty() && EVP_DigestUpdate(ctx.get(), b.data(), b.size()) != 1) ||
      EVP_DigestFinal_ex(ctx.get(), out, &len) != 1)
    return std::nullopt;
  return Bytes(reinterpret_cast<char*>(out), len);
}

// The password hash both package encryptions start from: H(salt +
// password), then `rounds` times H(round number + previous hash).
std::optional<Bytes> spunHash(const EVP_MD* md, std::string_view salt, std::string_view password, uint32_t rounds) {
  // With rounds = 0 this is just H(salt + password); the loop stops early once a digest fails,
  // leaving nullopt.
  std::optional<Bytes> h = digest(md, salt, utf16le(password));
  for (uint32_t i = 0; h && i < rounds; ++i) h = digest(md, le32(i), *h);
  return h;
}

// Truncated, or padded with `pad`, to `n` bytes.
Bytes fit(Bytes s, size_t n, char pad) {
  // A 20-byte SHA-1 fitted to 16 loses its last 4 bytes; fitted to 32 it gains 12 bytes of `pad`.
  s.resize(n, pad);
  return s;
}

// Null for any other key length, which callers report as password-protected.
const EVP_CIPHER* aes(size_t keyBytes, bool cbc) {
  switch (keyBytes) {
    case 16: return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 24: return cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    case 32: return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    default: return nullptr;
  }
}

// Decrypts whole blocks without padding; false on a cipher error.
bool aesDecrypt(const EVP_CIPHER* cipher, std::string_view key, std::string_view iv, const char* in, size_t n,
                char* out) {
  // Padding is off, so `n` must be a whole number of blocks or the final step fails; an empty `iv`
  // passes null, as ECB needs none. The context is freed on every path.
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len1 = 0, len2 = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                      iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.data())) == 1;
  ok = ok && EVP_CIPHER_CTX_set_padding(ctx, 0) == 1;
  ok = ok && EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out), &len1,
                               reinterpret_cast<const unsigned char*>(in), static_cast<int>(n)) == 1;
  ok = ok && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out) + len1, &len2) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

// EVP_DecodeBlock counts the bytes that '=' padding stands for, so they are cut off: "QQ=="
// decodes to 3 bytes, of which 1 is kept.
bool base64(std::string_view text, Bytes& out) {
  std::string clean;
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') clean += c;
  // Blanks are dropped first, so a value wrapped over lines still decodes; a length not a multiple
  // of 4 is refused.
  if (clean.size() % 4 != 0) return false;
  out.assign(clean.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) return false;
  size_t pad = 0;
  if (!clean.empty() && clean.back() == '=') ++pad;
  if (clean.size() > 1 && clean[clean.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return true;
}

// No real password-protected file asks for more rounds than the
// 100,000 spreadsheet programs use; a damaged header must not keep us hashing for hours.
constexpr uint32_t kMaxSpinCount = 10'000'000;

// --- Standard encryption of a package (docs/formats.md, Encrypted workbooks)

Result<Bytes> decryptStandard(ByteReader r, std::string_view password, std::string_view package, const Failures& fail) {
  // EncryptionInfo after the version: flags, the header's size, the header, then salt, verifier
  // and its hash.
  const uint32_t flags = r.u32();
  const uint32_t headerSize = r.u32();
  ByteReader header;
  if (!r.sub(headerSize, header)) return fail.damaged();
  header.u32();  // flags again
  header.u32();  // sizeExtra
  const uint32_t algId = header.u32();
  const uint32_t algIdHash = header.u32();
  uint32_t keyBits = header.u32();
  if (header.failed()) return fail.damaged();
  // fCryptoAPI and fAES must be set; fExternal (extensible) is not ours.
  if ((flags & 0x10) || !(flags & 0x20)) return fail.passwordProtected();
  if (algIdHash != 0 && algIdHash != 0x8004) return fail.passwordProtected();
  // A known algId sets the key size itself; with algId 0 the header's keyBits stands, and aes()
  // refuses any size other than 128, 192 or 256.
  if (algId == 0x660E) keyBits = 128;
  else if (algId == 0x660F) keyBits = 192;
  else if (algId == 0x6610) keyBits = 256;
  else if (algId != 0) return fail.passwordProtected();
  const EVP_CIPHER* cipher = aes(keyBits / 8, false);
  if (!cipher) return fail.passwordProtected();

  const uint32_t saltSize = r.u32();
  std::string_view salt, encVerifier, encHash;
  if (saltSize != 16 || !r.bytes(16, salt) || !r.bytes(16, encVerifier)) return fail.damaged();
  r.u32();  // verifier hash size (20)
  if (!r.bytes(32, encHash)) return fail.damaged();

  const EVP_MD* sha1 = EVP_sha1();
  // Standard encryption always spins 50,000 rounds, then hashes in block number 0.
  std::optional<Bytes> h = spunHash(sha1, salt, password, 50000);
  if (h) h = digest(sha1, *h, le32(0));
  if (!h) return fail.passwordProtected();
  // Each buffer is 64 bytes of a fixed value with the hash XORed over its first bytes; the two
  // digests make 40 bytes, of which the key takes the first keyBits/8 (16 for AES-128, 32 for
  // AES-256).
  Bytes b1(64, '\x36'), b2(64, '\x5c');
  for (size_t i = 0; i < h->size(); ++i) {
    b1[i] ^= (*h)[i];
    b2[i] ^= (*h)[i];
  }
  const std::optional<Bytes> x1 = digest(sha1, b1), x2 = digest(sha1, b2);
  if (!x1 || !x2) return fail.passwordProtected();
  const Bytes key = (*x1 + *x2).substr(0, keyBits / 8);

  // The verifier is one ECB block and its hash two; only the first 20 bytes of the decrypted hash
  // are SHA-1 output, the rest is block padding.
  char verifier[16], hash[32];
  if (!aesDecrypt(cipher, key, {}, encVerifier.data(), 16, verifier) ||
      !aesDecrypt(cipher, key, {}, encHash.data(), 32, hash))
    return fail.damaged();
  const std::optional<Bytes> expect = digest(sha1, std::string_view(verifier, 16));
  if (!expect) return fail.passwordProtected();
  if (*expect != std::string_view(hash, 20)) return fail.passwordProtected();

  // The package starts with an 8-byte size of the plain data, then the ciphertext; the size must
  // fit what follows before it is held to the limit.
  ByteReader p(package);
  const uint64_t size = p.u64();
  if (p.failed() || size > p.remaining()) return fail.damaged();
  if (size > fail.limit) return fail.tooLarge();
  // A trailing partial block is left out of the decryption.
  const size_t whole = p.remaining() / 16 * 16;
  Bytes zip(whole, '\0');
  if (!aesDecrypt(cipher, key, {}, package.data() + 8, whole, zip.data())) return fail.damaged();
  // With 100 bytes after the size, `whole` is 96, so a stated size of 98 cannot be met and the
  // package is damaged.
  if (size > whole) return fail.damaged();
  zip.resize(size);
  return zip;
}

// --- Agile encryption of a package ---------------------------------------

struct AgileParams {
  // The settings of one keyData or encryptedKey element: keyData's decrypt the package, the
  // password encryptor's decrypt the secret key.
  Bytes salt;
  const EVP_MD* md = nullptr;
  size_t keyBytes = 0, blockSize = 0, hashSize = 0;
  uint32_t spinCount = 0;
  Bytes encVerifierInput, encVerifierHash, encKey;
};

// Accepts only AES in CBC mode with a known hash, a 16-, 24- or 32-byte key, 16-byte blocks and a
// non-empty salt; anything else is a scheme not decrypted here.
bool readAgileCommon(const pugi::xml_node& n, AgileParams& p) {
  if (std::string_view(n.attribute("cipherAlgorithm").as_string()) != "AES") return false;
  if (std::string_view(n.attribute("cipherChaining").as_string()) != "ChainingModeCBC") return false;
  p.md = digestByName(n.attribute("hashAlgorithm").as_string());
  p.keyBytes = n.attribute("keyBits").as_uint() / 8;
  p.blockSize = n.attribute("blockSize").as_uint();
  p.hashSize = n.attribute("hashSize").as_uint();
  return p.md && aes(p.keyBytes, true) && p.blockSize == 16 && base64(n.attribute("saltValue").as_string(), p.salt) &&
         !p.salt.empty();
}

Result<Bytes> decryptAgile(std::string_view xml, std::string_view password, std::string_view package,
                           const Failures& fail) {
  // Parsed as the reader parses every XML part (kXmlBase, nesting bounded);
  // the sentence of a parse error is not needed, only that it failed.
  const auto doc = parseXml(std::string(xml), kXmlBase, {}, "EncryptionInfo");
  // The agile header is XML that follows the 8 bytes of version and reserved field; XML that will
  // not parse is damage.
  if (!doc) return fail.damaged();
  const auto enc = child(doc.value()->doc, "encryption");
  AgileParams data, pw;
  if (!readAgileCommon(child(enc, "keyData"), data)) return fail.passwordProtected();
  pugi::xml_node passwordNode;
  // When several password encryptors are listed, the last one is used.
  for (auto ke : child(enc, "keyEncryptors").children()) {
    if (std::string_view(ke.attribute("uri").as_string()) ==
        "http://schemas.microsoft.com/office/2006/keyEncryptor/password")
      passwordNode = child(ke, "encryptedKey");
  }
  if (!passwordNode || !readAgileCommon(passwordNode, pw)) return fail.passwordProtected();
  pw.spinCount = passwordNode.attribute("spinCount").as_uint();
  // A spin count past kMaxSpinCount is refused before any hashing starts.
  if (pw.spinCount > kMaxSpinCount) return fail.passwordProtected();
  if (!base64(passwordNode.attribute("encryptedVerifierHashInput").as_string(), pw.encVerifierInput) ||
      !base64(passwordNode.attribute("encryptedVerifierHashValue").as_string(), pw.encVerifierHash) ||
      !base64(passwordNode.attribute("encryptedKeyValue").as_string(), pw.encKey))
    return fail.damaged();

  const std::optional<Bytes> h = spunHash(pw.md, pw.salt, password, pw.spinCount);
  if (!h) return fail.passwordProtected();
  // One IV, the password salt fitted to the block size, serves all three decryptions below.
  const Bytes iv = fit(pw.salt, pw.blockSize, '\x36');
  const EVP_CIPHER* pwCipher = aes(pw.keyBytes, true);
  // Password-protected when libcrypto fails, damaged when the data is unfit.
  auto decryptWith = [&](const char* blockKey, const Bytes& in) -> Result<Bytes> {
    const std::optional<Bytes> hk = digest(pw.md, *h, std::string_view(blockKey, 8));
    if (!hk) return fail.passwordProtected();
    const Bytes key = fit(*hk, pw.keyBytes, '\x36');
    if (in.empty() || in.size() % pw.blockSize != 0) return fail.damaged();
    Bytes out(in.size(), '\0');
    if (!aesDecrypt(pwCipher, key, iv, in.data(), in.size(), out.data())) return fail.damaged();
    return out;
  };
  // Each of the three values has its own fixed block key, so they are decrypted with three
  // different keys.
  auto verifierInputOr = decryptWith("\xfe\xa7\xd2\x76\x3b\x4b\x9e\x79", pw.encVerifierInput);
  if (!verifierInputOr) return verifierInputOr.error();
  auto verifierHashOr = decryptWith("\xd7\xaa\x0f\x6d\x30\x61\x34\x4e", pw.encVerifierHash);
  if (!verifierHashOr) return verifierHashOr.error();
  auto secretOr = decryptWith("\x14\x6e\x0b\xe7\xab\xac\xd0\xd6", pw.encKey);
  if (!secretOr) return secretOr.error();
  const Bytes& verifierInput = verifierInputOr.value();
  const Bytes& verifierHash = verifierHashOr.value();
  Bytes& secret = secretOr.value();
  // The verifier input is hashed at its true length, the salt's; the decrypted hash is padded to
  // whole blocks, so only its prefix is compared (20 of 32 bytes with SHA-1).
  const std::optional<Bytes> expect = digest(pw.md, verifierInput.substr(0, pw.salt.size()));
  if (!expect) return fail.passwordProtected();
  if (verifierHash.size() < expect->size() || verifierHash.compare(0, expect->size(), *expect) != 0)
    return fail.passwordProtected();
  // The decrypted secret is padded to blocks as well; it is cut to keyData's key size.
  if (secret.size() < data.keyBytes) return fail.damaged();
  secret.resize(data.keyBytes);

  ByteReader p(package);
  const uint64_t size = p.u64();
  if (p.failed() || size > p.remaining()) return fail.damaged();
  if (size > fail.limit) return fail.tooLarge();
  // The package is encrypted in 4096-byte segments, each with its own IV
  // made from the key data's salt and the segment number.
  const EVP_CIPHER* cipher = aes(data.keyBytes, true);
  // Only whole blocks are decrypted; if that falls short of the stated size the package is
  // damaged.
  const size_t total = p.remaining() / data.blockSize * data.blockSize;
  if (total < size) return fail.damaged();
  Bytes zip(total, '\0');
  const char* in = package.data() + 8;
  // Segment 2, for example, covers bytes 8192 to 12287, with its IV H(keyData salt + le32(2))
  // fitted to 16 bytes; the last segment may be shorter but is still whole blocks.
  for (size_t off = 0, seg = 0; off < total; off += 4096, ++seg) {
    const size_t n = std::min<size_t>(4096, total - off);
    const std::optional<Bytes> segHash = digest(data.md, data.salt, le32(static_cast<uint32_t>(seg)));
    if (!segHash) return fail.passwordProtected();
    const Bytes segIv = fit(*segHash, data.blockSize, '\x36');
    if (!aesDecrypt(cipher, secret, segIv, in + off, n, zip.data() + off)) return fail.damaged();
  }
  // What lies past the stated size is block padding and is dropped.
  zip.resize(size);
  return zip;
}

// --- xls: RC4 and RC4 with the CryptoAPI key --------------------------------

// The keystream restarts with a new key every 1024 bytes of the Workbook
// stream; record headers and unencrypted records still use up keystream.
class Rc4Decryptor : public BiffDecryptor {
 public:
  enum class Kind { Binary, CryptoApi };
  // A null context makes every start() fail, so decryption reports failure rather than crashing.
  Rc4Decryptor(Kind kind, Bytes base, size_t keyBytes) : kind_(kind), base_(std::move(base)), keyBytes_(keyBytes) {
    ctx_ = EVP_CIPHER_CTX_new();
  }
  ~Rc4Decryptor() override { EVP_CIPHER_CTX_free(ctx_); }

  // Binary: MD5(base + block number), cut to 16 bytes. CryptoAPI: SHA-1(base + block number) cut
  // to the key size and zero-padded to at least 16, so a 40-bit key is 5 bytes plus 11 zeros and a
  // 128-bit key is 16 bytes with none.
  std::optional<Bytes> keyFor(uint32_t block) const {
    if (kind_ == Kind::Binary) {
      std::optional<Bytes> k = digest(EVP_md5(), base_, le32(block));
      if (k) k->resize(std::min<size_t>(k->size(), 16));
      return k;
    }
    // A 40-bit CryptoAPI key is used as a 128-bit key whose last 11 bytes are zero.
    const std::optional<Bytes> h = digest(EVP_sha1(), base_, le32(block));
    if (!h) return std::nullopt;
    return fit(h->substr(0, keyBytes_), std::max<size_t>(keyBytes_, 16), '\0');
  }
  // Sets the cipher, then the key length, then the key, as a variable-length RC4 key needs; the
  // keystream of block b begins at stream offset b × 1024.
  bool start(uint32_t block) {
    const std::optional<Bytes> key = keyFor(block);
    if (!ctx_ || !key || EVP_CipherInit_ex(ctx_, rc4Cipher(), nullptr, nullptr, nullptr, 0) != 1 ||
        EVP_CIPHER_CTX_set_key_length(ctx_, static_cast<int>(key->size())) != 1 ||
        EVP_CipherInit_ex(ctx_, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key->data()), nullptr, 0) != 1)
      return false;
    block_ = block;
    pos_ = static_cast<uint64_t>(block) * 1024;
    return true;
  }
  // Decrypts in place and advances pos_, the stream offset the keystream has reached.
  bool apply(char* data, size_t n) {
    int outl = 0;
    if (EVP_CipherUpdate(ctx_, reinterpret_cast<unsigned char*>(data), &outl, reinterpret_cast<unsigned char*>(data),
                         static_cast<int>(n)) != 1)
      return false;
    pos_ += n;
    return true;
  }
  // `bodyPos + from` is the stream offset of the first byte to decrypt. RC4 cannot rewind, so a
  // new block or an offset behind pos_ restarts the block's keystream. For a first call at offset
  // 1030, block 1 starts at 1024, 6 bytes of keystream are thrown away, and decryption runs up to
  // 2048.
  bool decrypt(uint64_t bodyPos, uint32_t, uint32_t from, char* body, size_t n) override {
    uint64_t pos = bodyPos + from;
    while (n > 0) {
      const uint32_t block = static_cast<uint32_t>(pos / 1024);
      if (!started_ || block != block_ || pos < pos_) {
        started_ = start(block);
        if (!started_) return false;
      }
      // The key stream up to `pos` is used up on bytes that are thrown away.
      while (pos_ < pos)
        if (!apply(skip_.data(), static_cast<size_t>(std::min<uint64_t>(skip_.size(), pos - pos_)))) return false;
      // Stops at the block's end: at offset 1030 with 2000 bytes, 1018 are taken before block 2 is
      // started.
      const size_t take = static_cast<size_t>(std::min<uint64_t>(n, (static_cast<uint64_t>(block) + 1) * 1024 - pos));
      if (!apply(body, take)) return false;
      body += take;
      n -= take;
      pos += take;
    }
    return true;
  }
  // The verifier and its hash are one RC4 run with the block-0 key:
  // whether the password is the one the file was encrypted with.
  Result<void> verify(std::string_view encVerifier, std::string_view encHash, const Failures& fail) {
    // The hash's keystream follows on from the verifier's end, so both are applied in order.
    if (!rc4Cipher() || !start(0)) return fail.passwordProtected();
    Bytes v(encVerifier), h(encHash);
    if (!apply(v.data(), v.size()) || !apply(h.data(), h.size())) return fail.passwordProtected();
    // Cleared so that the first decrypt() starts block 0 afresh rather than continuing past the
    // verifier.
    started_ = false;
    // The digest is compared with the hash's prefix: 16 bytes for MD5, 20 for SHA-1.
    const std::optional<Bytes> expect = kind_ == Kind::Binary ? digest(EVP_md5(), v) : digest(EVP_sha1(), v);
    if (!expect || h.size() < expect->size() || h.compare(0, expect->size(), *expect) != 0)
      return fail.passwordProtected();
    return {};
  }

 private:
  Kind kind_;
  // The 5-byte MD5 base for Binary, or SHA-1(salt + password) for CryptoApi.
  Bytes base_;
  // Used only by CryptoApi; Binary keys are always 16 bytes.
  size_t keyBytes_;
  EVP_CIPHER_CTX* ctx_ = nullptr;
  bool started_ = false;
  // The block whose key the context now holds; valid only while started_ is set.
  uint32_t block_ = 0;
  uint64_t pos_ = 0;
  std::array<char, 1024> skip_{};  // what skipped key stream is applied to
};

// --- xls: XOR obfuscation ------------------------------------------------

constexpr std::array<uint16_t, 15> kInitialCode = {0xE1F0, 0x1D0F, 0xCC9C, 0x84C0, 0x110C, 0x0E10, 0xF1CE, 0x313E,
                                                   0x1872, 0xE139, 0xD40F, 0x84F9, 0x280C, 0xA96A, 0x4EC3};
constexpr std::array<uint16_t, 105> kXorMatrix = {
    0xAEFC, 0x4DD9, 0x9BB2, 0x2745, 0x4E8A, 0x9D14, 0x2A09, 0x7B61, 0xF6C2, 0xFDA5, 0xEB6B, 0xC6F7, 0x9DCF, 0x2BBF,
    0x4563, 0x8AC6, 0x05AD, 0x0B5A, 0x16B4, 0x2D68, 0x5AD0, 0x0375, 0x06EA, 0x0DD4, 0x1BA8, 0x3750, 0x6EA0, 0xDD40,
    0xD849, 0xA0B3, 0x5147, 0xA28E, 0x553D, 0xAA7A, 0x44D5, 0x6F45, 0xDE8A, 0xAD35, 0x4A4B, 0x9496, 0x390D, 0x721A,
    0xEB23, 0xC667, 0x9CEF, 0x29FF, 0x53FE, 0xA7FC, 0x5FD9, 0x47D3, 0x8FA6, 0x0F6D, 0x1EDA, 0x3DB4, 0x7B68, 0xF6D0,
    0xB861, 0x60E3, 0xC1C6, 0x93AD, 0x377B, 0x6EF6, 0xDDEC, 0x45A0, 0x8B40, 0x06A1, 0x0D42, 0x1A84, 0x3508, 0x6A10,
    0xAA51, 0x4483, 0x8906, 0x022D, 0x045A, 0x08B4, 0x1168, 0x76B4, 0xED68, 0xCAF1, 0x85C3, 0x1BA7, 0x374E, 0x6E9C,
    0x3730, 0x6E60, 0xDCC0, 0xA9A1, 0x4363, 0x86C6, 0x1DAD, 0x3331, 0x6662, 0xCCC4, 0x89A9, 0x0373, 0x06E6, 0x0DCC,
    0x1021, 0x2042, 0x4084, 0x8108, 0x1231, 0x2462, 0x48C4};
constexpr std::array<uint8_t, 15> kPadArray = {0xBB, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0xB9, 0x80,
                                               0x00, 0xBE, 0x0F, 0x00, 0xBF, 0x0F, 0x00};

// Callers pass only 2 and 3; rol(0x81, 3) is 0x0C.
uint8_t rol(uint8_t b, int n) { return static_cast<uint8_t>((b << n) | (b >> (8 - n))); }

// One byte per character: the low byte, or the high byte when the low one is 0.
Bytes xorPasswordBytes(std::string_view password) {
  // At most 15 bytes; "ab" gives 'a', 'b', and a character U+0100 gives 0x01.
  const Bytes u = utf16le(password);
  Bytes out;
  for (size_t i = 0; i + 1 < u.size() && out.size() < 15; i += 2) out += u[i] != 0 ? u[i] : u[i + 1];
  return out;
}

class XorDecryptor : public BiffDecryptor {
 public:
  explicit XorDecryptor(const std::array<uint8_t, 16>& a) : array_(a) {}
  bool decrypt(uint64_t bodyPos, uint32_t size, uint32_t from, char* body, size_t n) override {
    // The array index starts at (record data offset + record size) mod 16.
    uint64_t index = bodyPos + size + from;
    for (size_t i = 0; i < n; ++i, ++index)
      body[i] = static_cast<char>(rol(static_cast<uint8_t>(body[i]), 3) ^ array_[index & 15]);
    return true;
  }

 private:
  std::array<uint8_t, 16> array_;
};

}  // namespace

// Starts from the table entry for the password's length, then walks the characters from last to
// first, looking at 7 bits of each from bit 6 down; each set bit XORs in the matrix entry at a
// falling index, so the last character uses entries 104 to 98.
uint16_t xorKeyMethod1(std::string_view pw) {
  if (pw.empty()) return 0;
  uint16_t key = kInitialCode[pw.size() - 1];
  int element = 0x68;
  for (size_t i = pw.size(); i-- > 0;) {
    uint8_t c = static_cast<uint8_t>(pw[i]);
    for (int j = 0; j < 7; ++j, --element) {
      if (c & 0x40) key ^= kXorMatrix[static_cast<size_t>(element)];
      c = static_cast<uint8_t>(c << 1);
    }
  }
  return key;
}

// The length byte is prepended, then the bytes are taken from last to first, each time rotating
// the 15-bit value left once and XORing the byte in. For "a": 0x61, then 0xC2 ^ 1 = 0xC3, and 0xC3
// ^ 0xCE4B = 0xCE88.
uint16_t xorVerifierMethod1(std::string_view pw) {
  uint16_t v = 0;
  Bytes arr = static_cast<char>(pw.size()) + Bytes(pw);
  for (size_t i = arr.size(); i-- > 0;) {
    const uint16_t rotated = static_cast<uint16_t>(((v & 0x4000) ? 1 : 0) | ((v * 2) & 0x7FFF));
    v = static_cast<uint16_t>(rotated ^ static_cast<uint8_t>(arr[i]));
  }
  return static_cast<uint16_t>(v ^ 0xCE4B);
}

Result<std::string> decryptOoxmlPackage(std::string_view encryptionInfo, std::string_view encryptedPackage,
                                        std::string_view password, uint64_t limit, const std::string& fileName) {
  // Errors name the EncryptionInfo stream for the header and EncryptedPackage for a package over
  // `limit`.
  const Failures fail{fileName, "EncryptionInfo", "EncryptedPackage", std::nullopt, limit};
  ByteReader r(encryptionInfo);
  const uint16_t major = r.u16();
  const uint16_t minor = r.u16();
  if (r.failed()) return fail.damaged();
  // Version 4.4 is agile, whose reserved field must be 0x40 and whose XML begins after those 8
  // bytes.
  if (major == 4 && minor == 4) {
    if (r.u32() != 0x40) return fail.passwordProtected();
    return decryptAgile(encryptionInfo.substr(8), password, encryptedPackage, fail);
  }
  // Minor version 2 with major 2, 3 or 4 is standard encryption; any other version is one not
  // decrypted here.
  if ((major == 2 || major == 3 || major == 4) && minor == 2)
    return decryptStandard(r, password, encryptedPackage, fail);
  return fail.passwordProtected();
}

Result<std::unique_ptr<BiffDecryptor>> makeBiffDecryptor(std::string_view filepass, std::string_view password,
                                                         const std::string& fileName, const std::string& stream,
                                                         uint64_t offset) {
  // The record's own stream is named both as header and as package, at the record's offset.
  const Failures fail{fileName, stream, stream, offset};
  ByteReader r(filepass);
  const uint16_t type = r.u16();
  if (r.failed()) return fail.damaged();
  if (type == 0) {
    const uint16_t key = r.u16();
    const uint16_t verifier = r.u16();
    if (r.failed()) return fail.damaged();
    const Bytes pw = xorPasswordBytes(password);
    // A password that gives no bytes cannot match and is refused outright.
    if (pw.empty() || xorKeyMethod1(pw) != key || xorVerifierMethod1(pw) != verifier) return fail.passwordProtected();
    std::array<uint8_t, 16> a{};
    // Password bytes fill the array, then pad bytes follow: a 3-byte password takes pad entries 0
    // to 12 for indices 3 to 15. Even indices are XORed with the key's low byte, odd ones with its
    // high byte, then rotated left 2.
    for (size_t i = 0; i < 16; ++i) {
      const uint8_t b = i < pw.size() ? static_cast<uint8_t>(pw[i]) : kPadArray[i - pw.size()];
      const uint8_t k = (i & 1) ? static_cast<uint8_t>(key >> 8) : static_cast<uint8_t>(key & 0xFF);
      a[i] = rol(static_cast<uint8_t>(b ^ k), 2);
    }
    return std::unique_ptr<BiffDecryptor>(std::make_unique<XorDecryptor>(a));
  }
  if (type != 1) return fail.passwordProtected();
  const uint16_t major = r.u16();
  const uint16_t minor = r.u16();
  if (r.failed()) return fail.damaged();
  // Both RC4 schemes below need RC4, so without it the workbook is password-protected here.
  if (!rc4Cipher()) return fail.passwordProtected();
  // RC4 1.1: salt, verifier and hash are 16 bytes each. The base is the first 5 bytes of MD5 over
  // 16 copies of (first 5 bytes of MD5(password) + salt), 336 bytes in all.
  if (major == 1 && minor == 1) {
    std::string_view salt, encVerifier, encHash;
    if (!r.bytes(16, salt) || !r.bytes(16, encVerifier) || !r.bytes(16, encHash)) return fail.damaged();
    const std::optional<Bytes> h0 = digest(EVP_md5(), utf16le(password));
    if (!h0) return fail.passwordProtected();
    Bytes buf;
    for (int i = 0; i < 16; ++i) buf += h0->substr(0, 5) + Bytes(salt);
    const std::optional<Bytes> base = digest(EVP_md5(), buf);
    if (!base) return fail.passwordProtected();
    auto d = std::make_unique<Rc4Decryptor>(Rc4Decryptor::Kind::Binary, base->substr(0, 5), 16);
    if (auto verified = d->verify(encVerifier, encHash, fail); !verified) return verified.error();
    return std::unique_ptr<BiffDecryptor>(std::move(d));
  }
  // CryptoAPI RC4: the header's first 8 bytes (flags again and sizeExtra) are skipped; algId must
  // be 0 or RC4's, and algIdHash 0 or SHA-1's.
  if ((major == 2 || major == 3 || major == 4) && minor == 2) {
    r.u32();  // flags
    const uint32_t headerSize = r.u32();
    ByteReader header;
    if (!r.sub(headerSize, header)) return fail.damaged();
    header.skip(8);
    const uint32_t algId = header.u32();
    const uint32_t algIdHash = header.u32();
    uint32_t keyBits = header.u32();
    if (header.failed()) return fail.damaged();
    if ((algId != 0 && algId != 0x6801) || (algIdHash != 0 && algIdHash != 0x8004)) return fail.passwordProtected();
    // A key size of 0 means 40 bits; otherwise 40 to 128 bits in whole bytes, so 56 gives a 7-byte
    // key.
    if (keyBits == 0) keyBits = 40;
    if (keyBits < 40 || keyBits > 128 || keyBits % 8 != 0) return fail.passwordProtected();
    const uint32_t saltSize = r.u32();
    std::string_view salt, encVerifier, encHash;
    if (saltSize != 16 || !r.bytes(16, salt) || !r.bytes(16, encVerifier)) return fail.damaged();
    r.u32();  // verifier hash size
    if (!r.bytes(20, encHash)) return fail.damaged();
    // Unlike the package schemes, this base is a single SHA-1 of salt and password, with no
    // spinning.
    const std::optional<Bytes> base = digest(EVP_sha1(), salt, utf16le(password));
    if (!base) return fail.passwordProtected();
    auto d = std::make_unique<Rc4Decryptor>(Rc4Decryptor::Kind::CryptoApi, *base, keyBits / 8);
    if (auto verified = d->verify(encVerifier, encHash, fail); !verified) return verified.error();
    return std::unique_ptr<BiffDecryptor>(std::move(d));
  }
  // RC4 with any other version is a scheme not decrypted here.
  return fail.passwordProtected();
}

}  // namespace wb::detail
