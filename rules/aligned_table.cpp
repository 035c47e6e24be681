/*
 * Fills a TextTable: each row's location and shown text go into one shared buffer with two end
 * offsets, while a long text is moved aside whole.
 */
#include "aligned_table.h"

#include "rules/visible_text.h"

namespace rules {

void TextTable::appendText(std::string& out, std::string_view text) const {
  const size_t start = out.size();
  appendRowText(out, text);
  if (visible_) toVisible(out, start);
}

void TextTable::addRow(std::string_view location, std::string&& text) {
  width_ = std::max(width_, utf16Length(location));
  cells_.append(location);
  ends_.push_back(cells_.size());
  // With one end pushed, rows() is this row's index (size 1 gives 0); the long text's cell stays
  // empty, so both ends match.
  if (text.size() > kTextPiece) longTexts_.emplace_back(rows(), std::move(text));
  else appendText(cells_, text);
  ends_.push_back(cells_.size());
}

}  // namespace rules
