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

// The names given when the program was started ("Open with") or dropped on
// the input list, parted into those that name a file and those that cannot:
// a name whose bytes (`raw`, the arguments as the program received them or
// the names the drag carried) are not valid UTF-8 is read with replacement
// characters, and that text names no file.
struct StartNames {
  QStringList readable, unreadable;
};
StartNames SortStartNames(const QStringList& names, const QList<QByteArray>& raw);

// The one message for the names above that cannot be read; empty when none.
QString UnreadableStartNamesMessage(const QStringList& names);

}  // namespace qng
