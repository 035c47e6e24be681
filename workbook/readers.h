// NOTE TO THE DEVELOPER WORKING HERE (delete this line when you edit the file): read /tmp/rules.md first: the team rules for naming, commits (only your own files), builds and tests.
// One entry point per container family. openWorkbook() sniffs the first
// bytes and hands the file to one of these.
#pragma once

#include <string_view>

#include "workbook.h"

namespace wb::detail {

// A zip package: xlsx, xlsm, xltx, xltm, xlam, xlsb or ods.
Result<Workbook> readZipPackage(std::string_view bytes, const std::string& fileName);

// A compound file: xls (BIFF8, BIFF5) or an encrypted OOXML package.
Result<Workbook> readCompoundFile(std::string_view bytes, const std::string& fileName);

// An XML 2003 spreadsheet (a single XML document).
Result<Workbook> readXml2003(std::string_view bytes, const std::string& fileName);

}  // namespace wb::detail
