#include "xml_util.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "readers.h"
#include "text.h"
#include "xml_tokens.h"

namespace wb::detail {

namespace {

enum class Nesting { Shallow, TooDeep, Unknown };

// How deeply the elements of an UTF-8 document nest, from its bytes alone,
// before the parse (which works in place and changes them). Character data
// holds no "<", so every "<" opens markup: comments, CDATA sections and
// processing instructions are stepped over whole, an end tag closes one
// level, a start tag opens one unless it ends in "/>" (its attribute
// values may hold ">", so quotes are honoured while looking for its end).
// Text that is not XML only has to end the scan; the parse rejects it.
// A DOCTYPE can hold markup of its own: Unknown, and the caller counts on
// the parsed tree instead. So do documents that are not UTF-8.
Nesting scanNesting(std::string_view text) {
  if (text.size() >= 2 && (text[0] == '\0' || text[1] == '\0' || static_cast<unsigned char>(text[0]) >= 0xFE))
    return Nesting::Unknown;  // UTF-16 or UTF-32
  XmlTokens tokens(text.data(), text.size());
  int depth = 0;
  bool selfClosing = false;
  for (;;) {
    switch (tokens.next()) {
      case XmlTokens::Kind::Text:
        if (!tokens.skipText<false>()) return Nesting::Shallow;
        break;
      case XmlTokens::Kind::Start:
        if (!tokens.skipTag(selfClosing)) return Nesting::Shallow;
        if (!selfClosing && ++depth > kMaxXmlDepth) return Nesting::TooDeep;
        break;
      case XmlTokens::Kind::End:
        --depth;
        if (!tokens.skipTag(selfClosing)) return Nesting::Shallow;
        break;
      case XmlTokens::Kind::Markup: break;
      case XmlTokens::Kind::Doctype: return Nesting::Unknown;
      case XmlTokens::Kind::Eof: return Nesting::Shallow;
    }
  }
}

// The same bound counted on the parsed tree, for documents the scan leaves
// open; slower, as every node is visited.
bool tooDeep(const pugi::xml_document& doc) {
  int depth = 0;
  pugi::xml_node n = doc.first_child();
  while (n) {
    if (n.first_child()) {
      n = n.first_child();
      if (++depth > kMaxXmlDepth) return true;
      continue;
    }
    while (n && !n.next_sibling()) {
      n = n.parent();
      --depth;
      if (n == doc) return false;
    }
    if (n) n = n.next_sibling();
  }
  return false;
}

}  // namespace

namespace {

// Past this a converted document is refused: no real workbook's part
// comes near, and the conversion could otherwise triple what a part costs.
constexpr uint64_t kMaxConvertedText = uint64_t{1} << 30;

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An encoding name as XML allows it: a letter, then letters, digits, '.',
// '_' and '-'. Nothing else is ever handed to iconv or put in a message.
bool isEncodingName(std::string_view n) {
  if (n.empty() || n.size() > 64 || !isAsciiLetter(n[0])) return false;
  for (const char c : n)
    if (!isAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') return false;
  return true;
}

// Where the value of the XML declaration's encoding lies in an
// ASCII-compatible document (text[at..at+len)); false when it has none.
bool declaredEncodingAt(std::string_view text, size_t& at, size_t& len) {
  const std::string_view head = text.substr(0, 4096);
  if (head.size() < 6 || head.substr(0, 5) != "<?xml" || !isXmlSpace(head[5])) return false;
  const size_t end = head.find("?>");
  if (end == std::string_view::npos) return false;
  const std::string_view decl = head.substr(0, end);
  size_t k = decl.find("encoding");
  if (k == std::string_view::npos) return false;
  k += 8;
  while (k < decl.size() && isXmlSpace(decl[k])) ++k;
  if (k == decl.size() || decl[k] != '=') return false;
  ++k;
  while (k < decl.size() && isXmlSpace(decl[k])) ++k;
  if (k == decl.size() || (decl[k] != '"' && decl[k] != '\'')) return false;
  const size_t close = decl.find(decl[k], k + 1);
  if (close == std::string_view::npos) return false;
  at = k + 1;
  len = close - at;
  return true;
}

bool startsWithBytes(std::string_view s, const char* p, size_t n) { return s.substr(0, n) == std::string_view(p, n); }

}  // namespace

SourceEncoding sourceEncoding(std::string_view head) {
  static constexpr struct {
    const char* bytes;
    size_t size;
    const char* name;
    size_t skip;
  } kMarks[] = {
      {"\xEF\xBB\xBF", 3, "", 0},          // UTF-8
      {"\0\0\xFE\xFF", 4, "UTF-32BE", 4},  // byte-order marks
      {"\xFF\xFE\0\0", 4, "UTF-32LE", 4},  //
      {"\xFE\xFF", 2, "UTF-16BE", 2},      //
      {"\xFF\xFE", 2, "UTF-16LE", 2},      //
      {"\0\0\0<", 4, "UTF-32BE", 0},       // '<' without a mark
      {"<\0\0\0", 4, "UTF-32LE", 0},       //
      {"\0<", 2, "UTF-16BE", 0},           //
      {"<\0", 2, "UTF-16LE", 0},           //
  };
  SourceEncoding e;
  for (const auto& m : kMarks)
    if (startsWithBytes(head, m.bytes, m.size)) {
      e.iconvName = m.name;
      e.skip = m.skip;
      e.declared = e.iconvName.substr(0, 6);  // "UTF-16", "UTF-32"
      return e;
    }
  size_t at = 0, len = 0;
  if (!declaredEncodingAt(head, at, len)) return e;
  const std::string_view name = head.substr(at, len);
  if (!isEncodingName(name)) {
    e.badName = true;
    return e;
  }
  const std::string lower = asciiLower(name);
  // 8-bit text that says it is UTF-16 or UTF-32 is read as UTF-8, as
  // before: those encodings would have shown in the first bytes.
  if (lower == "utf-8" || lower.starts_with("utf-16") || lower.starts_with("utf-32") || lower.starts_with("ucs-") ||
      lower.starts_with("iso-10646-ucs"))
    return e;
  e.declared = std::string(name);
  // Programs that write Shift_JIS write the Windows table of it, whose
  // lower half is ASCII (a backslash stays a backslash) and which has
  // characters the strict table lacks.
  static constexpr std::string_view kShiftJis[] = {"shift_jis", "shift-jis", "sjis",
                                                   "x-sjis",    "ms_kanji",  "csshiftjis"};
  bool shiftJis = false;
  for (const std::string_view s : kShiftJis) shiftJis = shiftJis || lower == s;
  e.iconvName = shiftJis ? "CP932" : e.declared;
  return e;
}

namespace {

std::string subjectOf(const std::string& part) { return part.empty() ? "it" : "the part '" + part + "'"; }

iconv_t asIconv(void* cd) { return static_cast<iconv_t>(cd); }

}  // namespace

Utf8Converter::Utf8Converter(void* cd, const SourceEncoding& enc, const std::string& fileName, const std::string& part)
    : cd_(cd), name_(enc.declared), fileName_(fileName), part_(part), consumed_(enc.skip) {}

Utf8Converter::~Utf8Converter() { ::iconv_close(asIconv(cd_)); }

Result<std::unique_ptr<Utf8Converter>> Utf8Converter::open(const SourceEncoding& enc, const std::string& fileName,
                                                           const std::string& part) {
  if (enc.badName)
    return makeError(ErrorCode::Damaged, fileName,
                     subjectOf(part) + " declares its encoding by a name that is not valid", part);
  const iconv_t cd = ::iconv_open("UTF-8", enc.iconvName.c_str());
  if (cd == reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1)))
    return makeError(ErrorCode::Damaged, fileName,
                     subjectOf(part) + " is in the encoding '" + enc.declared + "', which this program cannot read",
                     part);
  return std::unique_ptr<Utf8Converter>(new Utf8Converter(cd, enc, fileName, part));
}

