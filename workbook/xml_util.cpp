#include "xml_util.h"

#include <cstring>

#include "text.h"

namespace wb::detail {

namespace {

const char* find(const char* p, const char* end, char c) {
  const void* hit = std::memchr(p, c, static_cast<size_t>(end - p));
  return hit ? static_cast<const char*>(hit) : end;
}

const char* findText(const char* p, const char* end, std::string_view what) {
  const std::string_view rest(p, static_cast<size_t>(end - p));
  const auto at = rest.find(what);
  return at == std::string_view::npos ? end : p + at + what.size();
}

enum class Nesting { Shallow, TooDeep, Unknown };

// The '>' that ends the tag whose text goes on at p[i]: the first one
// outside an attribute value in quotes ('"' or '\''); n when none. A start
// tag's quotes and its end are mostly within sixteen bytes of each other,
// so each block of sixteen is looked at once for all three, and its hits
// taken in order.
size_t tagEnd(const char* p, size_t i, size_t n) {
  char quote = 0;
  const auto step = [&](char c) {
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
  const char* p = text.data();
  const char* const end = p + text.size();
  if (text.size() >= 2 && (text[0] == '\0' || text[1] == '\0' || static_cast<unsigned char>(text[0]) >= 0xFE))
    return Nesting::Unknown;  // UTF-16 or UTF-32
  int depth = 0;
  for (;;) {
    // Markup mostly follows markup ("><"): the search is for the text
    // between. (A '>' stepped over is never a '<'.)
    if (p != end && *p == '>') ++p;
    if (p == end || *p != '<') p = find(p, end, '<');
    if (end - p < 2) return Nesting::Shallow;
    const char next = p[1];
    if (next == '/') {
      --depth;
      p += 2;
      while (p != end && *p != '>') ++p;  // end tags are short
    } else if (next == '?') {
      p = findText(p + 2, end, "?>");
    } else if (next == '!') {
      const std::string_view at(p, static_cast<size_t>(end - p));
      if (at.starts_with("<!--")) p = findText(p + 4, end, "-->");
      else if (at.starts_with("<![CDATA[")) p = findText(p + 9, end, "]]>");
      else return Nesting::Unknown;
    } else {
      const size_t n = static_cast<size_t>(end - p);
      const size_t i = tagEnd(p, 1, n);
      if (i == n) return Nesting::Shallow;
      const char* q = p + i;
      if (q[-1] != '/' && ++depth > kMaxXmlDepth) return Nesting::TooDeep;
      p = q;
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

Result<void> parseXmlInPlace(XmlDoc& d, unsigned options, const std::string& fileName, const std::string& part) {
  // pugixml parses without recursion, but some of our walks recurse into
  // text runs; the depth bound keeps them all safe.
  // A document that is the whole file (XML 2003) has no part name: "it".
  const std::string subject = part.empty() ? "it" : "the part '" + part + "'";
  const auto nestedTooDeeply = [&] {
    return makeError(ErrorCode::Damaged, fileName, subject + " nests elements too deeply", part);
  };
  const Nesting nesting = scanNesting(d.buffer);
  if (nesting == Nesting::TooDeep) {
    d.doc.reset();
    return nestedTooDeeply();
  }
  const pugi::xml_parse_result r =
      d.doc.load_buffer_inplace(d.buffer.data(), d.buffer.size(), options, pugi::encoding_auto);
  if (!r) {
    if (r.status == pugi::status_out_of_memory) return outOfMemoryError(fileName, part);
    return makeError(ErrorCode::Damaged, fileName, subject + " is not well-formed XML", part,
                     static_cast<uint64_t>(r.offset));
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
