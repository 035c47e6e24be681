// The Workbook (BIFF8) and Book (BIFF5/7) streams of an xls file: sheet
// list from BOUNDSHEET, each sheet's notes from its substream.
#pragma once

#include <string>
#include <string_view>

#include "biff_records.h"
#include "workbook.h"

namespace wb::detail {

// `stream` is the record stream, read record by record; bodies are
// decrypted as they are read when the workbook has a FILEPASS record.
// `password` opens such files (normally the default one).
Result<Workbook> readXlsStream(ByteSource& stream, std::string_view streamName, const std::string& fileName,
                               std::string_view password);
Result<Workbook> readXlsStream(std::string_view stream, std::string_view streamName, const std::string& fileName,
                               std::string_view password);

}  // namespace wb::detail
