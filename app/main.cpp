#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/form1.h"
#include "intake/drop_intake.h"
#include "platform/background_read.h"
#include "rules/time_zone.h"

int main(int argc, char* argv[]) {
  rules::readTimeZoneOnce();
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Brackwell"));
  QCoreApplication::setApplicationName(qng::kProductTitle);
  QCoreApplication::setApplicationVersion(QStringLiteral(QNG_VERSION));
  // Ties the window to the installed menu entry, for its icon and grouping.
  QGuiApplication::setDesktopFileName(QStringLiteral("com.brackwell_software.QuilletNoteGleanerKit"));

  // The files to start with: those the desktop passes for "Open with" or a
  // drop on the program's icon, relative ones taken from the current folder
  // as a drop would give them.
  QCommandLineParser options;
  options.setApplicationDescription(QStringLiteral("Lists the cell comments of spreadsheet workbooks."));
  options.addHelpOption();
  options.addVersionOption();
  options.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Workbooks or folders to put in the list."),
                                QStringLiteral("[FILE...]"));
  options.process(app);
  // A name whose bytes are not valid UTF-8 arrives with replacement
  // characters and names no file: it is reported as such, not as missing.
  QList<QByteArray> rawArguments;
  for (int i = 1; i < argc; ++i) rawArguments << QByteArray(argv[i]);
  const qng::StartNames names = qng::SortStartNames(options.positionalArguments(), rawArguments);
  QStringList startFiles;
  for (const QString& a : names.readable) startFiles << QDir::cleanPath(QDir::current().absoluteFilePath(a));
  const QStringList unreadable = names.unreadable;

  int status = 0;
  {
    qng::Form1 form;
    if (!form.Form_Load()) return 0;  // no spreadsheet component: the advice was shown
    if (form.closed()) return 0;
    form.showCentred();
    // Added once the window runs, so that a long folder walk repaints and
    // closing the window ends it as any other.
    QTimer::singleShot(0, &form, [&form, startFiles, unreadable] { form.addStartFiles(startFiles, unreadable); });
    status = app.exec();
  }
  // The window was closed while a workbook was being read: the program ends
  // now rather than when the read would. The read runs on a worker thread
  // that the libraries' clean-up at exit (the cryptography library's among
  // them) must not pull the ground from under, so that clean-up is skipped.
  if (qng::automation::readsRunning() > 0) {
    std::fflush(nullptr);
    std::quick_exit(status);
  }
  return status;
}
