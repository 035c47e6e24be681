// The comments part read in one pass over its bytes, with no tree.
//
// A comments part is a flat list, and building a tree of every run's
// formatting only to walk it once took two thirds of the time of reading a
// big workbook. This reader takes the part as programs write it and gives
// exactly what the tree reader (ooxml_parts.cpp) gives for it. It is
// strict where that parser is lenient: whatever it does not handle, or
// cannot vouch for as well-formed (CDATA sections, comments, processing
// instructions, a DOCTYPE, an encoding other than UTF-8, an entity other
// than the five predefined ones and plain character references, names
// beyond ASCII, a NUL byte, deep nesting, a note that names no cell), it
// leaves to the tree reader, which also names any damage. `data` is left as it was then.
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ooxml.h"
#include "text.h"
#include "xml_util.h"

namespace wb::detail {

namespace {

// Deeper than this is left to the tree reader (comments parts nest six).
constexpr size_t kMaxDepth = 64;

// Names this reader handles: ASCII letters, digits and "_:.-", starting
// with a letter, '_' or ':'.
struct NameChars {
  bool start[256] = {};
  bool part[256] = {};
  constexpr NameChars() {
    for (int c = 0; c < 256; ++c) {
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      start[c] = letter || c == '_' || c == ':';
      part[c] = start[c] || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }
  }
};
constexpr NameChars kName;

bool nameStart(char c) { return kName.start[static_cast<unsigned char>(c)]; }
bool namePart(char c) { return kName.part[static_cast<unsigned char>(c)]; }

bool isHex(char c) { return hexDigitValue(c) >= 0; }

// name == what, compared in line: names are short, and a call to compare
// them cost more than the comparing.
template <size_t N>
bool named(std::string_view name, const char (&what)[N]) {
  if (name.size() != N - 1) return false;
  for (size_t k = 0; k < N - 1; ++k)
    if (name[k] != what[k]) return false;
  return true;
}

// The length of the entity at q[0] == '&' (q[0..avail)), with what it
// stands for in `cp`; 0 for one this reader does not handle.
size_t entityAt(const char* q, size_t avail, char32_t& cp) {
  const std::string_view s(q, avail);
  static constexpr struct {
    std::string_view text;
    char32_t cp;
  } kNamed[] = {{"&lt;", U'<'}, {"&gt;", U'>'}, {"&amp;", U'&'}, {"&quot;", U'"'}, {"&apos;", U'\''}};
  if (avail < 2) return 0;
  if (q[1] != '#') {
    for (const auto& e : kNamed)
      if (s.starts_with(e.text)) {
        cp = e.cp;
        return e.text.size();
      }
    return 0;
  }
  const bool hex = avail > 2 && q[2] == 'x';
  size_t i = hex ? 3 : 2;
  const size_t first = i;
  uint32_t v = 0;
  for (; i < avail && (hex ? isHex(q[i]) : (q[i] >= '0' && q[i] <= '9')); ++i) {
    if (i - first >= 7) return 0;
    v = v * (hex ? 16 : 10) + static_cast<uint32_t>(hex ? hexDigitValue(q[i]) : q[i] - '0');
  }
  if (i == first || i == avail || q[i] != ';') return 0;
  // A reference to no character (NUL, a surrogate, beyond Unicode) stands
  // for U+FFFD, as in the tree reader (xml_util.h). Even "&#0;" is longer
  // than the three bytes written for it.
  cp = v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF) ? U'\uFFFD' : v;
  return i + 1;
}

// Raw character data r[0..n) as the parser gives it, written at w (which
// may be r itself, or before it): entities expanded, CR LF and a lone CR
// made LF. Its entities were checked when it was found. Neither ever
// lengthens the text (the shortest reference, "&#N;", is one character),
// so nothing unread is overwritten. Returns the length written.
size_t decodeTo(char* w, const char* r, size_t n) {
  char* const start = w;
  size_t i = 0;
  while (i < n) {
    const size_t at = firstOf(r, i, n, '&', '\r');
    std::memmove(w, r + i, at - i);
    w += at - i;
    if (at == n) break;
    if (r[at] == '\r') {
      *w++ = '\n';
      i = at + 1 < n && r[at + 1] == '\n' ? at + 2 : at + 1;
      continue;
    }
    char32_t cp = 0;
    const size_t len = entityAt(r + at, n - at, cp);
    char bytes[4];
    const size_t m = encodeUtf8(cp, bytes);
    std::memcpy(w, bytes, m);
    w += m;
    i = at + len;
  }
  return static_cast<size_t>(w - start);
}

enum class Role : uint8_t { Other, Root, Authors, Author, List, Comment, Text, Run, RunHolder, RunInHolder };

bool collects(Role r) { return r == Role::Author || r == Role::Run || r == Role::RunInHolder; }

class Scan {
 public:
  explicit Scan(std::string_view s) : p_(s.data()), n_(s.size()) {}