Result<void> Utf8Converter::convert(std::string_view in, std::string& out, bool last) {
  std::string joined;
  if (!held_.empty()) {
    joined = held_;
    joined += in;
    in = joined;
    held_.clear();
  }
  char* src = const_cast<char*>(in.data());  // iconv's signature; it only reads
  size_t srcLeft = in.size();
  while (srcLeft > 0) {
    const size_t have = out.size();
    const size_t room = srcLeft + srcLeft / 2 + 16;
    out.resize(have + room);
    char* dst = out.data() + have;
    size_t dstLeft = room;
    const size_t before = srcLeft;
    const size_t r = ::iconv(asIconv(cd_), &src, &srcLeft, &dst, &dstLeft);
    const int err = errno;
    out.resize(have + room - dstLeft);
    consumed_ += before - srcLeft;
    if (out.size() > kMaxConvertedText)
      return makeError(ErrorCode::TooLarge, fileName_,
                       subjectOf(part_) + " is larger than " + sizeText(kMaxConvertedText) + " once converted to UTF-8",
                       part_);
    if (r != static_cast<size_t>(-1)) break;
    if (err == E2BIG) continue;
    if (err == EINVAL && !last) {  // a character cut at the end of the piece
      held_.assign(src, srcLeft);
      break;
    }
    return makeError(ErrorCode::Damaged, fileName_, subjectOf(part_) + " has bytes that are not valid " + name_, part_,
                     consumed_);
  }
  return {};
}

