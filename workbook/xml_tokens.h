// One small pull tokenizer for the XML the readers scan without a tree:
// the one-pass comments reader, the nesting count taken before every parse
// and the ods content scanner's search for a tag's end.
//
// It reads UTF-8 text in memory from left to right and hands out one token
// at a time: character data, a start tag (its attributes read on request),
// an end tag, and the markup no reader here looks into (comments, CDATA
// sections, processing instructions), stepped over whole. A caller that
// does not want to vouch for something (a DOCTYPE, CDATA, a reference it
// cannot expand) stops and leaves the text to the tree parser.
//
// What the tree parser (pugixml, with the options in xml_util.h) does and a
// reader without a tree must do the same way, in one place:
// - Text: the five predefined entities and character references are
//   expanded; a reference to no character (&#0;, a surrogate, beyond
//   U+10FFFF) stands for U+FFFD; CR LF and a lone CR become LF. A NUL byte
//   ends the document as far as the parser is concerned.
// - Text that is only blanks is kept only as an element's one child
//   (<t> </t>); between elements it is not there at all.
// - child(): the first child element of a local name counts, later ones of
//   that name are not looked at; attr(): the first attribute of the name.
// - Attribute values are read with their blanks made spaces and entities
//   expanded; a reader that would need that leaves the part to the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text.h"
#include "xml_util.h"

namespace wb::detail {

// Names a strict reader takes: ASCII letters, digits and "_:.-", starting
// with a letter, '_' or ':'. Any other name is the tree parser's to judge.
struct XmlNameChars {
  bool start[256] = {};
  bool part[256] = {};
  constexpr XmlNameChars() {
    for (int c = 0; c < 256; ++c) {
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      start[c] = letter || c == '_' || c == ':';
      part[c] = start[c] || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }
  }
};
inline constexpr XmlNameChars kXmlName;
inline bool xmlNameStart(char c) { return kXmlName.start[static_cast<unsigned char>(c)]; }
inline bool xmlNamePart(char c) { return kXmlName.part[static_cast<unsigned char>(c)]; }

// The length of the reference at q[0] == '&' (q[0..avail)): one of the
// five predefined entities or a character reference, with the character
// it stands for in `cp` (U+FFFD for a reference to no character); 0 for
// anything else.
size_t xmlReferenceAt(const char* q, size_t avail, char32_t& cp);

// Character data r[0..n) as the parser gives it, written at w (which may
// be r itself, or before it): references expanded, CR LF and a lone CR
// made LF. Its references must be ones xmlReferenceAt() knows. Neither
// ever lengthens the text (the shortest reference, "&#N;", stands for one
// character), so nothing unread is overwritten. Returns the length written.
size_t decodeXmlText(char* w, const char* r, size_t n);

// A stretch of a note's text as it lies in its part's buffer. The last
// stretch of a run ends it: "_xHHHH_" escapes are decoded run by run, as
// one never spans two runs.
struct TextPiece {
  size_t at, len;
  bool plain;    // nothing to expand (or the parser has expanded it)
  bool escapes;  // may hold an "_xHHHH_" escape
  bool runEnd;
};
size_t rawSize(const std::vector<TextPiece>& pieces);
// The text of `pieces` (offsets into base) written at w, each run decoded
// where it was written. Nothing is written past the pieces' raw size, and
// w may be base itself: every piece lies after what is written before it,
// and neither expanding nor decoding ever lengthens text. Returns the end
// of what was written.
char* assembleText(char* w, const char* base, const std::vector<TextPiece>& pieces);
// A text that takes more than half of a big part (one note of hundreds of
// megabytes) is not copied out of the part: once every other note is read,
// its pieces are moved to the front of the part's buffer, decoded there,
// and the buffer becomes the text. Reading it costs its size about once,
// not once for the part and again for the text.
inline bool isBigText(size_t textSize, size_t partSize) {
  return partSize >= (size_t{1} << 20) && textSize > partSize / 2;
}
// The part's `buffer` made that text; nothing else may use it afterwards.
std::string moveTextToFront(std::string& buffer, const std::vector<TextPiece>& pieces);

// The '>' that ends a tag whose text goes on at p[i], where `quote` is the
// quote of the attribute value the text is in (0 outside one): the first
// '>' outside a value in either quote. n when the text ends first; `quote`
// then says where the search stopped, so it can go on once more text is
// there. A tag's quotes and its end are mostly within sixteen bytes of
// each other, so each block of sixteen is looked at once for all three,
// and its hits taken in order.
inline size_t xmlTagEnd(const char* p, size_t i, size_t n, char& quote) {
  const auto step = [&quote](char c) {
    if (quote) {
      if (c == quote) quote = 0;
      return false;
    }
    if (c == '>') return true;
    quote = c;
    return false;
  };
#ifdef __SSE2__
  const __m128i gt = _mm_set1_epi8('>'), dq = _mm_set1_epi8('"'), sq = _mm_set1_epi8('\'');
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    auto hits = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, gt), _mm_cmpeq_epi8(x, dq)), _mm_cmpeq_epi8(x, sq))));
    for (; hits; hits &= hits - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctz(hits));
      if (step(p[at])) return at;
    }
  }
