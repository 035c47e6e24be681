#include "add_folder.h"

namespace qng {

void PushButton4_Click(Context&) {}

}  // namespace qng
