// "Save Results As Text File": the results as an aligned text table.
#pragma once

#include "platform/context.h"

namespace qng {

void PushButton6_Click(Context& ctx);

}  // namespace qng
