// A compound file is an xls workbook (a Workbook or Book stream) or an
// xlsx-family package encrypted with a password (EncryptionInfo +
// EncryptedPackage); anything else stored in one (a word-processing or
// presentation document) is not a workbook. docs/formats.md, Compound files.
#include <functional>
#include <string>

#include "cfb_file.h"
#include "crypto_office.h"
#include "readers.h"
#include "xls_reader.h"

namespace wb::detail {

namespace {

// No real workbook stream or encrypted package comes near this; the zip
// reader applies its own limits to what the package unpacks to.
constexpr uint64_t kStreamLimit = 1ull << 30;
// An encryption header is a few hundred bytes.
constexpr uint64_t kEncryptionInfoLimit = 1ull << 20;

// `limit` is the one the stream was read with: the message states it.
Error streamError(CfbFile::Status st, const std::string& fileName, const std::string& stream, uint64_t limit) {
  if (st == CfbFile::Status::TooLarge)
    return makeError(ErrorCode::TooLarge, fileName, "the " + stream + " stream is larger than " + sizeText(limit),
                     stream);
  return makeError(ErrorCode::Damaged, fileName, "the " + stream + " stream's sector chain is broken", stream);
}

Result<Workbook> readEncryptedPackage(const CfbFile& cfb, const std::string& fileName) {
  std::string info, package;
  if (auto st = cfb.read("EncryptionInfo", info, kEncryptionInfoLimit); st != CfbFile::Status::Ok)
    return streamError(st, fileName, "EncryptionInfo", kEncryptionInfoLimit);
  if (auto st = cfb.read("EncryptedPackage", package, kStreamLimit); st != CfbFile::Status::Ok)
    return streamError(st, fileName, "EncryptedPackage", kStreamLimit);
  std::string zip;
  switch (decryptOoxmlPackage(info, package, kDefaultPassword, zip, kStreamLimit)) {
    case CryptoStatus::Ok:
      break;
    case CryptoStatus::WrongPassword:
    case CryptoStatus::Unsupported:
      return makeError(ErrorCode::PasswordProtected, fileName, {}, "EncryptionInfo");
    case CryptoStatus::TooLarge:
      return makeError(ErrorCode::TooLarge, fileName, "the encrypted package is larger than " + sizeText(kStreamLimit),
                       "EncryptedPackage");
    case CryptoStatus::Damaged:
      return makeError(ErrorCode::Damaged, fileName, "its encryption header is broken", "EncryptionInfo");
  }
  package.clear();
  package.shrink_to_fit();
  return readZipPackage(zip, fileName);
}

// What the compound file holds; `bytes` is the whole file, or nothing when
// it is read from `cfb`'s file as needed, and `wholeFile` then reads it for
// the rare checks that need every byte.
Result<Workbook> readOpened(CfbFile* cfb, CfbFile::Status status, std::string_view bytes,
                            const std::function<std::string()>& wholeFile, const std::string& fileName) {
  if (!cfb) {
    if (status == CfbFile::Status::Unreadable) return makeError(ErrorCode::Io, fileName, "the file cannot be opened");
    // With the signature in place, libgsf's "no signature" means a header
    // cut short (it wants 512 bytes).
    const bool signature = bytes.substr(0, 8) == std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    if (status == CfbFile::Status::NotCfb && !signature) return makeError(ErrorCode::NotAWorkbook, fileName);
    return makeError(ErrorCode::Damaged, fileName, "its compound-file structure is broken");
  }
  // BIFF8 lives in "Workbook", BIFF5/7 in "Book"; a file with both was
  // saved again by a newer program, whose stream is the current one.
  for (const char* name : {"Workbook", "Book"}) {
    if (!cfb->has(name)) continue;
    // Read record by record: a big workbook's stream is never copied whole.
    CfbFile::Status st;
    auto stream = cfb->openStream(name, kStreamLimit, st);
    if (!stream) return streamError(st, fileName, name, kStreamLimit);
    return readXlsStream(*stream, name, fileName, kDefaultPassword);
  }
  if (cfb->has("EncryptedPackage") && cfb->has("EncryptionInfo")) return readEncryptedPackage(*cfb, fileName);
  // Other documents (WordDocument, "PowerPoint Document", ...) are not
  // workbooks; but a workbook stream that the directory names and the
  // compound-file layer refused means the file is broken.
  if (!cfb->has("WordDocument") && !cfb->has("PowerPoint Document")) {
    const std::string whole = bytes.empty() && wholeFile ? wholeFile() : std::string();
    const std::string_view all = whole.empty() ? bytes : std::string_view(whole);
    for (const char* name : {"Workbook", "Book", "EncryptedPackage"})
      if (CfbFile::namedInDirectory(all, name))
        return makeError(ErrorCode::Damaged, fileName, std::string("the ") + name + " stream is larger than the file", name);
  }
  return makeError(ErrorCode::NotAWorkbook, fileName);
}

}  // namespace

Result<Workbook> readCompoundFile(std::string_view bytes, const std::string& fileName) {
  CfbFile::Status status = CfbFile::Status::Ok;
  auto cfb = CfbFile::open(bytes, status);
  std::string mended;
  if (!cfb && status == CfbFile::Status::Damaged && mendMiniFatCount(bytes, mended)) {
    CfbFile::Status again = CfbFile::Status::Ok;
    if (auto fixed = CfbFile::open(mended, again)) return readOpened(fixed.get(), again, mended, nullptr, fileName);
  }
  return readOpened(cfb.get(), status, bytes, nullptr, fileName);
}

Result<Workbook> readCompoundFileAt(const std::string& path, const std::function<std::string()>& wholeFile,
                                    const std::string& fileName) {
  CfbFile::Status status = CfbFile::Status::Ok;
  auto cfb = CfbFile::openFile(path, status);
  // A file libgsf refuses is judged on its bytes, as when read from memory.
  if (!cfb && status != CfbFile::Status::Unreadable) return readCompoundFile(wholeFile(), fileName);
  return readOpened(cfb.get(), status, {}, wholeFile, fileName);
}

}  // namespace wb::detail
