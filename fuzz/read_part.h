// The part readers behind the zip layer, chosen by an input's first byte
// (see make_seeds.py); the rest of the input is the part's content. Shared
// by the fuzz target and the test that replays its kept inputs.
#pragma once

#include <string>
#include <string_view>

#include "workbook/ods.h"
#include "workbook/ooxml.h"

namespace fuzzing {

inline void readPart(std::string_view input) {
  if (input.empty()) return;
  std::string body(input.substr(1));
  const std::string file = "fuzz.xlsx", part = "part";
  const wb::detail::PartSource src{file, part};
  switch (static_cast<unsigned char>(input[0]) % 7) {
    case 0: (void)wb::detail::readCommentsXml(body, src); break;
    case 1: (void)wb::detail::readWorkbookXml(body, src); break;
    case 2: (void)wb::detail::readThreadedXml(body, src); break;
    case 3: (void)wb::detail::readPersonsXml(body, src); break;
    case 4: (void)wb::detail::readCommentsBin(body, src); break;
    case 5: (void)wb::detail::readWorkbookBin(body, src); break;
    case 6: (void)wb::detail::readOdsContent(body, "fuzz.ods"); break;
  }
}

}  // namespace fuzzing
