// The part readers behind the zip layer, chosen by an input's first byte
// (see make_seeds.py); the rest of the input is the part's content. Shared
// by the fuzz target and the test that replays its kept inputs.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "workbook/ods.h"
#include "workbook/ooxml.h"

namespace fuzzing {

// The one-pass comments reader must give what the tree reader gives for
// every part it takes; anything else stops the fuzzer.
inline void readCommentsBothWays(std::string body, const wb::detail::PartSource& src) {
  std::string copy = body;
  const auto scanned = wb::detail::scanCommentsXml(copy);
  const auto tree = wb::detail::readCommentsXmlTree(body, src);
  if (!scanned) return;
  const auto same = [](const wb::Comment& a, const wb::Comment& b) {
    return a.row == b.row && a.col == b.col && a.author.str() == b.author.str() && a.text == b.text;
  };
  if (!tree || !std::equal(scanned->begin(), scanned->end(), tree.value().begin(), tree.value().end(), same))
    __builtin_trap();
}

inline void readPart(std::string_view input) {
  if (input.empty()) return;
  std::string body(input.substr(1));
  const std::string file = "fuzz.xlsx", part = "part";
  const wb::detail::PartSource src{file, part};
  switch (static_cast<unsigned char>(input[0]) % 7) {
    case 0: readCommentsBothWays(std::move(body), src); break;
    case 1: (void)wb::detail::readWorkbookXml(body, src); break;
    case 2: (void)wb::detail::readThreadedXml(body, src); break;
    case 3: (void)wb::detail::readPersonsXml(body, src); break;
    case 4: (void)wb::detail::readCommentsBin(body, src); break;
    case 5: (void)wb::detail::readWorkbookBin(body, src); break;
    case 6: (void)wb::detail::readOdsContent(body, "fuzz.ods"); break;
  }
}

}  // namespace fuzzing
