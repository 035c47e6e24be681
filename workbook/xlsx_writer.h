// The built-in spreadsheet component's writing side: a new workbook saved as
// an xlsx file, one worksheet whose cells are all text.
#pragma once

#include <string>

#include "delimited_text.h"
#include "workbook.h"

namespace wb {

struct XlsxOptions {
  uint32_t selectedRow = 0, selectedCol = 0;  // the selected cell, 0-based
  // A template (.xltx): a spreadsheet program opens it as a new, untitled
  // workbook, so saving it asks for a name instead of writing over this file.
  bool asTemplate = false;
};

// Writes `rows` from A1 onwards into a new xlsx file at `path` (replacing a
// file there), every cell as a string, empty cells left out. A text reads
// back exactly as given, "_x0041_" included. A cell longer than a cell can
// hold (kMaxCellCharacters, in 16-bit units) is cut to that length. Gives
// the number of cells so cut; the error names the file and what went wrong.
Result<size_t> writeXlsx(const std::string& path, const CellRows& rows, const XlsxOptions& options = {});

// The cell's text as the file holds it: every "_" that starts an "_xHHHH_"
// written as "_x005F_", so spreadsheet programs do not read the sequence as
// an escaped character, and cut where the text, or its written form, would
// pass the cell's limit. `cut` tells whether anything was cut. The reasons
// are in docs/exports.md.
std::string cellTextForXlsx(const std::string& text, bool& cut);

}  // namespace wb
