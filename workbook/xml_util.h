// pugixml helpers shared by the XML-based readers.
//
// Parser options are chosen per document and written down where used:
// - parse_escapes expands the five predefined entities and character
//   references only; a document with a DOCTYPE is Damaged (the formats
//   allow none), so no entity of the document is ever left unexpanded.
// - parse_eol turns CR LF and lone CR into LF, as any XML processor must;
//   a CR written as &#13; or _x000D_ survives.
// - whitespace-only text survives only with parse_ws_pcdata (every such
//   node) or parse_ws_pcdata_single (only when it is an element's one
//   child, e.g. <t> </t>); each reader says which it needs.
//
// Elements and attributes are matched by local name (the part after any
// prefix): writers use "x:", "d:", "ns0:" or none.
#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "workbook.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace wb::detail {

// Deeper nesting than this is no real workbook (their parts nest a few
// dozen levels at most); such a part is Damaged.
inline constexpr int kMaxXmlDepth = 256;

// Text a reader writes that the file holds only as a count or a reference
// (docs/formats.md, Limits):
// the blanks of an ods text:s count, the author's name before each entry of
// a threaded comment. A few bytes of markup can stand for megabytes so, and
// what a workbook's notes gain this way is bounded in all; no real workbook
// comes near (programs that save workbooks cut a cell's text at 32,767
// characters). Text the file holds as it is is bounded by what the file
// unpacks to instead.
inline constexpr uint64_t kMaxRepeatedText = uint64_t{16} << 20;

struct XmlDoc {
  std::string buffer;  // pugixml parses in place: the text lives here
  pugi::xml_document doc;
};

// Parses `text` (taken over). Damaged, naming `part` (or "it" when `part`
// is empty: the document is the whole file), when it is not well-formed or
// nests too deeply.
Result<std::unique_ptr<XmlDoc>> parseXml(std::string text, unsigned options, const std::string& fileName,
                                         const std::string& part);
// The same for text the caller put in `doc.buffer`; the document is reused,
// so a reader parsing many small pieces one after the other allocates once.
Result<void> parseXmlInPlace(XmlDoc& doc, unsigned options, const std::string& fileName, const std::string& part);

// ---- Encodings (docs/formats.md, Encodings) ----------------------------
// Every document the parser or the one-pass comments reader sees is UTF-8.
// A document in UTF-16 or UTF-32 (by its byte-order mark or its first
// characters), or one whose XML declaration names another encoding, is
// converted with the C library's iconv first, and its declaration made to
// say UTF-8. Text without a declaration, or declaring UTF-8, is left as it
// is after a look at its first bytes.

// Where a document's bytes say they are not UTF-8: the encoding iconv is
// to read them in (empty for UTF-8, nothing to do), `skip` bytes of
// byte-order mark before the text, and the name as the document declares
// it (for messages). `badName` is set, and nothing else counts, when the
// declaration's name is none XML allows.
struct SourceEncoding {
  std::string iconvName;
  size_t skip = 0;
  std::string declared;
  bool badName = false;
};
SourceEncoding sourceEncoding(std::string_view head);

// Converts text in one encoding to UTF-8, a piece at a time: a character
// cut at the end of a piece is kept for the next. Bytes that are no
// character of the encoding are damage, never replaced.
class Utf8Converter {
 public:
  ~Utf8Converter();
  Utf8Converter(const Utf8Converter&) = delete;
  Utf8Converter& operator=(const Utf8Converter&) = delete;
  // Damaged, naming the encoding, when iconv does not know it. `part` is
  // the part's name for messages ("" when the document is the whole file).
  static Result<std::unique_ptr<Utf8Converter>> open(const SourceEncoding& enc, const std::string& fileName,
                                                     const std::string& part);
  // Appends `in` converted to `out`; `last` says no more text follows.
  Result<void> convert(std::string_view in, std::string& out, bool last);

 private:
  Utf8Converter(void* cd, const SourceEncoding& enc, const std::string& fileName, const std::string& part);
  void* cd_;
  std::string name_, fileName_, part_;
  std::string held_;       // the start of a character cut at the end of a piece
  uint64_t consumed_ = 0;  // bytes of the document converted so far
};

// `text` made UTF-8 as above, in place.
Result<void> convertToUtf8(std::string& text, const std::string& fileName, const std::string& part);

