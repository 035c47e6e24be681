#include "add_files.h"

namespace qng {

void PushButton1_Click(Context&) {}
void PushButton7_Click(Context&) {}
QString RemoveDoubleBackslashes(const QString& path) { return path; }

}  // namespace qng
