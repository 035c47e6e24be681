#pragma once

#include <string>

#include "workbook.h"
#include "zip_archive.h"

namespace wb::detail {

// OpenDocument spreadsheet: annotations of content.xml.
Result<Workbook> readOds(const ZipArchive& zip, const std::string& fileName);
// The same from the text of content.xml (fuzzing and tests).
Result<Workbook> readOdsContent(std::string contentXml, const std::string& fileName);

}  // namespace wb::detail
