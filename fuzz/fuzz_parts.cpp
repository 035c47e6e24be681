// The part readers behind the zip layer, fed directly: mutating a zip's
// deflated bytes rarely reaches them. The first byte picks the reader
// (see make_seeds.py), the rest is the part's content.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "workbook/ods.h"
#include "workbook/ooxml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string file = "fuzz.xlsx", part = "part";
  const wb::detail::PartSource src{file, part};
  std::vector<wb::Comment> comments;
  std::vector<wb::detail::SheetEntry> sheets;
  std::vector<wb::detail::ThreadedEntry> threads;
  std::unordered_map<std::string, std::string> persons;
  switch (data[0] % 7) {
    case 0: (void)wb::detail::readCommentsXml(body, src, comments); break;
    case 1: (void)wb::detail::readWorkbookXml(body, src, sheets); break;
    case 2: (void)wb::detail::readThreadedXml(body, src, threads); break;
    case 3: (void)wb::detail::readPersonsXml(body, src, persons); break;
    case 4: (void)wb::detail::readCommentsBin(body, src, comments); break;
    case 5: (void)wb::detail::readWorkbookBin(body, src, sheets); break;
    case 6: (void)wb::detail::readOdsContent(body, "fuzz.ods"); break;
  }
  return 0;
}
