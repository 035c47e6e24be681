// The comments part read in one pass over its bytes, with no tree.
//
// A comments part is a flat list, and building a tree of every run's
// formatting only to walk it once is work thrown away. This reader takes the part as programs write it, through
// the tokenizer (xml_tokens.h, which also says what it does as the tree
// parser does), and gives exactly what the tree reader (ooxml_parts.cpp)
// gives for it. It is strict where that parser is lenient: whatever it
// does not handle, or cannot vouch for as well-formed (CDATA sections,
// comments, processing instructions, a DOCTYPE, an encoding other than
// UTF-8, an entity other than the five predefined ones and plain
// character references, names beyond ASCII, a NUL byte, deep nesting, a
// note that names no cell), it leaves to the tree reader, which also names
// any damage. `data` is left as it was then.
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ooxml.h"
#include "text.h"
#include "xml_tokens.h"
#include "xml_util.h"

namespace wb::detail {

namespace {

// Deeper than this is left to the tree reader (comments parts nest six).
constexpr size_t kMaxDepth = 64;

// name == what, compared in line: names are short, and a call to compare
// them cost more than the comparing.
template <size_t N>
bool named(std::string_view name, const char (&what)[N]) {
  if (name.size() != N - 1) return false;
  for (size_t k = 0; k < N - 1; ++k)
    if (name[k] != what[k]) return false;
  return true;
}

enum class Role : uint8_t { Other, Root, Authors, Author, List, Comment, Text, Run, RunHolder, RunInHolder };

bool collects(Role r) { return r == Role::Author || r == Role::Run || r == Role::RunInHolder; }

class Scan {
 public:
  explicit Scan(std::string_view s) : p_(s.data()), n_(s.size()), tokens_(p_, n_) {}

  // False: the part is left to the tree reader.
  bool run();

  std::vector<Comment> take(std::string& data);

 private:
  struct Frame {
    std::string_view name;
    Role role;
    bool hasChild;
  };
  bool prolog(size_t& i);
  bool text();
  bool startTag();
  bool commentAttribute(std::string_view attr, std::string_view value);
  bool endTag();
  Role roleOf(Role parent, std::string_view local);
  void opened(Role role);
  void closed(Role role);
  std::string build(const std::vector<TextPiece>& pieces) const;

  const char* const p_;
  const size_t n_;
  XmlTokens tokens_;
  std::vector<Frame> stack_;
  bool rootDone_ = false;
  bool authorsSeen_ = false, listSeen_ = false, textSeen_ = false, holderHasRun_ = false;

  std::vector<TextPiece> pieces_;  // of the author or comment being read
  size_t runStart_ = 0;
  bool refOk_ = false, refSeen_ = false, authorIdSeen_ = false, unplaced_ = false;
  uint32_t row_ = 0, col_ = 0;
  uint64_t authorId_ = UINT64_MAX;

  std::vector<SharedText> authors_;
  std::vector<Comment> out_;
  std::vector<uint64_t> authorIds_;  // out_'s, looked up once every author is known
  // A text of more than half of a big part is built last, in the part's
  // own buffer (isBigText()).
  std::vector<TextPiece> bigPieces_;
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

// Character data up to the next '<'.
bool Scan::text() {
  if (stack_.empty()) {  // before or after the root: blanks only
    size_t i = tokens_.pos();
    while (i < n_ && isXmlSpace(p_[i])) ++i;
    tokens_.seek(i);
    return i == n_ || (p_[i] == '<' && !rootDone_);
  }
  Frame& top = stack_.back();
  // The parser stops at a NUL byte, as at the end: such a part is its to
  // judge. Markup stops this reader at one too.
  if (!collects(top.role)) return tokens_.skipText<true>();
  XmlTokens::Span span;
  if (!tokens_.text(span, '_')) return false;
  const size_t i = tokens_.pos();
  if (isXmlBlank(p_ + span.at, span.len) && (top.hasChild || i + 1 >= n_ || p_[i + 1] != '/')) return true;
  top.hasChild = true;
  // An "_xHHHH_" escape needs an '_', written or expanded.
  pieces_.push_back({span.at, span.len, span.plain, span.marked || !span.plain, false});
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
      if (bigAt_ == SIZE_MAX && isBigText(rawSize(pieces_), n_)) {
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

bool Scan::startTag() {
  const std::string_view name = tokens_.startName();
  if (name.empty() || !xmlNameStart(name[0])) return false;
  Role role;
  if (stack_.empty()) {
    if (rootDone_ || localName(name) != "comments") return false;
    role = Role::Root;
  } else {
    role = roleOf(stack_.back().role, localName(name));
    stack_.back().hasChild = true;
  }
  if (role == Role::Comment) {
    refOk_ = refSeen_ = authorIdSeen_ = false;
    authorId_ = UINT64_MAX;
  }
  const XmlTokens::Attr a = tokens_.attributes([&](std::string_view attr, std::string_view value) {
    return role != Role::Comment || commentAttribute(attr, value);
  });
  if (a == XmlTokens::Attr::Bad) return false;
  opened(role);
  if (a == XmlTokens::Attr::SelfClose) {
    closed(role);
    if (stack_.empty()) rootDone_ = true;
    return true;
  }
  if (stack_.size() == kMaxDepth) return false;
  stack_.push_back({name, role, false});
  return true;
}

// A comment's cell and author (the first of each, as attr() takes them).
bool Scan::commentAttribute(std::string_view attr, std::string_view value) {
  const std::string_view local = localName(attr);
  const bool isRef = named(local, "ref") && !refSeen_;
  const bool isAuthorId = named(local, "authorId") && !authorIdSeen_;
  if (!isRef && !isAuthorId) return true;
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
  return true;
}

bool Scan::endTag() {
  if (stack_.empty()) return false;
  const Frame top = stack_.back();
  if (!tokens_.closeEndTag(top.name)) return false;
  stack_.pop_back();
  closed(top.role);
  if (stack_.empty()) rootDone_ = true;
  return true;
}

bool Scan::run() {
  size_t i = 0;
  if (!prolog(i)) return false;
  tokens_.seek(i);
  for (;;) {
    switch (tokens_.next()) {
      case XmlTokens::Kind::Text:
        if (!text()) return false;
        break;
      case XmlTokens::Kind::Start:
        if (!startTag()) return false;
        break;
      case XmlTokens::Kind::End:
        if (!endTag()) return false;
        break;
      case XmlTokens::Kind::Eof: return rootDone_ && !unplaced_;
      default: return false;  // a comment, CDATA, a processing instruction, a DOCTYPE
    }
  }
}

std::string Scan::build(const std::vector<TextPiece>& pieces) const {
  std::string out(rawSize(pieces), '\0');
  out.resize(static_cast<size_t>(assembleText(out.data(), p_, pieces) - out.data()));
  return out;
}

std::vector<Comment> Scan::take(std::string& data) {
  for (size_t k = 0; k < out_.size(); ++k)
    if (authorIds_[k] < authors_.size()) out_[k].author = authors_[authorIds_[k]];
  if (bigAt_ == SIZE_MAX) return std::move(out_);
  out_[bigAt_].text = moveTextToFront(data, bigPieces_);
  return std::move(out_);
}

}  // namespace

std::optional<std::vector<Comment>> scanCommentsXml(std::string& data) {
  Scan scan(data);
  if (!scan.run()) return std::nullopt;
  return scan.take(data);
}

}  // namespace wb::detail
