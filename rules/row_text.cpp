#include "row_text.h"

#include <bit>
#include <cstring>

#include "workbook/text.h"
#include "workbook/workbook.h"

namespace rules {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

void appendValidUtf8(std::string& out, std::string_view in) {
  const size_t n = in.size();
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  size_t runStart = 0;
  size_t i = 0;
  while (i < n) {
    // Comment text is mostly ASCII: step over eight such bytes at a time.
    if (std::endian::native == std::endian::little && i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, in.data() + i, 8);
      const uint64_t high = word & 0x8080808080808080ULL;
      if (high == 0) {
        i += 8;
        continue;
      }
      // Jump straight to the first byte with its high bit set: on a
      // little-endian machine, the lowest one set.
      i += static_cast<size_t>(std::countr_zero(high)) / 8;
    }
    const unsigned c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Two and three bytes, the usual non-ASCII text, are checked here:
    // after C2-DF, and after E1-EF other than ED, any continuation bytes
    // make a valid character. The rest (E0 and ED, whose second byte has a
    // narrower range, and four bytes) take the full check.
    if (c >= 0xC2 && c <= 0xDF) {
      if (i + 1 < n && wb::isUtf8Continuation(p[i + 1])) {
        i += 2;
        continue;
      }
    } else if (c >= 0xE1 && c <= 0xEF && c != 0xED) {
      if (i + 2 < n && wb::isUtf8Continuation(p[i + 1]) && wb::isUtf8Continuation(p[i + 2])) {
        i += 3;
        continue;
      }
    } else if (const size_t len = wb::utf8SequenceLength(p, n, i)) {
      i += len;
      continue;
    }
    out.append(in.data() + runStart, i - runStart);
    out.append(kReplacement);
    runStart = ++i;
  }
  out.append(in.data() + runStart, n - runStart);
}

size_t utf16Length(std::string_view s) {
  size_t n = 0;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c & 0xC0) != 0x80) ++n;  // every lead byte starts a character
    if (c >= 0xF0) ++n;           // outside the BMP: a surrogate pair
  }
  return n;
}

void appendLocation(std::string& out, const std::string* path, std::string_view sheet, uint32_t row, uint32_t col) {
  if (path) {
    appendValidUtf8(out, *path);
    out += kLocationSeparator;
  }
  appendValidUtf8(out, sheet);
  out += kLocationSeparator;
  wb::appendCellAddress(out, row, col);
}

void appendRowText(std::string& out, std::string_view text) {
  const size_t start = out.size();
  appendValidUtf8(out, text);
  if (std::memchr(out.data() + start, kDroppedFromText, out.size() - start) == nullptr) return;
  toRowText(out, start);
}

void appendJsonString(std::string& out, std::string_view in) {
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
          wb::appendHexByte(out, c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

}  // namespace rules
