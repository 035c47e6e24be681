/*
 * ASCII case folding and a UTF-8 to UTF-16 conversion, built on text.h's sequence check and
 * surrogate encoder.
 */
#include "text.h"

namespace wb {

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = asciiLower(c);
  return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

std::u16string utf8ToUtf16(std::string_view in) {
  std::u16string out;
  // There are never more units than bytes: a 4-byte character yields only two units.
  out.reserve(in.size());
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const size_t n = in.size();
  for (size_t i = 0; i < n;) {
    const unsigned c = p[i];
    if (c < 0x80) {
      out += static_cast<char16_t>(c);
      ++i;
      continue;
    }
    const size_t len = utf8SequenceLength(p, n, i);
    if (len == 0) {
      out += u'\uFFFD';
      // Each bad byte gives one U+FFFD, and the next byte is tried as a new start.
      ++i;
      continue;
    }
    // A length of 2, 3 or 4 keeps 5, 4 or 3 bits of the lead byte: C3 A9 gives 0x03, then 0xE9.
    char32_t cp = c & (0x7Fu >> len);  // the lead byte's bits
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
    appendUtf16(out, cp);
    i += len;
  }
  return out;
}

}  // namespace wb
