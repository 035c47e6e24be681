// Times the folder button's collection ("Add All Excel File(s) In Folder"
// with the extension "*") over one folder tree: the walk, the listing, the
// two openability tests and the attribute test per file, the rows appended
// to an in-memory list. Prints the median of several runs.
//
//   folder_walk_bench TREE [RUNS]
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "intake/add_folder.h"
#include "tests/support/fakes.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s TREE [RUNS]\n", argv[0]);
    return 2;
  }
  QCoreApplication app(argc, argv);
  const QString tree = QString::fromLocal8Bit(argv[1]);
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::vector<double> seconds;
  int rows = 0, yields = 0;
  for (int i = 0; i < runs; ++i) {
    qng::testing::FakeContext f;
    f.prompt.answers = {QStringLiteral("*")};
    f.folders.answers = {tree};
    qng::Context ctx = f.context();
    const auto start = std::chrono::steady_clock::now();
    qng::PushButton4_Click(ctx);
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    rows = f.ListView1.rowCount();
    yields = f.events.yields;
    if (!f.messages.shown.empty())
      std::fprintf(stderr, "unexpected message: %s\n", qPrintable(f.messages.shown[0].text));
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("rows %d yields %d median %.3f s (min %.3f, max %.3f, %d runs)\n", rows, yields,
              seconds[seconds.size() / 2], seconds.front(), seconds.back(), runs);
  return 0;
}
