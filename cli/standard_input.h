// A workbook read from standard input ("-" as a PATH).
#pragma once

#include "workbook/workbook.h"

namespace cli {

// Reads standard input to its end and reads the workbook it holds, its
// format found from its content, named "-" in messages. More than the
// reader takes into memory is refused as soon as it is seen, not loaded.
wb::Result<wb::Workbook> readStandardInput(const wb::ReadOptions& options = {});

}  // namespace cli
