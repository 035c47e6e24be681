// A zip package: the xlsx family and xlsb (OPC: [Content_Types].xml and
// _rels/.rels) or ods (mimetype / content.xml).
#include <memory>

#include "ooxml.h"
#include "ods.h"
#include "readers.h"
#include "zip_archive.h"

namespace wb::detail {

namespace {

Result<Workbook> readPackage(std::unique_ptr<ZipArchive> zip, const std::string& fileName) {
  if (zip->has("[Content_Types].xml") || zip->has("_rels/.rels")) return readOoxml(*zip, fileName);
  if (zip->has("mimetype")) {
    std::string mime;
    if (auto e = zip->read("mimetype", mime, 4096)) return *e;
    // An odt or odp is the same kind of zip; only spreadsheets are read.
    if (mime.rfind("application/vnd.oasis.opendocument.spreadsheet", 0) != 0)
      return makeError(ErrorCode::NotAWorkbook, fileName);
    return readOds(*zip, fileName);
  }
  if (zip->has("content.xml")) return readOds(*zip, fileName);
  return makeError(ErrorCode::NotAWorkbook, fileName);
}

}  // namespace

Result<Workbook> readZipPackage(std::string_view bytes, const std::string& fileName) {
  std::unique_ptr<ZipArchive> zip;
  if (auto e = ZipArchive::open(bytes, fileName, zip)) return *e;
  return readPackage(std::move(zip), fileName);
}

Result<Workbook> readZipFile(const std::string& path, const std::string& fileName) {
  std::unique_ptr<ZipArchive> zip;
  if (auto e = ZipArchive::openFile(path, fileName, zip)) return *e;
  return readPackage(std::move(zip), fileName);
}

}  // namespace wb::detail
