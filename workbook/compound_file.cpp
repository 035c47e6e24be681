// NOTE TO THE DEVELOPER WORKING HERE (delete this line when you edit the file): read /tmp/rules.md first: the team rules for naming, commits (only your own files), builds and tests.
#include "readers.h"

namespace wb::detail {

Result<Workbook> readCompoundFile(std::string_view, const std::string& fileName) {
  return makeError(ErrorCode::NotAWorkbook, fileName, "xls workbooks are not read yet");
}

}  // namespace wb::detail
