// The one UTF-8 check of the shared rules: where text is made valid for
// output and where names are decoded, the same bytes count as valid.
#pragma once

#include <cstddef>

namespace rules {

inline bool isUtf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence starting at p[i] (not ASCII), or 0 when
// the bytes there do not form one: overlong forms, surrogates and values
// above U+10FFFF are invalid too. Inline: it runs for every non-ASCII
// character of every comment written.
inline size_t utf8SequenceLength(const unsigned char* p, size_t n, size_t i) {
  const unsigned c = p[i];
  if (c >= 0xC2 && c <= 0xDF) return i + 1 < n && isUtf8Continuation(p[i + 1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (i + 2 >= n || !isUtf8Continuation(p[i + 1]) || !isUtf8Continuation(p[i + 2])) return 0;
    const unsigned cp = ((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
    return cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (i + 3 >= n || !isUtf8Continuation(p[i + 1]) || !isUtf8Continuation(p[i + 2]) ||
        !isUtf8Continuation(p[i + 3]))
      return 0;
    const unsigned cp = ((c & 0x07) << 18) | ((p[i + 1] & 0x3F) << 12) | ((p[i + 2] & 0x3F) << 6) |
                        (p[i + 3] & 0x3F);
    return cp >= 0x10000 && cp <= 0x10FFFF ? 4 : 0;
  }
  return 0;
}

}  // namespace rules
