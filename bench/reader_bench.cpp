// Reader time per benchmark workbook, without the tool around it:
//   bench_reader [FOLDER] [--benchmark_filter=...]
// FOLDER defaults to /tmp/qng-bench (bench/make_workbooks.py makes it).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "rules/time_zone.h"
#include "workbook/workbook.h"

namespace {

std::string gFolder = "/tmp/qng-bench";

void readFile(benchmark::State& state, const std::string& name, unsigned threads) {
  const std::string path = gFolder + "/" + name;
  if (!std::filesystem::exists(path)) {
    state.SkipWithError((path + " is missing; run bench/make_workbooks.py").c_str());
    return;
  }
  size_t comments = 0;
  for (auto _ : state) {
    auto r = wb::openWorkbook(path, wb::ReadOptions{threads});
    if (!r.ok()) {
      state.SkipWithError(r.error().message.c_str());
      return;
    }
    comments = 0;
    for (const auto& s : r.value().sheets) comments += s.comments.size();
    benchmark::DoNotOptimize(comments);
  }
  state.counters["comments"] = static_cast<double>(comments);
}

}  // namespace

int main(int argc, char** argv) {
  // As the programs' own start does.
  rules::readTimeZoneOnce();
  benchmark::Initialize(&argc, argv);
  if (argc > 1) gFolder = argv[1];
  for (const char* name : {"big.xlsx", "cells.xlsx", "big.ods", "big.xls", "small/book0000.xlsx"})
    benchmark::RegisterBenchmark(name, [name](benchmark::State& s) {
      readFile(s, name, 1);
    })->Unit(benchmark::kMillisecond);
  // The sheets of one workbook on two threads (wall time is the figure).
  benchmark::RegisterBenchmark("big.xlsx/sheet_threads:2", [](benchmark::State& s) { readFile(s, "big.xlsx", 2); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