  // False: the part is left to the tree reader.
  bool run();

  std::vector<Comment> take(std::string& data);

 private:
  struct Frame {
    const char* name;
    size_t len;
    Role role;
    bool hasChild;
  };
  // A stretch of character data; a run's last one ends the run.
  struct Piece {
    size_t at, len;
    bool plain;    // nothing to expand
    bool escapes;  // may hold an "_xHHHH_" escape: an '_', or anything expanded
    bool runEnd;
  };

  bool prolog(size_t& i);
  bool text(size_t& i);
  bool startTag(size_t& i);
  bool endTag(size_t& i);
  Role roleOf(Role parent, std::string_view local);
  void opened(Role role);
  void closed(Role role);
  std::string build(const std::vector<Piece>& pieces) const;
  static char* assemble(char* w, const char* base, const std::vector<Piece>& pieces);
  static size_t rawSize(const std::vector<Piece>& pieces);

  const char* const p_;
  const size_t n_;
  std::vector<Frame> stack_;
  bool rootDone_ = false;
  bool authorsSeen_ = false, listSeen_ = false, textSeen_ = false, holderHasRun_ = false;

  std::vector<Piece> pieces_;  // of the author or comment being read
  size_t runStart_ = 0;
  bool refOk_ = false, refSeen_ = false, authorIdSeen_ = false, unplaced_ = false;
  uint32_t row_ = 0, col_ = 0;
  uint64_t authorId_ = UINT64_MAX;

