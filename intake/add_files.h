// "Add Excel File(s)" and "Clear List", and the path clean-up every intake
// path applies to the paths it joins.
#pragma once

#include <QString>

#include "platform/context.h"

namespace qng {

void PushButton1_Click(Context& ctx);
void PushButton7_Click(Context& ctx);

// One left-to-right pass that turns doubled folder separators into single
// ones; a path that begins with separators comes back with exactly one.
QString RemoveDoubleBackslashes(const QString& path);

}  // namespace qng
