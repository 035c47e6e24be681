// "Start Extracting" in the real window (offscreen) over the given workbooks,
// timed from the click to the end of the run, with the memory it took.
//
//   window-run-bench FILE|FOLDER...
//   window-run-bench --walk FOLDER
//
// A folder stands for its workbooks (every *.xl* and *.ods file, in name
// order). The files reach the list through the open dialog's interface, as
// "Add Excel File(s)" would add them; boxes are counted, not shown. With
// --walk the folder and every folder below it go through "Add All Excel
// File(s) In Folder" (extension "xl*"), timed apart from the run.
#include <malloc.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>
#include <algorithm>
#include <cstdio>

#include <QProgressBar>

#include "app/form1.h"
#include "extract/extraction_run.h"
#include "platform/context.h"
#include "platform/qt/qt_controls.h"
#include "platform/qt/qt_list_view.h"
#include "rules/time_zone.h"

namespace {

using namespace qng;

class ScriptedDialog : public CommonDialog {
 public:
  void setFileName(const QString& n) override { name_ = n; }
  QString fileName() const override { return name_; }
  void setFlags(int) override {}
  void setDialogTitle(const QString&) override {}
  void setFilter(const QString&) override {}
  void showOpen() override { name_ = answer; }
  void showSave() override { name_.clear(); }
  QString answer;

 private:
  QString name_;
};

class CountingBox : public MessageBox {
 public:
  MsgResult show(const QString& text, MsgButtons buttons, MsgIcon, const QString& title) override {
    if (title == QStringLiteral("Application Error")) {
      ++reports;
      std::fprintf(stderr, "report: %s\n", qPrintable(QString(text).replace(QLatin1Char('\r'), QLatin1Char(' '))));
    } else {
      last = text;
    }
    return buttons == MsgButtons::Ok ? MsgResult::Ok : MsgResult::Yes;
  }
  int reports = 0;
  QString last;
};

class ScriptedFolders : public FolderDialog {
 public:
  QString browseForFolder(const QString&, const QString&) override { return answer; }
  QString answer;
};

class ScriptedPrompt : public InputPrompt {
 public:
  QString ask(const QString&, const QString&, const QString&) override { return QStringLiteral("xl*"); }
};

class MemorySettings : public SettingsStore {
 public:
  QString get(const QString& name, const QString& def) override { return values.value(name, def); }
  void save(const QString& name, const QString& text) override { values.insert(name, text); }
  QHash<QString, QString> values;
};

class NoShell : public Shell {
 public:
  bool openUrl(const QString&) override { return false; }
  bool openPath(const QString&) override { return false; }
};

// For QNG_BENCH_REPAINT=bar: the window's immediate repaint limited to the
// progress bar, the only thing the comment walk changes before it repaints.
// Shows what a full-window repaint per workbook costs.
class BarRepaintWindow : public Window {
 public:
  BarRepaintWindow(Window& inner, QWidget& bar) : inner_(inner), bar_(bar) {}
  int pointer() const override { return inner_.pointer(); }
  void setPointer(int v) override { inner_.setPointer(v); }
  void repaint() override { bar_.repaint(); }

 private:
  Window& inner_;
  QWidget& bar_;
};

// For QNG_BENCH_PAINTS=1: how often each widget paints during the run.
class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      QObject* named = o;
      while (named && named->objectName().isEmpty()) named = named->parent();
      ++counts[named ? named->objectName() + QLatin1Char('/') + QString::fromLatin1(o->metaObject()->className())
                     : QString::fromLatin1(o->metaObject()->className())];
    }
    return false;
  }
  QMap<QString, int> counts;
};

// Resident and peak resident memory of this process, in kB.
long statusKb(const char* field) {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(field))
      return line.mid(static_cast<qsizetype>(strlen(field))).trimmed().split(' ').value(0).toLong();
  return -1;
}

QStringList workbooksOf(const QStringList& args) {
  QStringList files;
  for (const QString& a : args) {
    QDir dir(a);
    if (!dir.exists()) {
      files << QFileInfo(a).absoluteFilePath();
      continue;
    }
    for (const QString& n : dir.entryList({QStringLiteral("*.xl*"), QStringLiteral("*.ods")}, QDir::Files, QDir::Name))
      files << dir.absoluteFilePath(n);
  }
  return files;
}

