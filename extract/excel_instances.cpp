/*
 * Starts a spreadsheet instance with one workbook open, detects a running one by attaching to it,
 * and asks whether to go on when one is found.
 */
#include "excel_instances.h"

#include "platform/failure.h"

namespace qng {

std::shared_ptr<automation::Application> OpenExcelWorkbook(Context& ctx, const QString& path) {
  auto app = ctx.excel.create();
  app->workbooks()->open(path);
  return app;
}

bool IsExcelRunning(Context& ctx) {
  // Any failure to attach counts as not running; ProgramEnding is rethrown so a closing window
  // still ends the run.
  try {
    auto app = ctx.excel.attach();
    return app && app->defaultValue() == QStringLiteral("Microsoft Excel");
  } catch (const ProgramEnding&) {
    throw;
  } catch (...) {
    return false;
  }
}

void ExpectNextWorkbook(Context& ctx, int nextRow) {
  try {
    // A row outside 1..rowCount sends an empty path, telling the component nothing more follows.
    const bool listed = nextRow >= 1 && nextRow <= ctx.ListView1.rowCount();
    ctx.excel.readAhead(listed ? ctx.ListView1.text(nextRow) : QString());
  } catch (const ProgramEnding&) {
    throw;
  } catch (...) {
  }
}

bool WarnIfExcelOpen(Context& ctx) {
  if (!IsExcelRunning(ctx)) return false;
  const QString question = QStringLiteral("Excel may be open. It is recommended that you close Excel first.") +
                           QLatin1Char('\r') +
                           QStringLiteral("Use Ctrl+Alt+Del > Task Manager > EXCEL.EXE if necessary.") +
                           QStringLiteral("\r\n\r\n") + QStringLiteral("Would you like to proceed anyway?");
  // Any answer other than Yes abandons the run.
  return ctx.messages.show(question, MsgButtons::YesNo) != MsgResult::Yes;
}

}  // namespace qng
