// A zip package: the xlsx family and xlsb (OPC: [Content_Types].xml and
// _rels/.rels) or ods (mimetype / content.xml).
#include <memory>

#include "ods.h"
#include "ooxml.h"
#include "readers.h"
#include "zip_archive.h"

namespace wb::detail {

namespace {

Result<Workbook> readPackage(std::unique_ptr<ZipArchive> zip, const std::string& fileName,
                             const ReadOptions& options = {}) {
  if (zip->has("[Content_Types].xml") || zip->has("_rels/.rels")) return readOoxml(*zip, fileName, options);
  if (zip->has("mimetype")) {
    const auto mime = zip->read("mimetype", 4096);
    if (!mime) return mime.error();
    // An odt or odp is the same kind of zip; only spreadsheets are read.
    if (mime.value().rfind("application/vnd.oasis.opendocument.spreadsheet", 0) != 0)
      return makeError(ErrorCode::NotAWorkbook, fileName);
    return readOds(*zip, fileName);
  }
  if (zip->has("content.xml")) return readOds(*zip, fileName);
  return makeError(ErrorCode::NotAWorkbook, fileName);
}

}  // namespace

Result<Workbook> readZipPackage(std::string_view bytes, const std::string& fileName, const ReadOptions& options) {
  auto zip = ZipArchive::open(bytes, fileName);
  if (!zip) return zip.error();
  return readPackage(std::move(zip.value()), fileName, options);
}

Result<Workbook> readZipFile(const std::string& path, const std::string& fileName, const ReadOptions& options) {
  auto zip = ZipArchive::openFile(path, fileName);
  if (!zip) return zip.error();
  return readPackage(std::move(zip.value()), fileName, options);
}

}  // namespace wb::detail
