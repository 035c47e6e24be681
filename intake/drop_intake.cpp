#include "drop_intake.h"

namespace qng {

bool ListView1_OLEDragOver(bool hasFileList) { return hasFileList; }
void ListView1_OLEDragDrop(Context&, const QStringList&) {}

}  // namespace qng
