// The built-in spreadsheet component's writing side: a new workbook saved as
// an xlsx file, one worksheet whose cells are all text.
#pragma once

#include <optional>
#include <string>

#include "delimited_text.h"
#include "workbook.h"

namespace wb {

// The limits a worksheet has in every spreadsheet application.
inline constexpr size_t kMaxRows = 1048576;
inline constexpr size_t kMaxColumns = 16384;
inline constexpr size_t kMaxCellCharacters = 32767;

// Writes `rows` from A1 onwards into a new xlsx file at `path` (replacing a
// file there), every cell as a string, empty cells left out, with cell
// `selectedRow`/`selectedCol` (0-based) selected. Nothing on success; the
// error names the file and what went wrong.
std::optional<Error> writeXlsx(const std::string& path, const CellRows& rows, uint32_t selectedRow = 0,
                               uint32_t selectedCol = 0);

}  // namespace wb
