#include "spreadsheet_export.h"

namespace qng {

void PushButton12_Click(Context&) {}

}  // namespace qng
