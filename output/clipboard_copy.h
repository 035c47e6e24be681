// "Copy Results To Clipboard" and "Clear Results".
#pragma once

#include "platform/context.h"

namespace qng {

void PushButton3_Click(Context& ctx);
void PushButton9_Click(Context& ctx);

}  // namespace qng
