#include "clipboard_copy.h"

namespace qng {

void PushButton3_Click(Context&) {}
void PushButton9_Click(Context&) {}

}  // namespace qng
