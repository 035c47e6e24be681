#include "xml_pages.h"

#include <pugixml.hpp>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

namespace wb::detail {

namespace {

// pugixml's page with its header (its default build); other sizes, such
// as pages for one very long text, pass straight through.
constexpr size_t kPageSize = 32768;
// A part whose tree needs more pages than this gives the rest back.
constexpr size_t kMaxKept = 2048;  // 64 MiB
// Room in front of every block for its size; keeps malloc's alignment.
constexpr size_t kHeader = alignof(std::max_align_t);

struct Kept {
  int users = 0;
  std::vector<void*> pages;
};
thread_local Kept kept;

void* allocate(size_t size) {
  if (size == kPageSize && !kept.pages.empty()) {
    void* raw = kept.pages.back();
    kept.pages.pop_back();
    return static_cast<char*>(raw) + kHeader;
  }
  void* raw = std::malloc(size + kHeader);
  if (!raw) return nullptr;
  *static_cast<size_t*>(raw) = size;
  return static_cast<char*>(raw) + kHeader;
}

void deallocate(void* p) {
  if (!p) return;
  void* raw = static_cast<char*>(p) - kHeader;
  if (*static_cast<size_t*>(raw) == kPageSize && kept.users > 0 && kept.pages.size() < kMaxKept) {
    try {
      kept.pages.push_back(raw);
      return;
    } catch (const std::bad_alloc&) {
    }
  }
  std::free(raw);
}

}  // namespace

void installXmlPageReuse() {
  static const bool installed = [] {
    pugi::set_memory_management_functions(allocate, deallocate);
    return true;
  }();
  (void)installed;
}

XmlPageReuse::XmlPageReuse() {
  if (kept.users++ == 0) kept.pages.reserve(64);
}

XmlPageReuse::~XmlPageReuse() {
  if (--kept.users > 0) return;
  for (void* raw : kept.pages) std::free(raw);
  kept.pages.clear();
  kept.pages.shrink_to_fit();
}

}  // namespace wb::detail