  std::vector<SharedText> authors_;
  std::vector<Comment> out_;
  std::vector<uint64_t> authorIds_;  // out_'s, looked up once every author is known
  // A text of more than half of a big part is built last, in the part's
  // own buffer (see take()).
  std::vector<Piece> bigPieces_;
  size_t bigAt_ = SIZE_MAX;
};

bool Scan::prolog(size_t& i) {
  if (n_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) i = 3;
  if (n_ - i >= 6 && std::memcmp(p_ + i, "<?xml", 5) == 0 && isXmlSpace(p_[i + 5])) {
    const std::string_view rest(p_ + i, n_ - i);
    const size_t end = rest.find("?>");
    if (end == std::string_view::npos) return false;
    std::string_view decl = rest.substr(0, end);
    if (decl.find('\0') != std::string_view::npos) return false;
    if (const size_t at = decl.find("encoding"); at != std::string_view::npos) {
      decl.remove_prefix(at + 8);
      while (!decl.empty() && isXmlSpace(decl.front())) decl.remove_prefix(1);
      if (decl.empty() || decl.front() != '=') return false;
      decl.remove_prefix(1);
      while (!decl.empty() && isXmlSpace(decl.front())) decl.remove_prefix(1);
      if (decl.size() < 7 || (decl[0] != '"' && decl[0] != '\'') || decl[6] != decl[0]) return false;
      if (!equalsIgnoringAsciiCase(decl.substr(1, 5), "utf-8")) return false;
    }
    i += end + 2;
  }
  return true;
}

// Character data from p_[i] up to the next '<', where i is left.
bool Scan::text(size_t& i) {
  if (stack_.empty()) {  // before or after the root: blanks only
    while (i < n_ && isXmlSpace(p_[i])) ++i;
    return i == n_ || (p_[i] == '<' && !rootDone_);
  }
  Frame& top = stack_.back();
  if (i < n_ && p_[i] == '<') return true;  // markup follows markup
  // The parser stops at a NUL byte, as at the end: such a part is its to
  // judge. Markup stops this reader at one too.
  if (!collects(top.role)) {
    i = firstOf(p_, i, n_, '<', '\0');
    return i < n_ && p_[i] == '<';
  }
  const size_t start = i;
  bool plain = true, underscore = false;
  for (;;) {
    i = firstOf(p_, i, n_, '<', '&', '\r', '\0', '_');
    if (i == n_ || p_[i] == '\0') return false;
    if (p_[i] == '<') break;
    if (p_[i] == '_') {
      underscore = true;
      ++i;
      continue;
    }
    plain = false;
    if (p_[i] == '\r') {
      ++i;
      continue;
    }
    char32_t cp = 0;
    const size_t len = entityAt(p_ + i, n_ - i, cp);
    if (len == 0) return false;
    i += len;
  }
  if (i == start) return true;
  // Blanks alone are kept only as an element's one child.
  size_t k = start;
  while (k < i && isXmlSpace(p_[k])) ++k;
  if (k == i && (top.hasChild || i + 1 >= n_ || p_[i + 1] != '/')) return true;
  top.hasChild = true;
  pieces_.push_back({start, i - start, plain, underscore || !plain, false});
  return true;
}

Role Scan::roleOf(Role parent, std::string_view local) {
  switch (parent) {
    case Role::Root:
      if (named(local, "authors") && !authorsSeen_) return Role::Authors;
      if (named(local, "commentList") && !listSeen_) return Role::List;
      return Role::Other;
    case Role::Authors: return named(local, "author") ? Role::Author : Role::Other;
    case Role::List: return named(local, "comment") ? Role::Comment : Role::Other;
    case Role::Comment: return named(local, "text") && !textSeen_ ? Role::Text : Role::Other;
    case Role::Text:
      if (named(local, "t")) return Role::Run;
      if (named(local, "r")) return Role::RunHolder;
      return Role::Other;
    case Role::RunHolder: return named(local, "t") && !holderHasRun_ ? Role::RunInHolder : Role::Other;
    default: return Role::Other;
  }
}

void Scan::opened(Role role) {
  switch (role) {
    case Role::Authors: authorsSeen_ = true; break;
    case Role::List: listSeen_ = true; break;
    case Role::Author: pieces_.clear(); break;
    case Role::Comment:
      pieces_.clear();
      textSeen_ = false;
      break;
    case Role::Text: textSeen_ = true; break;
    case Role::RunHolder: holderHasRun_ = false; break;
    case Role::RunInHolder: holderHasRun_ = true; [[fallthrough]];
    case Role::Run: runStart_ = pieces_.size(); break;
    default: break;
  }
}

void Scan::closed(Role role) {
  switch (role) {
    case Role::Author: {
      std::string name = build(pieces_);
      name.resize(decodeXStringInPlace(name.data(), name.size()));
      authors_.emplace_back(std::move(name));
      break;
    }
    case Role::Run:
    case Role::RunInHolder:
      if (pieces_.size() > runStart_) pieces_.back().runEnd = true;
      break;
    case Role::Comment: {
      // A ref that is no cell cannot be placed: the tree reader names it.
      if (!refOk_) {
        unplaced_ = true;
        break;
      }
      Comment& c = out_.emplace_back();
      c.row = row_;
      c.col = col_;
      authorIds_.push_back(authorId_);
      if (bigAt_ == SIZE_MAX && n_ >= (size_t{1} << 20) && rawSize(pieces_) > n_ / 2) {
        bigAt_ = out_.size() - 1;
        bigPieces_ = pieces_;
      } else {
        c.text = build(pieces_);
      }
      break;
    }
    default: break;
  }
}

bool Scan::startTag(size_t& i) {
  const size_t nameAt = i;
  while (i < n_ && namePart(p_[i])) ++i;
  const std::string_view name(p_ + nameAt, i - nameAt);
  Role role;
  if (stack_.empty()) {
    if (localName(name) != "comments") return false;
    role = Role::Root;
  } else {
    role = roleOf(stack_.back().role, localName(name));
    stack_.back().hasChild = true;
  }
  if (role == Role::Comment) {
    refOk_ = refSeen_ = authorIdSeen_ = false;
    authorId_ = UINT64_MAX;
  }
  bool empty = false;
  for (;;) {
    const size_t blanks = i;
    while (i < n_ && isXmlSpace(p_[i])) ++i;
    if (i == n_) return false;
    if (p_[i] == '>') {
      ++i;
      break;
    }
    if (p_[i] == '/') {
      if (i + 1 == n_ || p_[i + 1] != '>') return false;
      i += 2;
      empty = true;
      break;
    }
    if (i == blanks || !nameStart(p_[i])) return false;
    const size_t attrAt = i;
    while (i < n_ && namePart(p_[i])) ++i;
    const std::string_view attr(p_ + attrAt, i - attrAt);
    while (i < n_ && isXmlSpace(p_[i])) ++i;
    if (i == n_ || p_[i] != '=') return false;
    ++i;
    while (i < n_ && isXmlSpace(p_[i])) ++i;
    if (i == n_ || (p_[i] != '"' && p_[i] != '\'')) return false;
    const char quote = p_[i++];
    const size_t valueAt = i;
    for (; i < n_ && p_[i] != quote; ++i)
      if (p_[i] == '<' || p_[i] == '\0') return false;
    if (i == n_) return false;
    const std::string_view value(p_ + valueAt, i - valueAt);
    ++i;
    if (role != Role::Comment) continue;
    const std::string_view local = localName(attr);
    const bool isRef = named(local, "ref") && !refSeen_;
    const bool isAuthorId = named(local, "authorId") && !authorIdSeen_;
    if (!isRef && !isAuthorId) continue;
    // Values the parser would change (entities, blanks other than a space) are its to read.
    if (value.find_first_of("&\t\r\n") != std::string_view::npos) return false;
    if (isRef) {
      refSeen_ = true;
      std::string_view ref = value;  // blanks around a cell are dropped
      while (!ref.empty() && ref.front() == ' ') ref.remove_prefix(1);
      while (!ref.empty() && ref.back() == ' ') ref.remove_suffix(1);
      refOk_ = parseCellRef(ref, row_, col_);
    } else {
      authorIdSeen_ = true;
      uint64_t id = 0;
      if (parseUnsigned(value, id, UINT32_MAX)) authorId_ = id;
    }
  }
  opened(role);
  if (empty) {
    closed(role);
    if (stack_.empty()) rootDone_ = true;
    return true;
  }
  if (stack_.size() == kMaxDepth) return false;
  stack_.push_back({p_ + nameAt, name.size(), role, false});
  return true;
}

bool Scan::endTag(size_t& i) {
  if (stack_.empty()) return false;
  const Frame top = stack_.back();
  if (n_ - i <= top.len || std::memcmp(p_ + i, top.name, top.len) != 0) return false;
  i += top.len;
  while (i < n_ && isXmlSpace(p_[i])) ++i;
  if (i == n_ || p_[i] != '>') return false;
  ++i;
  stack_.pop_back();
  closed(top.role);
  if (stack_.empty()) rootDone_ = true;
  return true;
}

bool Scan::run() {
  size_t i = 0;
  if (!prolog(i)) return false;
  for (;;) {
    if (!text(i)) return false;
    if (i == n_) return rootDone_ && !unplaced_;
    ++i;  // past '<'
    if (i == n_) return false;
    if (p_[i] == '/') {
      ++i;
      if (!endTag(i)) return false;
    } else if (nameStart(p_[i])) {
      if (rootDone_ && stack_.empty()) return false;
      if (!startTag(i)) return false;
    } else {
      return false;  // a comment, CDATA, a processing instruction, a DOCTYPE
    }
  }
}

size_t Scan::rawSize(const std::vector<Piece>& pieces) {
  size_t total = 0;
  for (const Piece& piece : pieces) total += piece.len;
  return total;
}

// The text of `pieces` (offsets into base) written at w: each run is
// decoded where it was written, since an escape never spans two runs.
// Nothing is written past the pieces' raw size, and w may be base itself:
// every piece lies after what is written before it, and neither expanding
// nor decoding ever lengthens text. Returns the end of what was written.
char* Scan::assemble(char* w, const char* base, const std::vector<Piece>& pieces) {
  char* runStart = w;
  bool escapes = false;  // in the run so far
  for (const Piece& piece : pieces) {
    if (piece.plain) {
      std::memmove(w, base + piece.at, piece.len);
      w += piece.len;
    } else {
      w += decodeTo(w, base + piece.at, piece.len);
    }
    escapes = escapes || piece.escapes;
    if (piece.runEnd) {
      if (escapes) w = runStart + decodeXStringInPlace(runStart, static_cast<size_t>(w - runStart));
      runStart = w;
      escapes = false;
    }
  }
  return w;
}

std::string Scan::build(const std::vector<Piece>& pieces) const {
  std::string out(rawSize(pieces), '\0');
  out.resize(static_cast<size_t>(assemble(out.data(), p_, pieces) - out.data()));
  return out;
}

std::vector<Comment> Scan::take(std::string& data) {
  for (size_t k = 0; k < out_.size(); ++k)
    if (authorIds_[k] < authors_.size()) out_[k].author = authors_[authorIds_[k]];
  if (bigAt_ == SIZE_MAX) return std::move(out_);
  // The big text is built at the front of the part's own buffer.
  data.resize(static_cast<size_t>(assemble(data.data(), data.data(), bigPieces_) - data.data()));
  out_[bigAt_].text = std::move(data);
  return std::move(out_);
}

}  // namespace

std::optional<std::vector<Comment>> scanCommentsXml(std::string& data) {
  Scan scan(data);
  if (!scan.run()) return std::nullopt;
  return scan.take(data);
}

}  // namespace wb::detail
