// The sample workbooks beside the program: recorded at the first start,
// loaded by "Load Sample/Example Files".
#pragma once

#include <QString>

#include "platform/context.h"

namespace qng {

void SaveSampleList(Context& ctx);
void LoadSampleFiles(Context& ctx, ListView& list);
void PushButton5_Click(Context& ctx);

}  // namespace qng