// Seconds since this process started, from the kernel's record of its start.
double secondsSinceStart() {
  QFile stat(QStringLiteral("/proc/self/stat")), uptime(QStringLiteral("/proc/uptime"));
  if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly)) return -1;
  const QByteArray line = stat.readAll();
  // Fields after the command's closing parenthesis; the start is field 22.
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  const double started = fields.value(19).toDouble() / static_cast<double>(sysconf(_SC_CLK_TCK));
  return uptime.readAll().split(' ').value(0).toDouble() - started;
}

}  // namespace

int main(int argc, char** argv) {
  // As the program's own start does.
  rules::readTimeZoneOnce();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  const bool walk = !args.isEmpty() && args.first() == QStringLiteral("--walk");
  if (walk) args.removeFirst();
  const QStringList files = walk ? QStringList() : workbooksOf(args);
  if (walk ? args.size() != 1 : files.isEmpty()) {
    std::fprintf(stderr, "usage: window-run-bench FILE|FOLDER...\n       window-run-bench --walk FOLDER\n");
    return 2;
  }

  ScriptedDialog dialog;
  ScriptedFolders folders;
  ScriptedPrompt prompt;
  CountingBox messages;
  MemorySettings settings;
  settings.values.insert(QStringLiteral("Snapshot"), QStringLiteral("none"));
  NoShell shell;
  QTemporaryDir programFolder;
  Form1Services services;
  services.dialog = &dialog;
  services.folders = &folders;
  services.prompt = &prompt;
  services.messages = &messages;
  services.settings = &settings;
  services.shell = &shell;
  services.programFolder = programFolder.path();
  services.secondsSinceMidnight = [] { return 1; };
  Form1 form(services);
  if (!form.Form_Load()) return 1;
  // QNG_BENCH_HIDDEN=1 leaves the window unshown, which takes painting out
  // of the figures and so shows what painting costs.
  if (qEnvironmentVariableIntValue("QNG_BENCH_HIDDEN") != 1) form.show();
  QCoreApplication::processEvents();
  const double drawnAfter = secondsSinceStart();

  // The dialog's answer for many files: their folder, then each name after a
  // NUL. Files from several folders are added one click each.
  QString folder;
  QStringList names;
  auto addBatch = [&] {
    if (names.isEmpty()) return;
    dialog.answer = names.size() == 1 ? folder + QLatin1Char('/') + names[0] : folder + QChar(0) + names.join(QChar(0));
    form.PushButton1->click();
    names.clear();
  };
  for (const QString& f : files) {
    const QFileInfo info(f);
    if (info.absolutePath() != folder) {
      addBatch();
      folder = info.absolutePath();
    }
    names << info.fileName();
  }
  addBatch();
  double walkSeconds = 0;
  if (walk) {
    QElapsedTimer walkClock;
    walkClock.start();
    folders.answer = QFileInfo(args.first()).absoluteFilePath();
    form.PushButton4->click();
    walkSeconds = static_cast<double>(walkClock.nsecsElapsed()) / 1e9;
  }

  // What one immediate repaint of the whole window costs here: the walk asks
  // for one per workbook, and each event-loop yield that runs may paint.
  double repaintMs = 0, barRepaintMs = 0;
  if (form.isVisible()) {
    QElapsedTimer paint;
    paint.start();
    for (int k = 0; k < 20; ++k) form.repaint();
    repaintMs = static_cast<double>(paint.nsecsElapsed()) / 20 / 1e6;
    // Repaints closer together than the window's interval are skipped, so
    // each one measured here comes after a pause.
    qint64 barNs = 0;
    for (int k = 0; k < 20; ++k) {
      QThread::msleep(QtWindow::kMinimumInterval + 1);
      paint.restart();
      form.context().ProgressBar1.setText(QStringLiteral("Processing: %1").arg(k));
      form.context().form.repaint();
      barNs += paint.nsecsElapsed();
    }
    barRepaintMs = static_cast<double>(barNs) / 20 / 1e6;
  }

  PaintCounter paints;
  const bool countPaints = qEnvironmentVariableIntValue("QNG_BENCH_PAINTS") == 1;
  if (countPaints) app.installEventFilter(&paints);
  const long rssBefore = statusKb("VmRSS:");
  QElapsedTimer clock;
  clock.start();
  if (qEnvironmentVariable("QNG_BENCH_REPAINT") == QStringLiteral("bar")) {
    Context& c = form.context();
    BarRepaintWindow window(c.form, *form.ProgressBar1);
    Context narrow{c.ListView1, c.ListView2,     c.ProgressBar1,  c.Check1,    window,      c.messages,
                   c.prompt,    c.CommonDialog1, c.folders,       c.settings,  c.clipboard, c.shell,
                   c.events,    c.excel,         c.programFolder, c.shortTitle};
    PushButton2_Click(narrow, form.ExtractionRunning);
  } else {
    form.PushButton2->click();
  }
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  if (countPaints) {
    app.removeEventFilter(&paints);
    for (auto it = paints.counts.cbegin(); it != paints.counts.cend(); ++it)
      std::printf("paints           %5d %s\n", it.value(), qPrintable(it.key()));
  }
  // What stays once freed memory is handed back: the results list itself.
  malloc_trim(0);
  const long rssAfter = statusKb("VmRSS:");
  const long peak = statusKb("VmHWM:");

  ListView& results = form.context().ListView2;
  qint64 utf16Units = 0, utf8Bytes = 0;
  int longestRow = 0;
  qsizetype longest = -1;
  for (int r = 1; r <= results.rowCount(); ++r) {
    const QString t = results.text(r), v = results.subItem(r, 1);
    utf16Units += t.size() + v.size();
    utf8Bytes += t.toUtf8().size() + v.toUtf8().size();
    if (t.size() + v.size() > longest) {
      longest = t.size() + v.size();
      longestRow = r;
    }
  }

  // After the run: the row with the longest texts scrolled into view, then
  // the window repainted whole and its box clicked off and on again, as a
  // user would, each timed; the slowest of them counts.
  double afterMs = 0;
  if (form.isVisible() && longestRow > 0) {
    QCoreApplication::processEvents();
    results.ensureVisible(longestRow);
    QElapsedTimer paint;
    for (int k = 0; k < 5; ++k) {
      paint.restart();
      form.repaint();
      afterMs = std::max(afterMs, static_cast<double>(paint.nsecsElapsed()) / 1e6);
      paint.restart();
      results.setChecked(longestRow, k % 2 == 1);
      form.ListView2->viewport()->repaint();
      afterMs = std::max(afterMs, static_cast<double>(paint.nsecsElapsed()) / 1e6);
    }
  }
  std::printf("workbooks        %lld\n", static_cast<long long>(form.context().ListView1.rowCount()));
  std::printf("results rows     %d\n", results.rowCount());
  std::printf("reports          %d\n", messages.reports);
  std::printf("last message     %s\n", qPrintable(messages.last));
  std::printf("window drawn     %.2f s after the process started\n", drawnAfter);
  if (walk) std::printf("walk seconds     %.3f (Add All Excel File(s) In Folder)\n", walkSeconds);
  std::printf("run seconds      %.3f\n", seconds);
  std::printf("window repaint   %.2f ms (before the run)\n", repaintMs);
  std::printf("status repaint   %.2f ms (new status text, then the walk's repaint)\n", barRepaintMs);
  std::printf("repaint after    %.2f ms (slowest, the longest row on show: window, box clicked)\n", afterMs);
  const double mib = 1024.0 * 1024.0;
  const auto mibOf = [&](qint64 bytes) { return static_cast<double>(bytes) / mib; };
  const auto mibOfKb = [](long kb) { return static_cast<double>(kb) / 1024.0; };
  std::printf("results text     %.1f MiB as UTF-16 (%.1f MiB as UTF-8)\n", mibOf(utf16Units * 2), mibOf(utf8Bytes));
  std::printf("RSS before run   %.1f MiB\n", mibOfKb(rssBefore));
  std::printf("RSS after run    %.1f MiB (grew %.1f MiB, after returning freed memory)\n", mibOfKb(rssAfter),
              mibOfKb(rssAfter - rssBefore));
  std::printf("peak RSS         %.1f MiB\n", mibOfKb(peak));
  return 0;
}
