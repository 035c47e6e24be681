#include "extraction_run.h"

namespace qng {

void PushButton2_Click(Context&, bool&) {}

}  // namespace qng
