/*
 * Splits text into rows at each LF and each row into cells at every occurrence of the separator,
 * keeping the cell text unchanged.
 */
#include "delimited_text.h"

namespace wb {

CellRows splitDelimited(std::string_view text, std::string_view separator) {
  CellRows rows;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    size_t next = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(pos, (end == std::string_view::npos ? text.size() : end) - pos);
    // The CR is dropped only before an LF, so a last line with no LF keeps its trailing CR.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string> cells;
    if (separator.empty()) {
      cells.emplace_back(line);
    } else {
      size_t from = 0;
      // Adjacent separators give empty cells: "a,,b" with "," yields "a", "", "b".
      for (;;) {
        size_t at = line.find(separator, from);
        if (at == std::string_view::npos) {
          cells.emplace_back(line.substr(from));
          break;
        }
        cells.emplace_back(line.substr(from, at - from));
        from = at + separator.size();
      }
    }
    rows.push_back(std::move(cells));
    pos = next;
  }
  return rows;
}

}  // namespace wb
