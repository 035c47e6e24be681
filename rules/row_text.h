// How one comment becomes the cells of a results row, for the window's
// results list and the command line's formats alike, plus the encodings of
// the machine formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rules {

// The two characters a results row drops: line feeds from the comment's
// text, "$" signs from the cell address.
inline constexpr char16_t kDroppedFromText = u'\n';
inline constexpr char16_t kDroppedFromAddress = u'$';

// Where a results row's location and text travel as one text (the rows of
// the window's comment walk, the lines of the spreadsheet export's file),
// this character stands between them (U+00B8, the cedilla).
inline constexpr char16_t kCommentSeparator = u'\u00B8';

// Drops every `c` from s[from...]; `S` is any string of characters that
// compare with char16_t values (Qt's UTF-16 strings, UTF-8 std::string).
template <class S>
void dropAll(S& s, size_t from, char16_t c) {
  using Char = typename S::value_type;
  const Char drop = Char(c);
  auto begin = s.begin() + static_cast<std::ptrdiff_t>(from);
  auto kept = begin;
  for (auto it = begin; it != s.end(); ++it)
    if (!(*it == drop)) *kept++ = *it;
  s.erase(kept, s.end());
}

// A comment's text as a results row shows it, from `from` on.
template <class S>
void toRowText(S& s, size_t from = 0) {
  dropAll(s, from, kDroppedFromText);
}

// A cell address as a results row shows it, from `from` on.
template <class S>
void toRowAddress(S& s, size_t from = 0) {
  dropAll(s, from, kDroppedFromAddress);
}

// Between the parts of a results row's location: "Sheet - B7", or
// "PATH - Sheet - B7" with the workbook's path in front.
inline constexpr char kLocationSeparator[] = " - ";

// A location ("Sheet - $B$7") as a results row shows it: the address, what
// follows the last separator (which no address holds), loses its "$"
// signs; the sheet name keeps every character it has, so a sheet named
// 'Cost$' stays 'Cost$ - A1' and never turns into the name of another sheet.
template <class S>
void toRowLocation(S& s) {
  using Char = typename S::value_type;
  using Size = decltype(s.size());  // signed for Qt's strings, unsigned for std::string
  const S& c = s;
  size_t from = 0;
  for (Size i = c.size(); i >= 3; --i) {
    if (c[i - 3] == Char(char16_t(kLocationSeparator[0])) && c[i - 2] == Char(char16_t(kLocationSeparator[1])) &&
        c[i - 1] == Char(char16_t(kLocationSeparator[2]))) {
      from = static_cast<size_t>(i);
      break;
    }
  }
  toRowAddress(s, from);
}

// Inside a row's cell (a location or a text) of the line formats and of the
// window's results, a line break or a tab is written as one blank, so that a
// line always holds one comment and its columns stay in place, whatever a
// sheet name, a path or a text holds. The line breaks are the characters
// Unicode says always end a line: LF, VT, FF, CR, NEL (U+0085), LS (U+2028)
// and PS (U+2029). (A text's own line feeds are dropped before this, see
// appendRowText.)
constexpr bool breaksLine(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }
constexpr bool blankInRow(char32_t c) { return c == 0x09 || breaksLine(c); }

// A UTF-16 unit as a number, from char16_t or Qt's QChar.
inline char16_t unitOf(char16_t c) { return c; }
template <class C>
requires requires(const C& c) { c.unicode(); }
char16_t unitOf(const C& c) { return char16_t(c.unicode()); }

// Every line break and tab in s[from...] made one blank; `S` is a string of
// UTF-16 units (Qt's strings, std::u16string), where each of them is one unit.
template <class S>
void toOneLine(S& s, size_t from = 0) {
  using Char = typename S::value_type;
  for (auto it = s.begin() + static_cast<std::ptrdiff_t>(from); it != s.end(); ++it)
    if (blankInRow(unitOf(*it))) *it = Char(u' ');
}

// The same for valid UTF-8 in out[from...], in place: NEL, LS and PS, two
// and three bytes long, become one blank each.
void toOneLineUtf8(std::string& out, size_t from = 0);

// Where a long text is handled a piece at a time (written, escaped, checked),
// the end of its first piece of at most `most` bytes (at least 4): a cut
// that no valid UTF-8 character crosses, so each piece's check sees whole
// characters and the pieces together give what the whole text would.
size_t utf8PieceEnd(std::string_view text, size_t most);
// The pieces a text longer than this is written in, by the command line's
// formats and the text table: one comment of hundreds of megabytes is then
// never copied whole.
inline constexpr size_t kTextPiece = size_t{1} << 20;

// The length of valid UTF-8 text in UTF-16 code units, the unit the window
// measures its column widths in.
size_t utf16Length(std::string_view validUtf8);

// "Sheet - B7", or "PATH - Sheet - B7" when `path` is not null, as the
// results list shows it: the address has no "$" signs, the sheet name and
// the path keep every character they have ('Cost$ - A1'), as toRowLocation,
// but for a line break or tab, which is one blank (toOneLine).
void appendLocation(std::string& out, const std::string* path, std::string_view sheet, uint32_t row, uint32_t col);
// What every location of one sheet starts with: "Sheet - ", or
// "PATH - Sheet - "; the cell's address follows.
void appendSheetLocation(std::string& out, const std::string* path, std::string_view sheet);

// The comment text as the results list shows it: line feeds removed (not
// replaced), every other line break and every tab one blank (toOneLine),
// everything else kept. A text given in pieces (utf8PieceEnd) gives the
// same as given whole.
void appendRowText(std::string& out, std::string_view text);

// A JSON string literal (quotes included) holding `in`; control characters
// are escaped and invalid UTF-8 becomes U+FFFD.
void appendJsonString(std::string& out, std::string_view in);
// What appendJsonString puts between the quotes; a text given in pieces
// (utf8PieceEnd) gives the same as given whole.
void appendJsonEscaped(std::string& out, std::string_view in);

}  // namespace rules
