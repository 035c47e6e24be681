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

Result<Workbook> readEncryptedPackage(const CfbFile& cfb, const std::string& fileName) {
  const auto info = cfb.read("EncryptionInfo", kEncryptionInfoLimit);
  if (!info) return info.error();
  auto package = cfb.read("EncryptedPackage", kStreamLimit);
  if (!package) return package.error();
  auto zip = decryptOoxmlPackage(info.value(), package.value(), kDefaultPassword, kStreamLimit, fileName);
  if (!zip) return zip.error();
  package.value().clear();
  package.value().shrink_to_fit();
  return readZipPackage(zip.value(), fileName);
}

// What the compound file holds; `bytes` is the whole file, or nothing when
// it is read from `cfb`'s file as needed, and `wholeFile` then reads it for
// the rare checks that need every byte.
Result<Workbook> readOpened(const CfbFile& cfb, std::string_view bytes, const std::function<std::string()>& wholeFile,
                            const std::string& fileName) {
  // BIFF8 lives in "Workbook", BIFF5/7 in "Book"; a file with both was
  // saved again by a newer program, whose stream is the current one.
  for (const char* name : {"Workbook", "Book"}) {
    if (!cfb.has(name)) continue;
    // Read record by record: a big workbook's stream is never copied whole.
    auto stream = cfb.openStream(name, kStreamLimit);
    if (!stream) return stream.error();
    return readXlsStream(*stream.value(), name, fileName, kDefaultPassword);
  }
  if (cfb.has("EncryptedPackage") && cfb.has("EncryptionInfo")) return readEncryptedPackage(cfb, fileName);
  // Other documents (WordDocument, "PowerPoint Document", ...) are not
  // workbooks; but a workbook stream that the directory names and the
  // compound-file layer refused means the file is broken.
  if (!cfb.has("WordDocument") && !cfb.has("PowerPoint Document")) {
    const std::string whole = bytes.empty() && wholeFile ? wholeFile() : std::string();
    const std::string_view all = whole.empty() ? bytes : std::string_view(whole);
    for (const char* name : {"Workbook", "Book", "EncryptedPackage"})
      if (CfbFile::namedInDirectory(all, name))
        return makeError(ErrorCode::Damaged, fileName, std::string("the ") + name + " stream is larger than the file",
                         name);
  }
  return makeError(ErrorCode::NotAWorkbook, fileName);
}

}  // namespace

Result<Workbook> readCompoundFile(std::string_view bytes, const std::string& fileName) {
  auto cfb = CfbFile::open(bytes, fileName);
  std::string mended;
  if (!cfb && cfb.error().code == ErrorCode::Damaged && mendMiniFatCount(bytes, mended)) {
    if (auto fixed = CfbFile::open(mended, fileName)) return readOpened(*fixed.value(), mended, nullptr, fileName);
  }
  if (!cfb) return cfb.error();
  return readOpened(*cfb.value(), bytes, nullptr, fileName);
}

Result<Workbook> readCompoundFileAt(const std::string& path, const std::function<std::string()>& wholeFile,
                                    const std::string& fileName) {
  auto cfb = CfbFile::openFile(path, fileName);
  if (cfb) return readOpened(*cfb.value(), {}, wholeFile, fileName);
  // A file libgsf refuses is judged on its bytes, as when read from memory.
  if (cfb.error().code != ErrorCode::Io) return readCompoundFile(wholeFile(), fileName);
  return cfb.error();
}

}  // namespace wb::detail
