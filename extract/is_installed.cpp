/*
 * Tries once to create a spreadsheet instance through the context. If that succeeds, the check
 * passes without a word. Otherwise the user sees numbered advice and the caller gets false. A
 * ProgramEnding exception passes straight through, while any other exception counts the same as a
 * creation that returned nothing.
 */
#include "is_installed.h"

#include "platform/failure.h"

namespace qng {

bool CheckExcelInstalled(Context& ctx) {
  // Only whether an instance can be made matters here; the failure itself is
  // not reported.
  try {
    if (ctx.excel.create()) return true;
  } catch (const ProgramEnding&) {
    throw;
  } catch (...) {
  }
  // Two CR LF pairs leave a blank line between the message's numbered points.
  const QString gap = QStringLiteral("\r\n\r\n");
  ctx.messages.show(
      QStringLiteral("Error 842001. A normal instance of Excel could not be created.") + gap +
      QStringLiteral("1. Please make sure Excel is installed on this computer.") + gap +
      QStringLiteral("2. Please open Excel normally and make sure a blank spreadsheet opens immediately without "
                     "any interrupting window (such as an Excel file recovery window).") +
      gap +
      QStringLiteral("3. Please make sure that when you double-click on a XLS or XLSX file that Excel opens "
                     "normally without any interrupting messages.") +
      gap +
      QStringLiteral("4. All versions of Excel are supported by this software except for the rare Excel Starter "
                     "and Student editions."));
  return false;
}

}  // namespace qng
