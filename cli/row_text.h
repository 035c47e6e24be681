// How one comment becomes the cells of a results row and the fields of the
// machine formats: the same location and text the window's results list
// shows, plus the JSON encoding of the jsonl format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

// Appends `in` to `out` as UTF-8, with every byte sequence that is not valid
// UTF-8 replaced by U+FFFD, so that what is written is always valid text.
void appendValidUtf8(std::string& out, std::string_view in);

// The length of valid UTF-8 text in UTF-16 code units, the unit the window
// measures its column widths in.
size_t utf16Length(std::string_view validUtf8);

// "B7": the A1 address without "$" signs.
void appendCellAddress(std::string& out, uint32_t row, uint32_t col);

// "Sheet - B7", or "PATH - Sheet - B7" when `path` is not null, as the
// results list shows it: the address has no "$" signs, the sheet name and
// the path keep every character they have ('Cost$ - A1').
void appendLocation(std::string& out, const std::string* path, std::string_view sheet,
                    uint32_t row, uint32_t col);

// The comment text as the results list shows it: line feeds removed (not
// replaced), carriage returns and everything else kept.
void appendRowText(std::string& out, std::string_view text);

// A JSON string literal (quotes included) holding `in`; control characters
// are escaped and invalid UTF-8 becomes U+FFFD.
void appendJsonString(std::string& out, std::string_view in);

}  // namespace cli
