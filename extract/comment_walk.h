// The comment walk: one open workbook into one comment row per comment.
#pragma once

#include <QString>
#include <QStringList>

#include "platform/context.h"

namespace qng {

// The separator between a comment row's location and its text (U+00B8).
inline const QChar kCommentSeparator(0x00B8);

// One comment row per comment: sheet, " - ", address, separator, text
// without line feeds. Empty (not absent) for a workbook without comments.
QStringList ExtractCommentsReturnArray(Context& ctx, automation::Workbook* workbook);

// Everything after the last folder separator.
QString GetFileNameFromPath(const QString& path);

}  // namespace qng
