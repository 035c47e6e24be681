// The start-up check that the spreadsheet component can be created.
#pragma once

#include "platform/context.h"

namespace qng {

// Returns false after showing the advice message: the program must end.
bool CheckExcelInstalled(Context& ctx);

}  // namespace qng
