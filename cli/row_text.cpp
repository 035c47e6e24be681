/*
 * Makes comment text, sheet names and paths into results-row pieces and JSON strings. Each
 * appender first runs its input through appendValidUtf8, so later steps see only valid UTF-8;
 * appendLocation and appendRowText then compact away '$' or line feeds from just what they
 * appended.
 */
#include "row_text.h"

#include "workbook/workbook.h"

namespace cli {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the bytes
// there do not form one (overlong forms, surrogates and values above
// U+10FFFF are invalid too).
size_t validSequenceLength(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  // Other lead bytes fall to the else branch: C0 and C1 could only start overlong forms, F5 and
  // above exceed U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    // E0 80 80, an overlong form, fails because E0 needs a second byte of A0 or more; ED A0 80, a
    // surrogate, fails because ED allows at most 9F.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return n;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

void appendValidUtf8(std::string& out, std::string_view in) {
  size_t i = 0;
  while (i < in.size()) {
    // Copy the longest run of valid text at once; most input is all valid.
    size_t j = i;
    size_t n;
    while (j < in.size() && (n = validSequenceLength(in, j)) != 0) j += n;
    out.append(in.data() + i, j - i);
    // Only the one bad byte is replaced and skipped: a cut-off E2 82 at the end gives two U+FFFD.
    if (j < in.size()) {
      out.append(kReplacement);
      ++j;
    }
    i = j;
  }
}

size_t utf16Length(std::string_view s) {
  size_t n = 0;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    // With valid input, é (C3 A9) counts 1 and U+1F600 (F0 9F 98 80) counts 2.
    if ((c & 0xC0) != 0x80) ++n;  // every lead byte starts a character
    if (c >= 0xF0) ++n;           // outside the BMP: a surrogate pair
  }
  return n;
}

void appendLocation(std::string& out, const std::string* path, std::string_view sheet,
                    uint32_t row, uint32_t col) {
  if (path) {
    appendValidUtf8(out, *path);
    out += " - ";
  }
  const size_t start = out.size();
  appendValidUtf8(out, sheet);
  size_t kept = start;
  // Compacts in place from `start`, so only the sheet name loses its '$' signs; the path before it
  // keeps them.
  for (size_t k = start; k < out.size(); ++k)
    if (out[k] != '$') out[kept++] = out[k];
  out.resize(kept);
  out += " - ";
  out += wb::cellAddress(row, col, false);
}

void appendRowText(std::string& out, std::string_view text) {
  const size_t start = out.size();
  appendValidUtf8(out, text);
  size_t kept = start;
  for (size_t k = start; k < out.size(); ++k)
    if (out[k] != '\n') out[kept++] = out[k];
  out.resize(kept);
}

void appendJsonString(std::string& out, std::string_view in) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Reused per thread, so concurrent makeRows calls never share it.
  thread_local std::string valid;
  valid.clear();
  appendValidUtf8(valid, in);
  out += '"';
  for (const char ch : valid) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

}  // namespace cli