Result<void> convertToUtf8(std::string& text, const std::string& fileName, const std::string& part) {
  const SourceEncoding enc = sourceEncoding(text);
  if (enc.iconvName.empty() && !enc.badName) return {};
  auto converter = Utf8Converter::open(enc, fileName, part);
  if (!converter) return converter.error();
  std::string out;
  if (auto done = converter.value()->convert(std::string_view(text).substr(enc.skip), out, true); !done) return done;
  // The declaration still names the old encoding; the text is UTF-8 now.
  size_t at = 0, len = 0;
  if (declaredEncodingAt(out, at, len)) out.replace(at, len, "UTF-8");
  text = std::move(out);
  return {};
}

namespace {

// The character reference "&#N;" or "&#xH;" at s[i]: its code point (any
// beyond U+10FFFF as 0x110000) and its length; false when none starts there.
bool characterReferenceAt(std::string_view s, size_t i, uint32_t& cp, size_t& len) {
  if (i + 2 >= s.size() || s[i] != '&' || s[i + 1] != '#') return false;
  size_t k = i + 2;
  const bool hex = s[k] == 'x';
  if (hex) ++k;
  const size_t first = k;
  uint32_t v = 0;
  for (; k < s.size(); ++k) {
    const int d = hex ? hexDigitValue(s[k]) : (s[k] >= '0' && s[k] <= '9' ? s[k] - '0' : -1);
    if (d < 0) break;
    v = v > 0x10FFFF ? 0x110000 : v * (hex ? 16 : 10) + static_cast<uint32_t>(d);
  }
  if (k == first || k == s.size() || s[k] != ';') return false;
  cp = v > 0x10FFFF ? 0x110000 : v;
  len = k + 1 - i;
  return true;
}

// The end of the markup that starts with `open` at s[i] and ends with
// `close`, or s.size() when it does not end.
size_t pastMarkup(std::string_view s, size_t i, std::string_view open, std::string_view close) {
  const size_t end = s.find(close, i + open.size());
  return end == std::string_view::npos ? s.size() : end + close.size();
}

}  // namespace

void replaceNonCharacterReferences(std::string& text) {
  if (text.find("&#") == std::string::npos) return;
  char* const p = text.data();
  const size_t n = text.size();
  const std::string_view s(p, n);
  size_t r = 0, w = 0;  // read and write positions: the text only shrinks
  const auto keepTo = [&](size_t end) {
    if (w != r) std::memmove(p + w, p + r, end - r);
    w += end - r;
    r = end;
  };
  // The reference at s[at] made U+FFFD where it names no character; the
  // position to go on from.
  const auto reference = [&](size_t at) {
    uint32_t cp = 0;
    size_t len = 0;
    if (!characterReferenceAt(s, at, cp, len) || (cp != 0 && cp <= 0x10FFFF && !isSurrogate(cp))) return at + 1;
    keepTo(at);
    std::memcpy(p + w, "\xEF\xBF\xBD", 3);
    w += 3;
    r = at + len;
    return r;
  };
  size_t i = 0;
  bool inTag = false;  // within a start or end tag: references only in its values
  char quote = 0;      // the quote of the value being read
  while (i < n) {
    if (!inTag) {
      const size_t at = firstOf(p, i, n, '<', '&');
      if (at == n) break;
      if (p[at] == '&') {
        i = reference(at);
        continue;
      }
      // Comments, CDATA sections and processing instructions hold no references.
      const std::string_view here = s.substr(at);
      if (here.starts_with("<!--")) i = pastMarkup(s, at, "<!--", "-->");
      else if (here.starts_with("<![CDATA[")) i = pastMarkup(s, at, "<![CDATA[", "]]>");
      else if (here.starts_with("<?")) i = pastMarkup(s, at, "<?", "?>");
      else {
        inTag = true;
        i = at + 1;
      }
      continue;
    }
    const size_t at = quote ? firstOf(p, i, n, quote, '&') : firstOf(p, i, n, '>', '"', '\'');
    if (at == n) break;
    if (p[at] == '&') {
      i = reference(at);
      continue;
    }
    if (quote) quote = 0;
    else if (p[at] == '>') inTag = false;
    else quote = p[at];
    i = at + 1;
  }
  keepTo(n);
  text.resize(w);
}

