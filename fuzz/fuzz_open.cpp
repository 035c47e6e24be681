// Whole files of any format written to disk and opened as a user's file
// is, through openWorkbook (a big zip through libzip's file source, an xls
// through libgsf's file input), and a zip also through the file source
// whatever its size. Reading the same bytes from memory must come to the
// same result; a difference aborts. Seeds: workbooks of every format.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/entry_points.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzzing::ScratchFile scratch;
  const std::string diff =
      fuzzing::openOnDisk(std::string_view(reinterpret_cast<const char*>(data), size), scratch.path);
  if (!diff.empty()) {
    std::fprintf(stderr, "the file and the memory reads differ: %s\n", diff.c_str());
    std::abort();
  }
  return 0;
}
