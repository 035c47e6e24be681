// The UTF-8 check of text about to be written: invalid sequences become
// U+FFFD, byte by byte or, where the processor has AVX2, 32 bytes at a time.
#include <array>
#include <bit>
#include <cstring>

// Where the compiler can build code for AVX2 and the processor is asked at
// run time whether it has it; elsewhere the byte-by-byte check is the only one.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QNG_WIDE_UTF8_CHECK 1
#include <immintrin.h>
#endif

#include "text.h"

namespace wb {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// appendValidUtf8 from in[from] on, where in[0, from) is valid UTF-8 made
// of whole characters (and so copied as it is).
void appendCheckedFrom(std::string& out, std::string_view in, size_t from) {
  const size_t n = in.size();
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  size_t runStart = 0;
  size_t i = from;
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
      if (i + 1 < n && isUtf8Continuation(p[i + 1])) {
        i += 2;
        continue;
      }
    } else if (c >= 0xE1 && c <= 0xEF && c != 0xED) {
      if (i + 2 < n && isUtf8Continuation(p[i + 1]) && isUtf8Continuation(p[i + 2])) {
        i += 3;
        continue;
      }
    } else if (const size_t len = utf8SequenceLength(p, n, i)) {
      i += len;
      continue;
    }
    out.append(in.data() + runStart, i - runStart);
    out.append(kReplacement);
    runStart = ++i;
  }
  out.append(in.data() + runStart, n - runStart);
}

#if defined(QNG_WIDE_UTF8_CHECK)

// The wide check looks at 32 bytes at once, each byte together with the
// three before it, and only says whether they hold a fault; where they do,
// the byte-by-byte check above takes over, so that what replaces a bad
// sequence is decided in one place only.
//
// Most faults show in a pair of neighbouring bytes. Three tables, indexed
// by the first byte's high nibble, its low nibble and the second byte's
// high nibble, hold one bit for each kind of pair fault that the nibble
// allows; a pair has a fault when one bit is set in all three. Each kind
// below is the set of pairs whose three nibbles lie in the three sets given.
struct PairFault {
  uint16_t firstHigh;  // nibble sets, bit k for nibble k
  uint16_t firstLow;
  uint16_t secondHigh;
};

constexpr uint16_t nibbles(unsigned first, unsigned last) {
  return static_cast<uint16_t>((2u << last) - (1u << first));
}

constexpr uint16_t kAnyNibble = 0xFFFF;
constexpr uint16_t kAscii = nibbles(0x0, 0x7);
constexpr uint16_t kContinuation = nibbles(0x8, 0xB);
constexpr uint16_t kLead = nibbles(0xC, 0xF);

// Bit k of a table entry is kPairFaults[k]; the last one, bit 7, is not a
// fault by itself but two continuation bytes in a row, which is right
// exactly where the second is the third or fourth byte of its character.
constexpr PairFault kPairFaults[8] = {
    // a lead byte without its continuation
    {kLead, kAnyNibble, kAscii | kLead},
    // a continuation byte after ASCII
    {kAscii, kAnyNibble, kContinuation},
    // C0-C1: two bytes for ASCII
    {nibbles(0xC, 0xC), nibbles(0x0, 0x1), kContinuation},
    // E0 80-9F: three bytes for what two hold
    {nibbles(0xE, 0xE), nibbles(0x0, 0x0), nibbles(0x8, 0x9)},
    // ED A0-BF: a surrogate
    {nibbles(0xE, 0xE), nibbles(0xD, 0xD), nibbles(0xA, 0xB)},
    // F0 80-8F: four bytes for what three hold; F5-FF 80-8F: above U+10FFFF
    {nibbles(0xF, 0xF), nibbles(0x0, 0x0) | nibbles(0x5, 0xF), nibbles(0x8, 0x8)},
    // F4-FF 90-BF: above U+10FFFF
    {nibbles(0xF, 0xF), nibbles(0x4, 0xF), nibbles(0x9, 0xB)},
    // two continuation bytes
    {kContinuation, kAnyNibble, kContinuation},
};

enum class Nibble { kFirstHigh, kFirstLow, kSecondHigh };

constexpr std::array<uint8_t, 16> pairFaultTable(Nibble which) {
  std::array<uint8_t, 16> table{};
  for (unsigned bit = 0; bit < 8; ++bit) {
    const PairFault& f = kPairFaults[bit];
    const uint16_t set = which == Nibble::kFirstHigh  ? f.firstHigh
                         : which == Nibble::kFirstLow ? f.firstLow
                                                      : f.secondHigh;
    for (unsigned nibble = 0; nibble < 16; ++nibble)
      if (set & (1u << nibble)) table[nibble] = static_cast<uint8_t>(table[nibble] | (1u << bit));
  }
  return table;
}

constexpr auto kFirstHighTable = pairFaultTable(Nibble::kFirstHigh);
constexpr auto kFirstLowTable = pairFaultTable(Nibble::kFirstLow);
constexpr auto kSecondHighTable = pairFaultTable(Nibble::kSecondHigh);

#define QNG_AVX2 __attribute__((target("avx2")))