Result<void> parseXmlInPlace(XmlDoc& d, unsigned options, const std::string& fileName, const std::string& part) {
  // pugixml parses without recursion, but some of our walks recurse into
  // text runs; the depth bound keeps them all safe.
  // A document that is the whole file (XML 2003) has no part name: "it".
  const std::string subject = part.empty() ? "it" : "the part '" + part + "'";
  const auto nestedTooDeeply = [&] {
    return makeError(ErrorCode::Damaged, fileName, subject + " nests elements too deeply", part);
  };
  if (auto utf8 = convertToUtf8(d.buffer, fileName, part); !utf8) {
    d.doc.reset();
    return utf8;
  }
  replaceNonCharacterReferences(d.buffer);
  const Nesting nesting = scanNesting(d.buffer);
  if (nesting == Nesting::TooDeep) {
    d.doc.reset();
    return nestedTooDeeply();
  }
  const pugi::xml_parse_result r =
      d.doc.load_buffer_inplace(d.buffer.data(), d.buffer.size(), options | pugi::parse_doctype, pugi::encoding_utf8);
  if (!r) {
    if (r.status == pugi::status_out_of_memory) return outOfMemoryError(fileName, part);
    return makeError(ErrorCode::Damaged, fileName, subject + " is not well-formed XML", part,
                     static_cast<uint64_t>(r.offset));
  }
  // The formats allow no document type declaration, and entities it
  // declares would be left as they are written.
  for (pugi::xml_node c = d.doc.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_doctype) {
      d.doc.reset();
      return makeError(ErrorCode::Damaged, fileName,
                       subject + " has a document type declaration, which workbook files do not have", part);
    }
  if (nesting == Nesting::Unknown && tooDeep(d.doc)) {
    d.doc.reset();
    return nestedTooDeeply();
  }
  return {};
}

Result<std::unique_ptr<XmlDoc>> parseXml(std::string text, unsigned options, const std::string& fileName,
                                         const std::string& part) {
  auto d = std::make_unique<XmlDoc>();
  d->buffer = std::move(text);
  if (auto parsed = parseXmlInPlace(*d, options, fileName, part); !parsed) return parsed.error();
  return d;
}

pugi::xml_node child(pugi::xml_node parent, std::string_view local) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
    if (is(c, local)) return c;
  return {};
}

std::string_view attr(pugi::xml_node n, std::string_view local) {
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
    if (localName(a) == local) return a.value();
  return {};
}

pugi::xml_node rootElement(const pugi::xml_document& doc) {
  for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) return c;
  return {};
}

void appendDirectText(pugi::xml_node n, std::string& out) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
}

void appendAllText(pugi::xml_node n, std::string& out) {
  // Iterative walk: depth is bounded by parseXml, but no recursion needed.
  pugi::xml_node c = n.first_child();
  while (c) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
    if (c.type() == pugi::node_element && c.first_child()) {
      c = c.first_child();
      continue;
    }
    while (c && !c.next_sibling()) {
      c = c.parent();
      if (c == n) return;
    }
    if (c) c = c.next_sibling();
  }
}

int escapedUnit(std::string_view s, size_t i) {
  if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return -1;
  int v = 0;
  for (size_t k = 2; k < 6; ++k) {
    const int h = hexDigitValue(s[i + k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

std::string decodeXString(std::string_view s) {
  std::string out(s);
  out.resize(decodeXStringInPlace(out.data(), out.size()));
  return out;
}

size_t decodeXStringInPlace(char* p, size_t n) {
  const std::string_view s(p, n);
  size_t i = s.find("_x");
  if (i == std::string_view::npos) return n;
  // Every escape is 7 bytes and becomes at most 3 (a pair of them 14 and
  // 4), so what is written never overtakes what is read.
  size_t w = i;
  std::string cpBytes;
  while (i < n) {
    const int u = p[i] == '_' ? escapedUnit(s, i) : -1;
    if (u < 0) {
      p[w++] = p[i++];
      continue;
    }
    i += 7;
    char32_t cp = static_cast<char32_t>(u);
    if (isHighSurrogate(cp)) {
      const int lo = escapedUnit(s, i);
      if (lo >= 0 && isLowSurrogate(static_cast<uint32_t>(lo))) {
        cp = fromSurrogates(cp, static_cast<uint32_t>(lo));
        i += 7;
      } else {
        cp = U'\uFFFD';
      }
    } else if (isLowSurrogate(cp)) {
      cp = U'\uFFFD';
    }
    cpBytes.clear();
    appendUtf8(cpBytes, cp);
    for (const char c : cpBytes) p[w++] = c;
  }
  return w;
}

bool parseUnsigned(std::string_view s, uint64_t& v, uint64_t max) {
  while (!s.empty() && isXmlSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isXmlSpace(s.back())) s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  uint64_t acc = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return false;
    const uint64_t d = static_cast<uint64_t>(ch - '0');
    if (acc > (max - d) / 10) return false;
    acc = acc * 10 + d;
  }
  v = acc;
  return true;
}

}  // namespace wb::detail
