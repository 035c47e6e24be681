#include "aligned_table.h"

namespace rules {

void TextTable::addRow(std::string_view location, std::string_view text) {
  widths_[0] = std::max(widths_[0], utf16Length(location));
  widths_[1] = std::max(widths_[1], utf16Length(text));
  cells_.append(location);
  ends_.push_back(cells_.size());
  cells_.append(text);
  ends_.push_back(cells_.size());
}

}  // namespace rules
