#include "text_export.h"

namespace qng {

void PushButton6_Click(Context&) {}

}  // namespace qng
