// The spreadsheet component's procedures: opening a workbook in a new
// instance, the running-instance check, and the comment walk.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "platform/context.h"

namespace qng {

std::shared_ptr<automation::Application> OpenExcelWorkbook(Context& ctx, const QString& path);
bool IsExcelRunning(Context& ctx);
// True when the run is to be abandoned.
bool WarnIfExcelOpen(Context& ctx);

// One comment row per comment: sheet, " - ", address, "¸", text without LF.
QStringList ExtractCommentsReturnArray(Context& ctx, automation::Workbook* workbook);

// Everything after the last folder separator.
QString GetFileNameFromPath(const QString& path);

}  // namespace qng
