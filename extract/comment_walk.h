// The comment walk: one open workbook into one comment row per comment.
#pragma once

#include <QString>
#include <QStringList>

#include "platform/context.h"
#include "rules/row_text.h"

namespace qng {

// The separator between a comment row's location and its text.
inline const QChar kCommentSeparator(rules::kCommentSeparator);
// Between the parts of a location.
inline constexpr QLatin1String kLocationSeparator(rules::kLocationSeparator);

// One comment row per comment: sheet, location separator, address, separator, text
// without line feeds. Empty (not absent) for a workbook without comments.
// A sheet name or a text may hold the separator character too, so the walk
// also tells, when asked, where it put its own separator in each row: one
// position per row, -1 for a row it could not build (an empty element).
QStringList ExtractCommentsReturnArray(Context& ctx, automation::Workbook* workbook,
                                       QList<qsizetype>* separators = nullptr);

}  // namespace qng
