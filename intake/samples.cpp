#include "samples.h"

namespace qng {

void SaveSampleList(Context& ctx) { ctx.settings.save(QStringLiteral("Snapshot"), QString()); }
void LoadSampleFiles(Context&, ListView&) {}
void PushButton5_Click(Context&) {}

}  // namespace qng
