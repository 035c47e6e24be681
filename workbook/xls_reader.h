// The Workbook (BIFF8) and Book (BIFF5/7) streams of an xls file: sheet
// list from BOUNDSHEET, each sheet's notes from its substream.
#pragma once

#include <string>
#include <string_view>

#include "workbook.h"

namespace wb::detail {

// `stream` is the whole record stream; it is decrypted in place when the
// workbook has a FILEPASS record. `password` opens such files (normally
// the default one).
Result<Workbook> readXlsStream(std::string& stream, std::string_view streamName, const std::string& fileName,
                               std::string_view password);

}  // namespace wb::detail