#endif
  for (; i < n; ++i)
    if ((p[i] == '>' || p[i] == '"' || p[i] == '\'') && step(p[i])) return i;
  return n;
}

class XmlTokens {
 public:
  enum class Kind : uint8_t {
    Text,     // character data from pos(): read it with text() or skipText()
    Start,    // a start tag: startName(), then attributes(); or skipTag()
    End,      // an end tag: closeEndTag() or skipTag()
    Markup,   // a comment, CDATA section or processing instruction, stepped over
    Doctype,  // "<!" that begins none of those: left where it starts
    Eof,      // the text ends (or a '<' is its last character)
  };
  // How a start tag ended.
  enum class Attr : uint8_t { Close, SelfClose, Bad };
  // Character data as text() finds it, at p[at..at+len).
  struct Span {
    size_t at = 0, len = 0;
    bool plain = true;    // nothing to expand or make LF
    bool marked = false;  // holds the character text() was asked to note
  };

  XmlTokens(const char* p, size_t n) : p_(p), n_(n) {}

  size_t pos() const { return i_; }
  void seek(size_t i) { i_ = i; }

  Kind next();
  // The name of the start tag next() found, as written (with any prefix):
  // the run of name characters from pos(), where pos() is left. What
  // follows it (a blank, '/' or '>' in a tag a strict reader takes) is for
  // attributes() to judge, and an empty name for the caller.
  std::string_view startName() {
    const size_t at = i_;
    size_t i = at;
    while (i < n_ && xmlNamePart(p_[i])) ++i;
    i_ = i;
    return {p_ + at, i - at};
  }

  // Character data up to the next '<', where pos() is left: false at a NUL
  // byte, at the end of the text, or at a reference xmlReferenceAt() does
  // not know. `mark` is a character the caller wants to know about.
  bool text(Span& out, char mark);
  // Steps over character data to the next '<'; false when the text ends
  // first or, when `nulEnds`, a NUL byte comes first.
  template <bool nulEnds>
  bool skipText() {
    i_ = nulEnds ? firstOf(p_, i_, n_, '<', '\0') : firstOf(p_, i_, n_, '<');
    return i_ < n_ && p_[i_] == '<';
  }

  // The attributes of a start tag, strictly: each after blanks, a name as
  // above, '=', a value in either quote holding no '<' or NUL. Each is
  // handed to on(name, value), which returns false to stop. Close or
  // SelfClose ("/>") once the tag ends, pos() past it; Bad for anything
  // else, or when on() said stop.
  template <class OnAttribute>
  Attr attributes(OnAttribute&& on);
  // After an End token: the name of the element it must close, blanks,
  // then the '>' (false when not so).
  bool closeEndTag(std::string_view open);
  // Steps past the tag's '>' however its attributes are written (quotes
  // honoured); false when the text ends first. `selfClosing` tells "/>".
  bool skipTag(bool& selfClosing);

 private:
  size_t skipBlanks(size_t i) const {
    while (i < n_ && isXmlSpace(p_[i])) ++i;
    return i;
  }
  size_t pastMarkup(size_t from, std::string_view close) const;

  const char* const p_;
  const size_t n_;
  size_t i_ = 0;
  size_t tagAt_ = 0;     // the '<' of the tag last found
  bool endTag_ = false;  // and whether it is an end tag
};

// Whether p[at..at+len) is blanks only (text the parser drops between
// elements, see above).
inline bool isXmlBlank(const char* p, size_t len) {
  for (size_t k = 0; k < len; ++k)
    if (!isXmlSpace(p[k])) return false;
  return true;
}

// The tokenizer's steps are small and taken once or twice a token: they
// are written here, so that a reader's loop has them in line.

