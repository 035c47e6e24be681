// BIFF record streams straight into the xls reader, past the compound-file
// layer, so that mutations reach the records (see fuzzing::readBiff).
// Seeds: the Workbook and Book streams of xls files with a 0 or 1 in front.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/entry_points.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::readBiff(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
