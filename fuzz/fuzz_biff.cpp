// BIFF record streams straight into the xls reader, past the compound-file
// layer, so that mutations reach the records. The first byte picks the
// stream: even = Workbook (BIFF8), odd = Book (BIFF5). Seeds: the Workbook
// and Book streams of the corpus's xls files with a 0 or 1 in front.
#include <cstddef>
#include <cstdint>
#include <string>

#include "workbook/crypto_office.h"
#include "workbook/xls_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto r = wb::detail::readXlsStream(stream, (data[0] & 1) ? "Book" : "Workbook", "fuzz.xls",
                                     wb::detail::kDefaultPassword);
  (void)r;
  return 0;
}
