// XML 2003 spreadsheets through their reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "workbook/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Any result, value or error, is dropped: the target only looks for crashes and sanitizer
  // reports.
  auto r = wb::detail::readXml2003(bytes, "fuzz.xml");
  (void)r;
  return 0;
}