QNG_AVX2 inline __m256i load32(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

QNG_AVX2 inline __m256i bytes32(uint8_t b) { return _mm256_set1_epi8(static_cast<char>(b)); }

// The 16 entries of `table` for each of the 32 nibbles (each 16-byte half
// of the register looks up its own copy).
QNG_AVX2 inline __m256i lookUp(const std::array<uint8_t, 16>& table, __m256i nibbles) {
  const __m256i t = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
  return _mm256_shuffle_epi8(t, nibbles);
}

// Non-zero bytes where the 32 bytes `second` hold a fault; `first`,
// `before2` and `before3` are the bytes one, two and three places before
// each of them.
QNG_AVX2 inline __m256i faults32(__m256i second, __m256i first, __m256i before2, __m256i before3) {
  const __m256i low4 = bytes32(0x0F);
  const __m256i pair =
      _mm256_and_si256(_mm256_and_si256(lookUp(kFirstHighTable, _mm256_and_si256(_mm256_srli_epi16(first, 4), low4)),
                                        lookUp(kFirstLowTable, _mm256_and_si256(first, low4))),
                       lookUp(kSecondHighTable, _mm256_and_si256(_mm256_srli_epi16(second, 4), low4)));
  // The third and fourth bytes of a character: two after E0-FF, three after
  // F0-FF; the saturating subtraction leaves the high bit set exactly there.
  const __m256i thirdOrFourth =
      _mm256_or_si256(_mm256_subs_epu8(before2, bytes32(0xE0 - 0x80)), _mm256_subs_epu8(before3, bytes32(0xF0 - 0x80)));
  return _mm256_xor_si256(pair, _mm256_and_si256(thirdOrFourth, bytes32(0x80)));
}

// The faults of the 32 bytes at p, p[-3] to p[-1] read as the bytes before.
QNG_AVX2 inline __m256i faultsAt(const unsigned char* p) {
  return faults32(load32(p), load32(p - 1), load32(p - 2), load32(p - 3));
}

// The faults of the first 32 bytes of a text, `v`, with zero bytes (ASCII)
// before them: v moved up by one, two and three bytes, across its halves.
QNG_AVX2 inline __m256i faultsAtStart(__m256i v) {
  const __m256i zeroThenLowHalf = _mm256_permute2x128_si256(v, v, 0x08);
  return faults32(v, _mm256_alignr_epi8(v, zeroThenLowHalf, 15), _mm256_alignr_epi8(v, zeroThenLowHalf, 14),
                  _mm256_alignr_epi8(v, zeroThenLowHalf, 13));
}

QNG_AVX2 inline bool none(__m256i v) { return _mm256_testz_si256(v, v) != 0; }

// After a fault in the 32 bytes from `block` on: the byte-by-byte check
// from the last character start up to three bytes before them (or from
// in[block]), where it would stand too, since every byte before has passed.
void appendCheckedFromBlock(std::string& out, std::string_view in, size_t block) {
  size_t from = block;
  for (size_t back = 1; back <= 3 && back <= block; ++back) {
    if (!isUtf8Continuation(static_cast<unsigned char>(in[block - back]))) {
      from = block - back;
      break;
    }
  }
  appendCheckedFrom(out, in, from);
}

QNG_AVX2 void appendValidUtf8Avx2(std::string& out, std::string_view in) {
  const size_t n = in.size();
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  // A text shorter than 32 bytes is checked with zero bytes (ASCII) after it.
  __m256i start;
  if (n >= 32) {
    start = load32(p);
  } else {
    unsigned char copy[32] = {};
    if (n > 0) std::memcpy(copy, p, n);
    start = load32(copy);
  }
  if (!none(faultsAtStart(start))) return appendCheckedFrom(out, in, 0);
  size_t i = 32;
  for (; i + 32 <= n; i += 32)
    if (!none(faultsAt(p + i))) return appendCheckedFromBlock(out, in, i);
  // The last block's three bytes before it lie in the text only from 35
  // bytes on; a text of 33 or 34 has its last byte or two checked one by one.
  if (i < n && n < 35) return appendCheckedFromBlock(out, in, i);
  if (n >= 32) {
    // The last 32 bytes, some of them again, and no character cut off at
    // the end: no lead byte last, no E0-FF second to last, no F0-FF before.
    __m256i fault = _mm256_subs_epu8(load32(p + n - 32),
                                     _mm256_setr_epi64x(-1, -1, -1, static_cast<long long>(0xBFDFEFFFFFFFFFFFULL)));
    if (i < n) fault = _mm256_or_si256(fault, faultsAt(p + n - 32));
    if (!none(fault)) return appendCheckedFromBlock(out, in, n - 32);
  }
  out.append(in);
}

#undef QNG_AVX2

#endif

}  // namespace

namespace detail {

void appendValidUtf8Scalar(std::string& out, std::string_view in) { appendCheckedFrom(out, in, 0); }

bool appendValidUtf8Wide([[maybe_unused]] std::string& out, [[maybe_unused]] std::string_view in) {
#if defined(QNG_WIDE_UTF8_CHECK)
  static const bool haveAvx2 = __builtin_cpu_supports("avx2");
  if (haveAvx2) {
    appendValidUtf8Avx2(out, in);
    return true;
  }
#endif
  return false;
}

}  // namespace detail

void appendValidUtf8(std::string& out, std::string_view in) {
  if (!detail::appendValidUtf8Wide(out, in)) appendCheckedFrom(out, in, 0);
}

}  // namespace wb
