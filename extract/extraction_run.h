// "Start Extracting": every workbook of the input list, every comment into
// the results list.
#pragma once

#include "platform/context.h"

namespace qng {

void PushButton2_Click(Context& ctx, bool& ExtractionRunning);

}  // namespace qng
