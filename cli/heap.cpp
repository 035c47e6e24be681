#include "heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>

namespace cli {

namespace {

constexpr size_t kHeapStep = size_t{32} << 20;
constexpr uintptr_t kLargePage = uintptr_t{2} << 20;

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
#endif
}

}  // namespace cli
