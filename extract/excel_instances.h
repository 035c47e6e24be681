// Starting and detecting the spreadsheet component: a new instance with one
// workbook open, and whether the user already has one running.
#pragma once

#include <QString>
#include <memory>

#include "platform/context.h"

namespace qng {

std::shared_ptr<automation::Application> OpenExcelWorkbook(Context& ctx, const QString& path);
bool IsExcelRunning(Context& ctx);
// Tells the spreadsheet component which workbook the run will open next:
// the input list's row `nextRow`, or nothing more when there is no such row.
// Only a hint, so it never reports and never fails.
void ExpectNextWorkbook(Context& ctx, int nextRow);
// True when the run is to be abandoned.
bool WarnIfExcelOpen(Context& ctx);

}  // namespace qng
