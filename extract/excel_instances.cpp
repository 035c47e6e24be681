#include "excel_instances.h"

namespace qng {

std::shared_ptr<automation::Application> OpenExcelWorkbook(Context& ctx, const QString& path) {
  auto app = ctx.excel.create();
  app->workbooks()->open(path);
  return app;
}
bool IsExcelRunning(Context&) { return false; }
bool WarnIfExcelOpen(Context&) { return false; }

}  // namespace qng
