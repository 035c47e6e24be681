#include "row_text.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "workbook/text.h"
#include "workbook/workbook.h"

namespace rules {

size_t utf16Length(std::string_view s) {
  size_t n = 0;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c & 0xC0) != 0x80) ++n;  // every lead byte starts a character
    if (c >= 0xF0) ++n;           // outside the BMP: a surrogate pair
  }
  return n;
}

namespace {

// A line break or a tab in UTF-8 starts with one of the ASCII ones, or with
// the first byte of NEL (C2 85), LS or PS (E2 80 A8, E2 80 A9).
// The high bit of each of the eight bytes in `word` that may start one:
// each byte below 0x0E (0x00 to 0x08 start none, and are then looked at one
// by one for nothing), C2 85, and E2 80 A8 or A9; a C2 or E2 in the last
// bytes, whose followers lie in the next word, is marked too. Each test is
// exact for each byte (nothing carries from one byte into the next), so
// the lowest mark is the first byte to look at.
uint64_t breakMarks(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kLow7 = 0x7F * kOnes, kHighs = 0x80 * kOnes;
  const auto zeros = [](uint64_t v) { return ~(((v & kLow7) + kLow7) | v | kLow7); };
  const uint64_t below0E = ~(((word & kLow7) + (0x80 - 0x0E) * kOnes) | word) & kHighs;
  const uint64_t last = uint64_t{0x80} << 56, lastTwo = last | uint64_t{0x80} << 48;
  const uint64_t nel = zeros(word ^ (0xC2 * kOnes)) & (zeros((word >> 8) ^ (0x85 * kOnes)) | last);
  const uint64_t lsPs =
      zeros(word ^ (0xE2 * kOnes)) &
      ((zeros((word >> 8) ^ (0x80 * kOnes)) & zeros(((word >> 16) | kOnes) ^ (0xA9 * kOnes))) | lastTwo);
  return below0E | nel | lsPs;
}

// toOneLineUtf8, and with `dropLineFeeds` the line feeds removed instead,
// in the same pass.
void oneLineUtf8(std::string& s, size_t from, bool dropLineFeeds) {
  const size_t n = s.size();
  char* p = s.data();
  const auto at = [&](size_t i) { return static_cast<unsigned char>(p[i]); };
  size_t r = from, w = from;
  while (r < n) {
#if defined(__SSE2__)
    // Sixteen bytes at a time where the processor compares that many at
    // once (every x86-64 one does), each with the two after it: straight to
    // the first byte below 0x0E, C2 85, or E2 80 A8 or A9.
    if (r + 18 <= n) {
      const auto load = [&](size_t i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)); };
      const auto bytes = [](int b) { return _mm_set1_epi8(static_cast<char>(b)); };
      const __m128i v = load(r), next = load(r + 1), afterNext = load(r + 2);
      const __m128i below0E = _mm_cmpeq_epi8(_mm_min_epu8(v, bytes(0x0D)), v);
      const __m128i nel = _mm_and_si128(_mm_cmpeq_epi8(v, bytes(0xC2)), _mm_cmpeq_epi8(next, bytes(0x85)));
      const __m128i lsPs =
          _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(v, bytes(0xE2)), _mm_cmpeq_epi8(next, bytes(0x80))),
                        _mm_cmpeq_epi8(_mm_or_si128(afterNext, bytes(0x01)), bytes(0xA9)));
      const auto marks = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(below0E, nel), lsPs)));
      const size_t clean = marks == 0 ? 16 : static_cast<size_t>(std::countr_zero(marks));
      if (clean > 0) {
        if (w != r && clean == 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + w), v);
        else if (w != r)
          for (size_t k = 0; k < clean; ++k) p[w + k] = p[r + k];
        r += clean;
        w += clean;
        continue;
      }
    }
