// Saving and copying a million results rows, each against the time of
// writing the same bytes to a file in one buffered write. Run by hand:
//   build/bin/bench_output [rows]
// The list, the progress bar and the yield are the window's own (the
// results list's model, adaptor and view, not shown), so the
// figures include what reading the list and yielding per row and per cell
// cost in the program.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "output/clipboard_copy.h"
#include "output/text_export.h"
#include "platform/qt/qt_controls.h"
#include "platform/qt/qt_list_view.h"
#include "platform/qt/qt_services.h"
#include "tests/support/fakes.h"

namespace {

using namespace qng;
using namespace qng::testing;

// Counts the yields on the way to the window's own.
class CountingYield : public EventLoop {
 public:
  explicit CountingYield(EventLoop& inner) : inner_(inner) {}
  void yield() override {
    ++calls;
    inner_.yield();
  }
  long long calls = 0;

 private:
  EventLoop& inner_;
};

double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Median CPU time of the process over `runs` runs: the machine is shared, so
// wall time says more about the neighbours than about this code.
double medianMs(int runs, const std::function<void()>& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const double a = cpuMs();
    f();
    t.push_back(cpuMs() - a);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

double oneWriteMs(const QString& path, const QByteArray& bytes) {
  return medianMs(5, [&] {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    f.write(bytes);
    f.close();
  });
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  QTemporaryDir dir;

  FakeContext fakes;
  QtEventLoop window([] { return false; });
  CountingYield events(window);
  RowModel model(true);
  ListTreeView view;
  view.setModel(&model);
  QtListView list(model, view);
  StatusProgressBar bar;
  QtProgressBar progress(bar);
  Context ctx{fakes.ListView1, list,           progress, fakes.Check1, fakes.form,
              fakes.messages,  fakes.prompt,   fakes.dialog,       fakes.folders, fakes.settings,
              fakes.clipboard, fakes.shell,    events,             *fakes.excel,  fakes.programFolder,
              fakes.shortTitle};
  list.addColumn(QStringLiteral("Cells"));
  list.addColumn(QStringLiteral(" Value"));
  for (int i = 1; i <= rows; ++i) {
    int r = list.addRow(QStringLiteral("Sheet%1 - %2%3").arg(i % 7 + 1).arg(QChar('A' + i % 26)).arg(i));
    list.setSubItem(r, 1, QStringLiteral("Check the figure against last year's %1").arg(QString(i % 23, 'x')));
  }
  // A user unticks a few rows.
  for (int i = 1; i <= rows; i += 97) list.setChecked(i, false);
  QCoreApplication::processEvents();

  const QString path = dir.filePath("results.txt");
  std::printf("%d rows (every 97th unticked), median CPU time of 5 runs\n", rows);
  std::printf("%-30s %10s %12s %10s %8s %12s\n", "", "ms", "bytes", "one write", "ratio", "yields");
  events.calls = 0;
  const double save = medianMs(5, [&] { SaveListviewProperlySpaced(ctx, list, path, &progress); });
  const long long saveYields = events.calls / 5;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return 1;
  const QByteArray saved = f.readAll();
  f.close();
  const double saveBase = oneWriteMs(dir.filePath("base.txt"), saved);

  events.calls = 0;
  const double copy = medianMs(5, [&] { CopyListviewToClipboard(ctx, list); });
  const long long copyYields = events.calls / 5;
  const QByteArray copied = fakes.clipboard.content.toUtf8();
  const double copyBase = oneWriteMs(dir.filePath("base2.txt"), copied);

  std::printf("%-30s %10.1f %12lld %10.1f %8.2f %12lld\n", "save as aligned text file", save,
              static_cast<long long>(saved.size()), saveBase, save / saveBase, saveYields);
  std::printf("%-30s %10.1f %12lld %10.1f %8.2f %12lld\n", "copy to clipboard", copy,
              static_cast<long long>(copied.size()), copyBase, copy / copyBase, copyYields);

  // What both passes share: every cell read twice through the list, and the
  // yields alone.
  long long sink = 0;
  const double reads = medianMs(5, [&] {
    for (int pass = 0; pass < 2; ++pass)
      for (int i = 1; i <= rows; ++i) sink += list.text(i).size() + list.subItem(i, 1).size();
  });
  const double yields = medianMs(5, [&] {
    for (long long k = 0; k < saveYields; ++k) window.yield();
  });
  std::printf("%-30s %10.1f   (%lld)\n", "reading every cell twice", reads, sink % 10);
  std::printf("%-30s %10.1f   (%lld yields)\n", "the save's yields alone", yields, saveYields);
  return 0;
}
