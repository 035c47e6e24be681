// One entry point per container family. openWorkbook() sniffs the first
// bytes and hands the file to one of these.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "workbook.h"

namespace wb::detail {

// "1 GiB", "4 KiB", "1000 bytes": a limit as the messages state it.
std::string sizeText(uint64_t bytes);

// Why the file could not be opened, from the system's errno `err`: "the
// file does not exist", or "the file cannot be opened (REASON)" with the
// system's own words for any other reason.
std::string openFailure(int err);

// Whether an error met in one sheet's own data costs only that sheet: a
// damaged or missing part does; a size limit, a password or a file that
// cannot be read says something about the whole file.
bool failsSheetAlone(const Error& e);
// `e` said of sheet `sheet`: the same code, part and offset, and the
// sentence names the sheet too ("'a.xlsx' is damaged in sheet 'Data': the
// part 'xl/comments2.xml' is not well-formed XML").
Error sheetError(const Error& e, const std::string& fileName, const std::string& sheet);

// A zip package: xlsx, xlsm, xltx, xltm, xlam, xlsb or ods.
// `options` say how many threads read an xlsx or xlsb's sheets.
Result<Workbook> readZipPackage(std::string_view bytes, const std::string& fileName, const ReadOptions& options = {});
// The same, reading the file at `path` on demand: only the zip directory
// and the parts comments need are read from disk, never the sheets.
Result<Workbook> readZipFile(const std::string& path, const std::string& fileName, const ReadOptions& options = {});

// A compound file: xls (BIFF8, BIFF5) or an encrypted OOXML package.
Result<Workbook> readCompoundFile(std::string_view bytes, const std::string& fileName);
// The same, reading the file at `path` as its streams are read, so a big
// workbook is never held whole; `wholeFile` reads it all for the rare
// damaged file that must be judged on every byte.
Result<Workbook> readCompoundFileAt(const std::string& path, const std::function<std::string()>& wholeFile,
                                    const std::string& fileName);

// An XML 2003 spreadsheet (a single XML document).
Result<Workbook> readXml2003(std::string_view bytes, const std::string& fileName);

}  // namespace wb::detail
