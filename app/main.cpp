#include <QApplication>

#include "app/form1.h"
#include "workbook/workbook.h"

int main(int argc, char* argv[]) {
  wb::readTimeZoneOnce();
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Brackwell"));
  QCoreApplication::setApplicationName(qng::kProductTitle);
  QCoreApplication::setApplicationVersion(QStringLiteral(QNG_VERSION));
  // Ties the window to the installed menu entry, for its icon and grouping.
  QGuiApplication::setDesktopFileName(QStringLiteral("com.brackwell_software.QuilletNoteGleanerKit"));

  qng::Form1 form;
  if (!form.Form_Load()) return 0;  // no spreadsheet component: the advice was shown
  if (form.closed()) return 0;
  form.showCentred();
  return app.exec();
}
