// Whole compound files (xls, encrypted OOXML) through the compound-file
// reader: libgsf's structure checks, the BIFF walk and the decryption.
// Seeds: the corpus's xls files as they are.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "workbook/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto r = wb::detail::readCompoundFile(bytes, "fuzz.xls");
  (void)r;
  return 0;
}
