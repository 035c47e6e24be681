// Whole zip packages (xlsx family, xlsb, ods) through the zip reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "workbook/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto r = wb::detail::readZipPackage(bytes, "fuzz.xlsx");
  (void)r;
  return 0;
}
