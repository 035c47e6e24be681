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

// Appends `in` to `out` as UTF-8, with every byte sequence that is not valid
// UTF-8 replaced by U+FFFD, so that what is written is always valid text.
// Where the processor has AVX2 (asked at run time), 32 bytes are checked at
// a time, and only text with a fault in it goes through the byte-by-byte
// check.
void appendValidUtf8(std::string& out, std::string_view in);

namespace detail {

// The two ways appendValidUtf8 goes, apart for the tests: byte by byte, and
// 32 bytes at a time, which returns false, appending nothing, where the
// processor or the build has no such check.
void appendValidUtf8Scalar(std::string& out, std::string_view in);
bool appendValidUtf8Wide(std::string& out, std::string_view in);

}  // namespace detail

// The length of valid UTF-8 text in UTF-16 code units, the unit the window
// measures its column widths in.
size_t utf16Length(std::string_view validUtf8);

// "Sheet - B7", or "PATH - Sheet - B7" when `path` is not null, as the
// results list shows it: the address has no "$" signs, the sheet name and
// the path keep every character they have ('Cost$ - A1'), as toRowLocation.
void appendLocation(std::string& out, const std::string* path, std::string_view sheet, uint32_t row, uint32_t col);
// What every location of one sheet starts with: "Sheet - ", or
// "PATH - Sheet - "; the cell's address follows.
void appendSheetLocation(std::string& out, const std::string* path, std::string_view sheet);

// The comment text as the results list shows it: line feeds removed (not
// replaced), carriage returns and everything else kept.
void appendRowText(std::string& out, std::string_view text);

// A JSON string literal (quotes included) holding `in`; control characters
// are escaped and invalid UTF-8 becomes U+FFFD.
void appendJsonString(std::string& out, std::string_view in);

}  // namespace rules
