/*
 * Turns XML character data into the text the tree parser would give, in place where needed.
 * xmlReferenceAt() recognises one reference, decodeXmlText() expands references and line ends, and
 * assembleText() joins a note's pieces and then decodes "_xHHHH_" escapes run by run.
 * moveTextToFront() lets a part's buffer itself become the text.
 */
#include "xml_tokens.h"

#include <cstring>

namespace wb::detail {

size_t xmlReferenceAt(const char* q, size_t avail, char32_t& cp) {
  const std::string_view s(q, avail);
  static constexpr struct {
    std::string_view text;
    char32_t cp;
  } kNamed[] = {{"&lt;", U'<'}, {"&gt;", U'>'}, {"&amp;", U'&'}, {"&quot;", U'"'}, {"&apos;", U'\''}};
  // A lone "&" cannot start any reference.
  if (avail < 2) return 0;
  if (q[1] != '#') {
    for (const auto& e : kNamed)
      if (s.starts_with(e.text)) {
        cp = e.cp;
        return e.text.size();
      }
    return 0;
  }
  // Only a lowercase 'x' makes the reference hexadecimal.
  const bool hex = avail > 2 && q[2] == 'x';
  size_t i = hex ? 3 : 2;
  const size_t first = i;
  uint32_t v = 0;
  // More than seven digits is left to the parser: no writer pads them so.
  for (; i < avail && (hex ? hexDigitValue(q[i]) >= 0 : (q[i] >= '0' && q[i] <= '9')); ++i) {
    // Seven digits are taken and an eighth refuses the reference, so `v` stays below 16^7 and
    // cannot overflow.
    if (i - first >= 7) return 0;
    v = v * (hex ? 16 : 10) + static_cast<uint32_t>(hex ? hexDigitValue(q[i]) : q[i] - '0');
  }
  // There must be at least one digit and a closing ';': "&#65;" gives i = 4, returns 5, cp 'A'.
  if (i == first || i == avail || q[i] != ';') return 0;
  // Even "&#0;" is longer than the three bytes written for U+FFFD.
  cp = v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF) ? U'\uFFFD' : v;
  return i + 1;
}

size_t decodeXmlText(char* w, const char* r, size_t n) {
  char* const start = w;
  size_t i = 0;
  while (i < n) {
    const size_t at = firstOf(r, i, n, '&', '\r');
    std::memmove(w, r + i, at - i);
    w += at - i;
    if (at == n) break;
    if (r[at] == '\r') {
      *w++ = '\n';
      // CR LF uses two input bytes and a lone CR one; both write one LF.
      i = at + 1 < n && r[at + 1] == '\n' ? at + 2 : at + 1;
      continue;
    }
    char32_t cp = 0;
    const size_t len = xmlReferenceAt(r + at, n - at, cp);
    char bytes[4];
    // The reference's bytes give way to its UTF-8 form: "&amp;" shrinks from five bytes to one.
    const size_t m = encodeUtf8(cp, bytes);
    std::memcpy(w, bytes, m);
    w += m;
    i = at + len;
  }
  return static_cast<size_t>(w - start);
}

size_t rawSize(const std::vector<TextPiece>& pieces) {
  size_t total = 0;
  for (const TextPiece& piece : pieces) total += piece.len;
  return total;
}

char* assembleText(char* w, const char* base, const std::vector<TextPiece>& pieces) {
  char* runStart = w;
  bool escapes = false;  // in the run so far
  for (const TextPiece& piece : pieces) {
    if (piece.plain) {
      std::memmove(w, base + piece.at, piece.len);
      w += piece.len;
    } else {
      w += decodeXmlText(w, base + piece.at, piece.len);
    }
    escapes = escapes || piece.escapes;
    if (piece.runEnd) {
      // The run is decoded from its start, and w moves back to the run's new, shorter end.
      if (escapes) w = runStart + decodeXStringInPlace(runStart, static_cast<size_t>(w - runStart));
      runStart = w;
      escapes = false;
    }
  }
  return w;
}

std::string moveTextToFront(std::string& buffer, const std::vector<TextPiece>& pieces) {
  char* const base = buffer.data();
  buffer.resize(static_cast<size_t>(assembleText(base, base, pieces) - base));
  return std::move(buffer);
}

}  // namespace wb::detail