#endif
    // Most text has none of them: up to eight bytes at a time, straight to
    // the first that may start one (on a little-endian machine, the lowest
    // mark), moved down only once something before them was made shorter.
    if (r + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, p + r, 8);
      const uint64_t marks = breakMarks(word);
      size_t clean = 8;
      if (marks != 0) clean = std::endian::native == std::endian::little ? size_t(std::countr_zero(marks)) / 8 : 0;
      if (clean > 0) {
        // A whole word is written back from the copy already read; part of
        // one byte by byte, not to overwrite what is still to be read.
        if (w != r && clean == 8) std::memcpy(p + w, &word, 8);
        else if (w != r)
          for (size_t k = 0; k < clean; ++k) p[w + k] = p[r + k];
        r += clean;
        w += clean;
        continue;
      }
    }
    const unsigned char c = at(r);
    size_t length = 0;
    if (c == '\n' && dropLineFeeds) {
      ++r;
      continue;
    }
    if (blankInRow(c)) length = 1;
    else if (c == 0xC2 && r + 1 < n && at(r + 1) == 0x85) length = 2;
    else if (c == 0xE2 && r + 2 < n && at(r + 1) == 0x80 && (at(r + 2) == 0xA8 || at(r + 2) == 0xA9)) length = 3;
    if (length) {
      p[w++] = ' ';
      r += length;
    } else {
      p[w++] = p[r++];
    }
  }
  s.resize(w);
}

}  // namespace

void toOneLineUtf8(std::string& s, size_t from) { oneLineUtf8(s, from, false); }

size_t utf8PieceEnd(std::string_view text, size_t most) {
  if (text.size() <= most) return text.size();
  // A character crossing the cut starts at most three bytes before it; a
  // byte that is no continuation byte starts what follows the cut. Where
  // four continuation bytes end at the cut, no valid character holds the
  // byte after it together with the one before.
  for (size_t back = 0; back < 4; ++back)
    if (!wb::isUtf8Continuation(static_cast<unsigned char>(text[most - back]))) return most - back;
  return most;
}

void appendSheetLocation(std::string& out, const std::string* path, std::string_view sheet) {
  if (path) {
    const size_t start = out.size();
    wb::appendValidUtf8(out, *path);
    toOneLineUtf8(out, start);
    out += kLocationSeparator;
  }
  const size_t start = out.size();
  wb::appendValidUtf8(out, sheet);
  toOneLineUtf8(out, start);
  out += kLocationSeparator;
}

void appendLocation(std::string& out, const std::string* path, std::string_view sheet, uint32_t row, uint32_t col) {
  appendSheetLocation(out, path, sheet);
  wb::appendCellAddress(out, row, col);
}

void appendRowText(std::string& out, std::string_view text) {
  const size_t start = out.size();
  wb::appendValidUtf8(out, text);
  static_assert(kDroppedFromText == u'\n');
  oneLineUtf8(out, start, true);
}

namespace {

void appendJsonEscapedValid(std::string& out, std::string_view valid) {
  // Runs of characters that need no escape are copied whole.
  size_t run = 0;
  for (size_t i = 0; i < valid.size(); ++i) {
    const auto c = static_cast<unsigned char>(valid[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c != 0x7F) continue;
    out.append(valid.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default: out += "\\u00"; wb::appendHexByte(out, c);
    }
  }
  out.append(valid.data() + run, valid.size() - run);
}

}  // namespace

void appendJsonString(std::string& out, std::string_view in) {
  out += '"';
  appendJsonEscaped(out, in);
  out += '"';
}

void appendJsonEscaped(std::string& out, std::string_view in) {
  // Checked a piece at a time, so that a text of hundreds of megabytes is
  // never copied whole besides its escaped form.
  constexpr size_t kCheckedPiece = size_t{1} << 16;
  thread_local std::string valid;
  for (size_t n; !in.empty(); in.remove_prefix(n)) {
    n = utf8PieceEnd(in, kCheckedPiece);
    valid.clear();
    wb::appendValidUtf8(valid, in.substr(0, n));
    appendJsonEscapedValid(out, valid);
  }
}

}  // namespace rules
