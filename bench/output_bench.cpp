// Saving and copying a million results rows, each against the time of
// writing the same bytes to a file in one buffered write. Run by hand:
//   build/bin/bench_output [rows] [save|copy]
// (with "save" or "copy": ten runs of that alone, for a profiler)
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

double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double cpuMsOf(const std::function<void()>& f) {
  const double a = cpuMs();
  f();
  return cpuMs() - a;
}

double median(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

double oneWriteMs(const QString& path, const QByteArray& bytes) {
  return cpuMsOf([&] {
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
  QtEventLoop window;
  RowModel model(true);
  ListReportView view;
  view.setModel(&model);
  QtListView list(model, view);
  StatusProgressBar bar;
  QtProgressBar progress(bar);
  Context ctx{fakes.ListView1, list,         progress,     fakes.Check1,  fakes.form,
              fakes.messages,  fakes.prompt, fakes.dialog, fakes.folders, fakes.settings,
              fakes.clipboard, fakes.shell,  window,       *fakes.excel,  fakes.programFolder,
              fakes.shortTitle};
  // The same over a loop that counts every yield (and processes nothing).
  Context counted{fakes.ListView1, list,         progress,     fakes.Check1,  fakes.form,
                  fakes.messages,  fakes.prompt, fakes.dialog, fakes.folders, fakes.settings,
                  fakes.clipboard, fakes.shell,  fakes.events, *fakes.excel,  fakes.programFolder,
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
  const std::string only = argc > 2 ? argv[2] : "";
  if (only == "save" || only == "copy") {  // ten runs of one, nothing else: for a profiler
    for (int k = 0; k < 10; ++k) {
      if (only == "save") SaveListviewProperlySpaced(ctx, list, path, &progress);
      else CopyListviewToClipboard(ctx, list);
    }
    return 0;
  }

  // Each run is followed by the one write of the same bytes, so that both
  // meet the same state of the disk cache; medians of 7 runs.
  constexpr int kRuns = 7;
  std::vector<double> save, saveBase, copy, copyBase;
  QByteArray saved, copied;
  for (int k = 0; k < kRuns; ++k) {
    save.push_back(cpuMsOf([&] { SaveListviewProperlySpaced(ctx, list, path, &progress); }));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return 1;
    saved = f.readAll();
    saveBase.push_back(oneWriteMs(dir.filePath("base.txt"), saved));
    copy.push_back(cpuMsOf([&] { CopyListviewToClipboard(ctx, list); }));
    copied = fakes.clipboard.content.toUtf8();
    copyBase.push_back(oneWriteMs(dir.filePath("base.txt"), copied));
  }
  fakes.events.yields = 0;
  SaveListviewProperlySpaced(counted, list, path, &progress);
  const long long saveYields = fakes.events.yields;
  fakes.events.yields = 0;
  CopyListviewToClipboard(counted, list);
  const long long copyYields = fakes.events.yields;

  std::printf("%d rows (every 97th unticked), median CPU time of %d runs\n", rows, kRuns);
  std::printf("%-30s %10s %12s %10s %8s %12s\n", "", "ms", "bytes", "one write", "ratio", "yields");
  std::printf("%-30s %10.1f %12lld %10.1f %8.2f %12lld\n", "save as aligned text file", median(save),
              static_cast<long long>(saved.size()), median(saveBase), median(save) / median(saveBase), saveYields);
  std::printf("%-30s %10.1f %12lld %10.1f %8.2f %12lld\n", "copy to clipboard", median(copy),
              static_cast<long long>(copied.size()), median(copyBase), median(copy) / median(copyBase), copyYields);

  // What both passes share: every cell read twice through the list, and the
  // yields alone.
  long long sink = 0;
  std::vector<double> reads, yields;
  for (int k = 0; k < kRuns; ++k) {
    reads.push_back(cpuMsOf([&] {
      for (int pass = 0; pass < 2; ++pass)
        for (int i = 1; i <= rows; ++i) sink += list.cell(i, 1).size() + list.cell(i, 2).size();
    }));
    yields.push_back(cpuMsOf([&] {
      for (long long y = 0; y < saveYields; ++y) window.yield();
    }));
  }
  std::printf("%-30s %10.1f   (%lld)\n", "reading every cell twice", median(reads), sink % 10);
  std::printf("%-30s %10.1f   (%lld yields)\n", "the save's yields alone", median(yields), saveYields);
  return 0;
}