// A character reference to something that is no character (&#0;, a
// surrogate, beyond U+10FFFF) stands for U+FFFD: the parser would end the
// text at the NUL or write bytes that are not UTF-8. Changes `text` (UTF-8)
// in place, only its character data and attribute values.
void replaceNonCharacterReferences(std::string& text);

inline constexpr unsigned kXmlBase =
    pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute | pugi::parse_eol;

// The first of p[i..n) that is one of `cs` (chars); n when none. Markup
// is mostly long start tags, and text long runs, so sixteen bytes are
// looked at at once where the machine can.
template <class... Chars>
inline size_t firstOf(const char* p, size_t i, size_t n, Chars... cs) {
  static_assert(sizeof...(cs) > 0 && (std::is_same_v<Chars, char> && ...));
#ifdef __SSE2__
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(x, _mm_set1_epi8(cs)))), ...);
    if (const int mask = _mm_movemask_epi8(hit))
      return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i < n; ++i)
    if (((p[i] == cs) || ...)) return i;
  return n;
}

// XML's white space: blank, tab, CR and LF.
constexpr bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// How data starts, as far as XML goes, from its first bytes: "<" after any
// white space (and a UTF-8 byte order mark), a UTF-16 start (either byte
// order mark, or "<" as a UTF-16BE unit), or neither. Where data that
// starts like XML is not, the XML reader's error tells.
enum class XmlStart { None, Utf8, Utf16 };
inline XmlStart xmlStart(std::string_view data) {
  size_t i = 0;
  if (data.starts_with("\xEF\xBB\xBF")) i = 3;
  else if (data.starts_with("\xFF\xFE") || data.starts_with("\xFE\xFF")) return XmlStart::Utf16;
  // UTF-16BE without a mark starts with NUL, "<" (UTF-16LE with "<" itself).
  else if (data.starts_with(std::string_view("\0<", 2))) return XmlStart::Utf16;
  while (i < data.size() && isXmlSpace(data[i])) ++i;
  return i < data.size() && data[i] == '<' ? XmlStart::Utf8 : XmlStart::None;
}

// The part of a qualified name after its prefix: "x:comment" -> "comment".
inline std::string_view localName(std::string_view qname) {
  const auto colon = qname.rfind(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}
// The same for a NUL-terminated name (null: none), as pugixml keeps them:
// element and attribute names are short, so one pass that notes the last
// ':' is cheaper than measuring the name and then searching it.
inline std::string_view localName(const char* qname) {
  if (!qname) return {};
  const char* start = qname;
  const char* p = qname;
  for (; *p; ++p)
    if (*p == ':') start = p + 1;
  return {start, static_cast<size_t>(p - start)};
}
inline std::string_view localName(pugi::xml_node n) { return localName(n.name()); }
inline std::string_view localName(pugi::xml_attribute a) { return localName(a.name()); }
inline bool is(pugi::xml_node n, std::string_view local) {
  return n.type() == pugi::node_element && localName(n) == local;
}

// First element child with that local name (empty node when none).
pugi::xml_node child(pugi::xml_node parent, std::string_view local);
// Attribute by local name; empty string when absent.
std::string_view attr(pugi::xml_node n, std::string_view local);
// The document element (root) of a parsed document.
pugi::xml_node rootElement(const pugi::xml_document& doc);

// All character data (text and CDATA) directly inside `n`.
void appendDirectText(pugi::xml_node n, std::string& out);
// All character data of `n` and its descendants, in document order.
void appendAllText(pugi::xml_node n, std::string& out);

// "_xHHHH_" is one UTF-16 code unit (docs/formats.md, The text of a
// comment), surrogate pairs combined; "_x005F_" protects a
// literal underscore. Left-to-right, hex digits in either case.
std::string decodeXString(std::string_view s);
// The same on p[0..n) in place (the decoded text is never longer); returns
// its new length.
size_t decodeXStringInPlace(char* p, size_t n);
// The code unit of an "_xHHHH_" escape that starts at s[i], or -1 when
// none starts there.
int escapedUnit(std::string_view s, size_t i);

// Non-negative decimal; false when not a number or beyond `max`.
bool parseUnsigned(std::string_view s, uint64_t& v, uint64_t max = UINT64_MAX);

}  // namespace wb::detail
