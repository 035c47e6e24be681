// Text from a workbook or a file name as a terminal may show it: nothing in
// it can move the cursor, clear the screen, set the window's title or write
// the clipboard, which escape sequences (ESC, CSI, OSC ...) would.
#pragma once

#include <string>
#include <string_view>

namespace rules {

// Appends `in` with every line break and tab as one blank (as a row's cell
// has them, see toOneLine), every other C0 control character and DEL as
// "\x1b" (two lowercase hex digits), every C1 control character (U+0080 to
// U+009F) as "\u009b", and every byte that is not part of valid UTF-8 as
// "\xff"; all else is kept. Backslashes are kept as they are: this is a
// display, not an encoding to read back.
void appendVisible(std::string& out, std::string_view in);

// Whether appendVisible would change `in` at all.
bool isVisible(std::string_view in);

// s[from...] made as appendVisible shows it, in place.
void toVisible(std::string& s, size_t from = 0);

}  // namespace rules
