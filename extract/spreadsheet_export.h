// "Save Results As Excel File": the results handed to the spreadsheet
// component as a new workbook.
#pragma once

#include "platform/context.h"

namespace qng {

void PushButton12_Click(Context& ctx);

}  // namespace qng
