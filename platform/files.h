// Small file helpers that never raise: they answer neutrally on failure.
#pragma once

#include <QString>

namespace qng {

// True when the path's last-modification time can be read (a file or a
// folder); false on any failure.
bool FileExists(const QString& path);

}  // namespace qng
