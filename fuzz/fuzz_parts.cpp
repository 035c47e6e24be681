// The part readers behind the zip layer, fed directly: mutating a zip's
// deflated bytes rarely reaches them. The first byte picks the reader
// (see make_seeds.py), the rest is the part's content.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/read_part.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::readPart(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
