#include "readers.h"

namespace wb::detail {

Result<Workbook> readCompoundFile(std::string_view, const std::string& fileName) {
  return makeError(ErrorCode::NotAWorkbook, fileName, "xls workbooks are not read yet");
}

}  // namespace wb::detail
