// The encryption headers of password-protected workbooks: EncryptionInfo
// with its package, and the FILEPASS record of an xls (see
// fuzzing::readCryptoHeaders for the layout of an input). Seeds: the
// encryption streams and FILEPASS records of protected workbooks.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/entry_points.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::readCryptoHeaders(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
