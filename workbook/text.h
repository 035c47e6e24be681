// The small text rules every layer without Qt shares, each written once:
// ASCII case, hex digits, UTF-8 and UTF-16. The reader uses them for what
// files hold; the shared rules and the command line for names and output.
// Those on every character of every comment are inline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wb {

// --- ASCII case: only 'A' to 'Z' change; every other byte, and so every
// byte of a UTF-8 sequence, stays as it is.

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string asciiLower(std::string_view s);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// --- Hex digits.

// The value of a hex digit in either case; -1 for any other character.
constexpr int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two lower-case hex digits for the byte `b`.
inline void appendHexByte(std::string& out, unsigned char b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += kDigits[b >> 4];
  out += kDigits[b & 0xF];
}

// --- UTF-16 surrogates.

constexpr bool isHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool isLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
constexpr bool isSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDFFF; }
// The character a high and a low surrogate stand for together.
constexpr char32_t fromSurrogates(uint32_t high, uint32_t low) {
  return static_cast<char32_t>(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
}

// --- UTF-8.

inline bool isUtf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence starting at p[i] (not ASCII), or 0 when
// the bytes there do not form one: overlong forms, surrogates and values
// above U+10FFFF are invalid too.
inline size_t utf8SequenceLength(const unsigned char* p, size_t n, size_t i) {
  const unsigned c = p[i];
  if (c >= 0xC2 && c <= 0xDF) return i + 1 < n && isUtf8Continuation(p[i + 1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (i + 2 >= n || !isUtf8Continuation(p[i + 1]) || !isUtf8Continuation(p[i + 2])) return 0;
    const unsigned cp = ((c & 0x0F) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
    return cp >= 0x800 && !isSurrogate(cp) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (i + 3 >= n || !isUtf8Continuation(p[i + 1]) || !isUtf8Continuation(p[i + 2]) || !isUtf8Continuation(p[i + 3]))
      return 0;
    const unsigned cp =
        ((c & 0x07) << 18) | ((p[i + 1] & 0x3Fu) << 12) | ((p[i + 2] & 0x3Fu) << 6) | (p[i + 3] & 0x3Fu);
    return cp >= 0x10000 && cp <= 0x10FFFF ? 4 : 0;
  }
  return 0;
}

// The UTF-8 bytes of `cp` (up to U+10FFFF), written at out; returns how
// many (1 to 4).
inline size_t encodeUtf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// The character `cp` (up to U+10FFFF) appended as UTF-8.
inline void appendUtf8(std::string& out, char32_t cp) {
  char bytes[4];
  out.append(bytes, encodeUtf8(cp, bytes));
}

// UTF-16LE bytes (an odd last byte is ignored) appended as UTF-8; a
// surrogate that is not one of a pair becomes U+FFFD.
inline void appendUtf16LeAsUtf8(std::string& out, std::string_view le) {
  const size_t n = le.size() / 2;
  auto unit = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<uint8_t>(le[2 * i])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(le[2 * i + 1])) << 8);
  };
  for (size_t i = 0; i < n; ++i) {
    const uint32_t u = unit(i);
    if (isHighSurrogate(u) && i + 1 < n && isLowSurrogate(unit(i + 1))) {
      appendUtf8(out, fromSurrogates(u, unit(i + 1)));
      ++i;
      continue;
    }
    appendUtf8(out, isSurrogate(u) ? U'\uFFFD' : static_cast<char32_t>(u));
  }
}

// --- UTF-16.

// The character `cp` appended as one unit or a surrogate pair.
inline void appendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// UTF-8 as UTF-16; every byte that is not part of a valid sequence becomes
// U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);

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

}  // namespace wb
