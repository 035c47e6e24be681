/*
 * Opens a workbook in a newly created spreadsheet instance; the running check and the warning
 * answer false, and the walk yields an empty list.
 */
#include "excel_extract.h"

namespace qng {

std::shared_ptr<automation::Application> OpenExcelWorkbook(Context& ctx, const QString& path) {
  auto app = ctx.excel.create();
  app->workbooks()->open(path);
  return app;
}
bool IsExcelRunning(Context&) { return false; }
bool WarnIfExcelOpen(Context&) { return false; }
QStringList ExtractCommentsReturnArray(Context&, automation::Workbook*) { return {}; }
QString GetFileNameFromPath(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

}  // namespace qng
