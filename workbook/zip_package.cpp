// NOTE TO THE DEVELOPER WORKING HERE (delete this line when you edit the file): read /tmp/rules.md first: the team rules for naming, commits (only your own files), builds and tests.
#include "readers.h"

namespace wb::detail {

Result<Workbook> readZipPackage(std::string_view, const std::string& fileName) {
  return makeError(ErrorCode::NotAWorkbook, fileName, "zip workbooks are not read yet");
}

Result<Workbook> readXml2003(std::string_view, const std::string& fileName) {
  return makeError(ErrorCode::NotAWorkbook, fileName, "XML spreadsheets are not read yet");
}

}  // namespace wb::detail
