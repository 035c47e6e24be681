// What the parts of the built-in spreadsheet component share: the workbooks
// the reader read (builtin_reading), the workbooks held in memory and the
// clipboard between them (builtin_grid), and the application that opens,
// saves and shows them (builtin_automation).
#pragma once

#include <QString>
#include <string>

#include "failure.h"

namespace qng::automation {

// The reader's UTF-8 text as the object model hands it out.
inline QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

inline Failure indexFailure() { return Failure(QStringLiteral("Subscript out of range"), 9); }

}  // namespace qng::automation
