// The aligned table the results are saved as, by the window's "Save" and by
// the command line's text format alike: a header line, then a line per row;
// every cell is followed by blanks up to its column's width and a tab (a
// cell wider than its column stays whole), and every line ends in CR LF. A
// column is as wide as its widest cell or header, counted in UTF-16 units,
// the unit the window measures its texts in. The last column is not padded:
// its cells keep their tab but get no blanks, so that the table grows with
// its text, not with its rows times the widest text (one long note among a
// hundred thousand short ones). The window's clipboard copy pads its cells
// by the same rule.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rules/row_text.h"

namespace rules {

// The results' two columns, as the window's results list names them.
inline constexpr std::string_view kResultsHeaders[2] = {"Cells", " Value"};

// What follows every cell, and what ends every line.
inline constexpr char kCellEnd = '\t';
inline constexpr std::string_view kLineEnd = "\r\n";

// The blanks after a cell `length` units long in a column `width` wide; none
// in the last column.
template <class N>
N blanksAfter(N length, N width, bool lastColumn) {
  return !lastColumn && length < width ? width - length : N(0);
}

// The results as one table of UTF-8 text, kept in one buffer so that a
// hundred thousand rows cost little more than their text; a text longer
// than a piece (kTextPiece) is kept as it was stored, taken over rather
// than copied, and turned into its cell a piece at a time as it is written.
class TextTable {
 public:
  // With `visible`, every text is written as a terminal may show it
  // (appendVisible); the locations are given that way already.
  explicit TextTable(bool visible = false) : visible_(visible) {}

  // Appends one row: `location` as the row shows it (valid UTF-8), `text` a
  // comment's text as stored, which the row shows by appendRowText's rule.
  // A long `text` is moved from; a short one is left as it is.
  void addRow(std::string_view location, std::string&& text);
  size_t rows() const { return ends_.size() / 2; }

  // The whole table, a line (or a piece of a long one) at a time:
  // `out.write(std::string_view)`.
  template <class Out>
  void write(Out& out) const {
    std::string line;
    const auto addLocation = [&](std::string_view cell) {
      line.append(cell);
      line.append(blanksAfter(utf16Length(cell), width_, false), ' ');
      line += kCellEnd;
    };
    const auto endLine = [&] {
      line += kCellEnd;
      line += kLineEnd;
      out.write(line);
    };
    addLocation(kResultsHeaders[0]);
    line.append(kResultsHeaders[1]);
    endLine();
    size_t start = 0;
    auto longText = longTexts_.begin();
    for (size_t k = 0; k < ends_.size(); k += 2) {
      line.clear();
      addLocation(std::string_view(cells_).substr(start, ends_[k] - start));
      if (longText != longTexts_.end() && longText->first == k / 2) {
        std::string_view text = longText->second;
        for (size_t n; !text.empty(); text.remove_prefix(n)) {
          n = utf8PieceEnd(text, kTextPiece);
          appendText(line, text.substr(0, n));
          if (n < text.size()) {
            out.write(line);
            line.clear();
          }
        }
        ++longText;
      } else {
        line.append(std::string_view(cells_).substr(ends_[k], ends_[k + 1] - ends_[k]));
      }
      endLine();
      start = ends_[k + 1];
    }
  }

 private:
  // Appends a stored text, or a piece of it, as its cell shows it.
  void appendText(std::string& out, std::string_view text) const;

  bool visible_;
  std::string cells_;
  std::vector<size_t> ends_;                               // end of each cell in cells_, two per row
  std::vector<std::pair<size_t, std::string>> longTexts_;  // row, text as stored; their cells_ are empty
  size_t width_ = kResultsHeaders[0].size();               // of the location column; ASCII: bytes are units
};

}  // namespace rules