inline size_t XmlTokens::pastMarkup(size_t from, std::string_view close) const {
  const size_t end = std::string_view(p_, n_).find(close, from);
  return end == std::string_view::npos ? n_ : end + close.size();
}

[[gnu::always_inline]] inline XmlTokens::Kind XmlTokens::next() {
  if (i_ == n_) return Kind::Eof;
  if (p_[i_] != '<') return Kind::Text;
  if (n_ - i_ < 2) return Kind::Eof;
  tagAt_ = i_;
  const char c = p_[i_ + 1];
  if (c == '?') {
    i_ = pastMarkup(i_ + 2, "?>");
    return Kind::Markup;
  }
  if (c == '!') {
    const std::string_view at(p_ + i_, n_ - i_);
    if (at.starts_with("<!--")) i_ = pastMarkup(i_ + 4, "-->");
    else if (at.starts_with("<![CDATA[")) i_ = pastMarkup(i_ + 9, "]]>");
    else return Kind::Doctype;
    return Kind::Markup;
  }
  endTag_ = c == '/';
  if (endTag_) {  // its name is compared with the open element's
    i_ += 2;
    return Kind::End;
  }
  ++i_;
  return Kind::Start;
}

[[gnu::always_inline]] inline bool XmlTokens::text(Span& out, char mark) {
  const size_t at = i_;
  size_t i = at;
  bool plain = true, marked = false;
  for (;;) {
    i = firstOf(p_, i, n_, '<', '&', '\r', '\0', mark);
    if (i == n_ || p_[i] == '\0') return false;
    if (p_[i] == '<') break;
    if (p_[i] == mark) {
      marked = true;
      ++i;
      continue;
    }
    plain = false;
    if (p_[i] == '\r') {
      ++i;
      continue;
    }
    char32_t cp = 0;
    const size_t len = xmlReferenceAt(p_ + i, n_ - i, cp);
    if (len == 0) return false;
    i += len;
  }
  i_ = i;
  out = Span{at, i - at, plain, marked};
  return true;
}

template <class OnAttribute>
XmlTokens::Attr XmlTokens::attributes(OnAttribute&& on) {
  size_t i = i_;
  for (;;) {
    const size_t blanks = i;
    i = skipBlanks(i);
    if (i == n_) return Attr::Bad;
    if (p_[i] == '>' || p_[i] == '/') {
      const bool self = p_[i] == '/';
      if (self && (i + 1 == n_ || p_[i + 1] != '>')) return Attr::Bad;
      i_ = i + (self ? 2 : 1);
      return self ? Attr::SelfClose : Attr::Close;
    }
    if (i == blanks || !xmlNameStart(p_[i])) return Attr::Bad;
    const size_t nameAt = i;
    while (i < n_ && xmlNamePart(p_[i])) ++i;
    const std::string_view attrName(p_ + nameAt, i - nameAt);
    i = skipBlanks(i);
    if (i == n_ || p_[i] != '=') return Attr::Bad;
    i = skipBlanks(i + 1);
    if (i == n_ || (p_[i] != '"' && p_[i] != '\'')) return Attr::Bad;
    const char quote = p_[i++];
    const size_t valueAt = i;
    for (; i < n_ && p_[i] != quote; ++i)
      if (p_[i] == '<' || p_[i] == '\0') return Attr::Bad;
    if (i == n_) return Attr::Bad;
    if (!on(attrName, std::string_view(p_ + valueAt, i - valueAt))) return Attr::Bad;
    ++i;
  }
}

[[gnu::always_inline]] inline bool XmlTokens::closeEndTag(std::string_view open) {
  // Compared in line: names are short, and a call to compare them costs
  // more than the comparing.
  if (n_ - i_ <= open.size()) return false;
  for (size_t k = 0; k < open.size(); ++k)
    if (p_[i_ + k] != open[k]) return false;
  i_ = skipBlanks(i_ + open.size());
  if (i_ == n_ || p_[i_] != '>') return false;
  ++i_;
  return true;
}

inline bool XmlTokens::skipTag(bool& selfClosing) {
  char quote = 0;
  // An end tag has no values: its first '>' ends it.
  const size_t end = endTag_ ? firstOf(p_, i_, n_, '>') : xmlTagEnd(p_, tagAt_ + 1, n_, quote);
  if (end == n_) return false;
  selfClosing = p_[end - 1] == '/';
  i_ = end + 1;
  return true;
}

}  // namespace wb::detail
