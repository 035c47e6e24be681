// Saving and copying a million results rows, each against the time of
// writing the same bytes to a file in one buffered write. Run by hand:
//   build/bin/bench_output [rows]
// The yield is the window's: it processes events at most every ~15 ms and
// otherwise only reads the clock.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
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
    if (!readClock) return;  // to show what the yields themselves cost
    if (since_.isValid() && since_.elapsed() < 15) return;
    QCoreApplication::processEvents();
    since_.start();
  }
  long long calls = 0;
  bool readClock = true;

 private:
  QElapsedTimer since_;
};

double medianMs(int runs, const std::function<void()>& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    auto a = std::chrono::steady_clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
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
  std::printf("%d rows (every 97th unticked), median of 5 runs\n", rows);
  std::printf("%-40s %10s %12s %10s %8s %12s\n", "", "ms", "bytes", "one write", "ratio", "yields");
  for (bool clock : {true, false}) {
    events.readClock = clock;
    const char* how = clock ? "" : ", yields not timed";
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
  return 0;
}
