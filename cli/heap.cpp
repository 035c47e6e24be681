#include "heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace cli {

namespace {

constexpr size_t kHeapStep = size_t{32} << 20;
constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
bool heapSteps = false;  // growHeapInLargePages() set the step

// Offers the whole 2 MiB pages of [lo, hi) to the kernel as large pages.
void adviseLargePages(uintptr_t lo, uintptr_t hi) {
  lo = (lo + kLargePage - 1) & ~(kLargePage - 1);
  hi &= ~(kLargePage - 1);
  // Advice only: where the system has no large pages to give, or gives
  // them never, the heap stays in small pages as before.
  if (hi > lo) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
}

}  // namespace

void growHeapInLargePages() {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  // Under a cap on memory the step could be what no longer fits: a read
  // would then run out of memory sooner than without it.
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return;
  }
  // Every growth of the heap takes kHeapStep more than it needs (address
  // space only), and a trim of the heap leaves that much.
  if (mallopt(M_TOP_PAD, static_cast<int>(kHeapStep)) != 1) return;
  // One allocation below the size that would be mapped on its own makes
  // the heap grow now, so that the step lies beyond it.
  void* const probe = std::malloc(64 << 10);
  if (!probe) return;
  adviseLargePages(reinterpret_cast<uintptr_t>(probe), reinterpret_cast<uintptr_t>(sbrk(0)));
  std::free(probe);
  heapSteps = true;
#endif
}

void growThreadHeapInLargePages() {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  if (!heapSteps) return;
  // The thread's first allocation makes its heap; the writable mapping
  // that holds it, found in the kernel's list, is that heap.
  void* const probe = std::malloc(64);
  if (!probe) return;
  const auto at = reinterpret_cast<uintptr_t>(probe);
  std::free(probe);
  std::FILE* const maps = std::fopen("/proc/self/maps", "re");
  if (!maps) return;
  char line[512];
  bool lineStart = true;  // a long line (a mapped file's path) comes in pieces
  while (std::fgets(line, sizeof line, maps)) {
    const bool starts = lineStart;
    lineStart = std::strchr(line, '\n') != nullptr;
    if (!starts) continue;
    uintptr_t lo = 0, hi = 0;
    char perms[5] = {};
    if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %4s", &lo, &hi, perms) != 3) continue;
    if (at < lo || at >= hi) continue;
    if (perms[0] == 'r' && perms[1] == 'w') adviseLargePages(lo, hi);
    break;
  }
  std::fclose(maps);
#endif
}

}  // namespace cli
