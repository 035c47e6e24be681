// The built-in spreadsheet component's delimited-text import: every line of
// the text becomes one row, split at every separator into the cells of
// columns A, B, C... The cells stay text exactly as they stand: no quote
// handling and no number or date guessing, so a comment's text survives
// unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wb {

// Rows of cells, UTF-8; rows may differ in length.
using CellRows = std::vector<std::vector<std::string>>;

// Lines end at LF, with an optional CR before it; a CR alone stays inside
// its cell, because comment texts may hold one and must not be torn into two
// rows. The line ending the text closes the last row: an empty text gives
// no rows. An empty separator leaves each line whole.
CellRows splitDelimited(std::string_view text, std::string_view separator);

}  // namespace wb
