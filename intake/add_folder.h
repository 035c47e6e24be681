// The folder module: "Add All Excel File(s) In Folder" and the pieces of the
// folder walk that the drop and the sample files reuse.
#pragma once

#include <QString>
#include <QStringList>

#include "platform/context.h"

namespace qng {

void PushButton4_Click(Context& ctx);

}  // namespace qng
