// "Save Results As Excel File" in the real window (offscreen, not shown)
// over a results list of many rows, timed from the click to the handler's
// end. The desktop's opener is a stand-in that opens nothing and says so at
// once, and message boxes are counted, not shown.
//
//   excel-export-bench [ROWS]     (default 1,000,000)
//
// Prints the seconds of the export, the rows in the new workbook's folder
// and the boxes shown.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "app/form1.h"
#include "platform/context.h"

namespace {

using namespace qng;

class CountingBox : public MessageBox {
 public:
  MsgResult show(const QString& text, MsgButtons, MsgIcon, const QString&) override {
    ++shown;
    std::fprintf(stderr, "box: %s\n", qPrintable(QString(text).replace(QLatin1Char('\r'), QLatin1Char(' '))));
    return MsgResult::Ok;
  }
  int shown = 0;
};

// Opens nothing and says so, as an opener does that finds no program.
class NoOpener : public Shell {
 public:
  bool openUrl(const QString&) override { return false; }
  bool openPath(const QString& path) override {
    opened = path;
    return false;
  }
  QString opened;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  QTemporaryDir temp;
  qputenv("TEMP", QFile::encodeName(temp.path()));

  CountingBox boxes;
  NoOpener shell;
  Form1Services services;
  services.messages = &boxes;
  services.shell = &shell;
  services.secondsSinceMidnight = [] { return 1; };
  Form1 form(services);
  if (!form.Form_Load()) return 1;
  ListView& list = form.context().ListView2;
  for (int i = 1; i <= rows; ++i) {
    const int r = list.addRow(QStringLiteral("Sheet%1 - %2%3").arg(i % 7 + 1).arg(QChar('A' + i % 26)).arg(i));
    list.setSubItem(r, 1, QStringLiteral("Check the figure against last year's %1").arg(QString(i % 23, 'x')));
  }
  QCoreApplication::processEvents();

  QElapsedTimer clock;
  clock.start();
  form.PushButton12->click();
  const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
  std::printf("%d rows: export %.2f s, %d boxes, workbook %s\n", rows, seconds, boxes.shown,
              qPrintable(shell.opened.isEmpty() ? QStringLiteral("(none)") : QFileInfo(shell.opened).fileName()));
  return 0;
}
