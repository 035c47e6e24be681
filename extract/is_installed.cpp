#include "is_installed.h"

namespace qng {

bool CheckExcelInstalled(Context&) { return true; }

}  // namespace qng
