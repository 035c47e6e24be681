// Saving and copying a million results rows, each against the time of
// writing the same bytes to a file in one buffered write. Run by hand:
//   build/bin/bench_output [rows [1|64]]
// The yield is the window's: it processes events at most every ~15 ms and
// otherwise only reads the clock; the second run reads the clock only every
// 64th yield, to show what the clock reads cost.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "output/clipboard_copy.h"
#include "output/text_export.h"
#include "tests/support/fakes.h"

namespace {

using namespace qng;
using namespace qng::testing;

class ThrottledYield : public EventLoop {
 public:
  void yield() override {
    ++calls;
    // A yield that looks at the clock only every `clockEvery` calls.
    if (calls % clockEvery != 0) return;
    if (since_.isValid() && since_.elapsed() < 15) return;
    QCoreApplication::processEvents();
    since_.start();
  }
  long long calls = 0;
  long long clockEvery = 1;

 private:
  QElapsedTimer since_;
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
  QCoreApplication app(argc, argv);
  const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  QTemporaryDir dir;

  FakeContext fakes;
  ThrottledYield events;
  Context ctx{fakes.ListView1, fakes.ListView2, fakes.ProgressBar1, fakes.Check1, fakes.form,
              fakes.messages,  fakes.prompt,    fakes.dialog,       fakes.folders, fakes.settings,
              fakes.clipboard, fakes.shell,     events,             *fakes.excel,  fakes.programFolder,
              fakes.shortTitle};
  auto& list = fakes.ListView2;
  list.headers = {"Cells", " Value"};
  list.rows.reserve(rows);
  for (int i = 1; i <= rows; ++i) {
    int r = list.addRow(QStringLiteral("Sheet%1 - %2%3").arg(i % 7 + 1).arg(QChar('A' + i % 26)).arg(i));
    list.setSubItem(r, 1, QStringLiteral("Check the figure against last year's %1").arg(QString(i % 23, 'x')));
  }
  // A user unticks a few rows.
  for (int i = 1; i <= rows; i += 97) list.setChecked(i, false);

  const QString path = dir.filePath("results.txt");
  std::printf("%d rows (every 97th unticked), median CPU time of 5 runs\n", rows);
  std::printf("%-40s %10s %12s %10s %8s %12s\n", "", "ms", "bytes", "one write", "ratio", "yields");
  for (int every : {1, 64}) {
    if (argc > 2 && std::atoi(argv[2]) != every) continue;
    events.clockEvery = every;
    const char* how = every == 1 ? "" : ", clock every 64th yield";
    events.calls = 0;
    const double save = medianMs(5, [&] { SaveListviewProperlySpaced(ctx, list, path, &fakes.ProgressBar1); });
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

    std::printf("%-40s %10.1f %12lld %10.1f %8.2f %12lld\n", (std::string("save as aligned text file") + how).c_str(),
                save, static_cast<long long>(saved.size()), saveBase, save / saveBase, saveYields);
    std::printf("%-40s %10.1f %12lld %10.1f %8.2f %12lld\n", (std::string("copy to clipboard") + how).c_str(), copy,
                static_cast<long long>(copied.size()), copyBase, copy / copyBase, copyYields);
    fakes.ProgressBar1.values.clear();
    fakes.ProgressBar1.texts.clear();
  }
  // The floor that both passes share: every cell read twice through the list.
  long long sink = 0;
  const double reads = medianMs(5, [&] {
    for (int pass = 0; pass < 2; ++pass)
      for (int i = 1; i <= rows; ++i) sink += list.text(i).size() + list.subItem(i, 1).size();
  });
  std::printf("%-40s %10.1f   (%lld)\n", "only reading every cell twice", reads, sink % 10);
  return 0;
}
