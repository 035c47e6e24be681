// The aligned table the results are saved as, by the window's "Save" and by
// the command line's text format alike: a header line, then a line per row;
// every cell is followed by blanks up to its column's width and a tab (a
// cell wider than its column stays whole), and every line ends in CR LF. A
// column is as wide as its widest cell or header, counted in UTF-16 units,
// the unit the window measures its texts in. The window's clipboard copy
// pads its cells by the same rule.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "rules/row_text.h"

namespace rules {

// The results' two columns, as the window's results list names them.
inline constexpr std::string_view kResultsHeaders[2] = {"Cells", " Value"};

// What follows every cell, and what ends every line.
inline constexpr char kCellEnd = '\t';
inline constexpr std::string_view kLineEnd = "\r\n";

// The blanks after a cell `length` units long in a column `width` wide.
template <class N>
N blanksAfter(N length, N width) {
  return length < width ? width - length : N(0);
}

// The results as one table of UTF-8 text, kept in one buffer so that a
// hundred thousand rows cost little more than their text.
class TextTable {
 public:
  // Appends one row; `location` and `text` must be valid UTF-8.
  void addRow(std::string_view location, std::string_view text);
  size_t rows() const { return ends_.size() / 2; }

  // The whole table, a line at a time: `out.write(std::string_view)`.
  template <class Out>
  void write(Out& out) const {
    std::string line;
    const auto addCell = [&](std::string_view cell, size_t width) {
      line.append(cell);
      line.append(blanksAfter(utf16Length(cell), width), ' ');
      line += kCellEnd;
    };
    addCell(kResultsHeaders[0], widths_[0]);
    addCell(kResultsHeaders[1], widths_[1]);
    line += kLineEnd;
    out.write(line);
    size_t start = 0;
    for (size_t k = 0; k < ends_.size(); k += 2) {
      line.clear();
      addCell(std::string_view(cells_).substr(start, ends_[k] - start), widths_[0]);
      addCell(std::string_view(cells_).substr(ends_[k], ends_[k + 1] - ends_[k]), widths_[1]);
      line += kLineEnd;
      out.write(line);
      start = ends_[k + 1];
    }
  }

 private:
  std::string cells_;
  std::vector<size_t> ends_;  // end of each cell in cells_, two per row
  size_t widths_[2] = {kResultsHeaders[0].size(), kResultsHeaders[1].size()};  // ASCII: bytes are units
};

}  // namespace rules
