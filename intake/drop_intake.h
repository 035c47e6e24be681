// Files and folders dropped from the file manager onto the input list.
#pragma once

#include <QStringList>

#include "platform/context.h"

namespace qng {

// Whether a drag may drop here: only drags that carry a list of files.
bool ListView1_OLEDragOver(bool hasFileList);
// Adds the dropped paths, in the drop's order: a file exactly as dropped, a
// folder walked with every usable file below it. A path that vanished
// before the drop is reported and skipped; the others are still added.
void ListView1_OLEDragDrop(Context& ctx, const QStringList& paths);

}  // namespace qng
