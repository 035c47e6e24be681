// The case folding table behind the case-blind name order.
#pragma once

#include <cstddef>

namespace rules {

struct CaseFoldPair {
  char32_t from, to;
};
extern const CaseFoldPair kCaseFoldTable[];
extern const size_t kCaseFoldTableSize;

}  // namespace rules
