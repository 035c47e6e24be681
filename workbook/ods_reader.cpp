// OpenDocument spreadsheet (docs/formats.md, ods): the
// office:annotation elements of content.xml, placed by counting rows and
// cells with their repeat counts.
//
// Each annotation is parsed with kXmlBase | parse_ws_pcdata: the format's
// white space rule makes a blank between two spans a real space, so
// every whitespace-only text node must survive; the collapsing is done here.
#include <functional>
#include <memory>
#include <unordered_set>

#include "author_names.h"
#include "ods.h"
#include "readers.h"
#include "text.h"
#include "xml_tokens.h"
#include "xml_util.h"

namespace wb::detail {

namespace {

constexpr unsigned kOptions = kXmlBase | pugi::parse_ws_pcdata;
constexpr uint64_t kMaxSpaces = 1u << 16;  // text:s c="huge" in damaged files

uint32_t clamp32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

// One paragraph's text: white space runs in character data become one
// blank, leading and trailing ones go; text:s, text:tab and
// text:line-break are the intended blanks, tabs and line breaks. The
// blanks of text:s counts come out of `repeatLeft`, what the workbook may
// still gain that way; past it, over() is set and the walk stops.
class Paragraph {
 public:
  explicit Paragraph(uint64_t& repeatLeft) : repeatLeft_(repeatLeft) {}
  bool over() const { return over_; }
  void walk(pugi::xml_node n) {
    for (pugi::xml_node c = n.first_child(); c && !over_; c = c.next_sibling()) {
      if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
        chars(c.value());
      } else if (c.type() == pugi::node_element) {
        const auto name = localName(c);
        if (name == "s") {
          // A count that is no positive number is left out: one blank.
          uint64_t k = 1;
          if (!parseUnsigned(attr(c, "c"), k, kMaxSpaces) || k == 0) k = 1;
          if (k > repeatLeft_) {
            over_ = true;
            return;
          }
          repeatLeft_ -= k;
          literal(k, ' ');
        } else if (name == "tab") {
          literal(1, '\t');
        } else if (name == "line-break") {
          literal(1, '\n');
        } else if (name == "annotation" || name == "note" || name == "annotation-end") {
          // not part of the paragraph's own text
        } else {
          walk(c);  // span, a, and other inline markup
        }
      }
    }
  }
  std::string finish() {
    if (trailingSpace_ && !out_.empty() && out_.back() == ' ') out_.pop_back();
    return std::move(out_);
  }

 private:
  void chars(const char* s) {
    while (*s) {
      if (isXmlSpace(*s)) {
        if (!out_.empty() && !lastWasSpace_) {
          out_ += ' ';
          lastWasSpace_ = true;
          trailingSpace_ = true;
        }
        ++s;
        continue;
      }
      // A run of other characters goes in at once.
      const char* run = s;
      while (static_cast<unsigned char>(*s) > ' ' || (*s && !isXmlSpace(*s))) ++s;
      out_.append(run, static_cast<size_t>(s - run));
      lastWasSpace_ = false;
      trailingSpace_ = false;
    }
  }
  // Blanks, a tab or a line break the file means as they are: white space
  // in character data right after them adds no blank, and none is trimmed.
  void literal(size_t n, char c) {
    out_.append(n, c);
    lastWasSpace_ = true;
    trailingSpace_ = false;
  }
  uint64_t& repeatLeft_;
  std::string out_;
  bool lastWasSpace_ = false;
  bool trailingSpace_ = false;
  bool over_ = false;
};

// False when the blanks of text:s counts went past what is left.
bool appendParagraphs(pugi::xml_node n, std::string& text, bool& first, uint64_t& repeatLeft) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (is(c, "p") || is(c, "h")) {
      Paragraph p(repeatLeft);
      p.walk(c);
      if (p.over()) return false;
      if (!first) text += '\n';
      text += p.finish();
      first = false;
    } else if (is(c, "list") || is(c, "list-item") || is(c, "list-header")) {
      if (!appendParagraphs(c, text, first, repeatLeft)) return false;
    }
  }
  return true;
}

// False as appendParagraphs.
bool annotation(pugi::xml_node a, uint64_t row, uint64_t col, AuthorNames& names, uint64_t& repeatLeft, Comment& c) {
  c.row = clamp32(row);
  c.col = clamp32(col);
  std::string author;
  appendDirectText(child(a, "creator"), author);
  c.author = names.get(author);
  bool first = true;
  return appendParagraphs(a, c.text, first, repeatLeft);
}

// Character and entity references in an attribute value.
std::string attrValue(std::string_view v) {
  if (v.find('&') == std::string_view::npos) return std::string(v);
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '&') {
      out += v[i];
      continue;
    }
    const auto semi = v.find(';', i);
    if (semi == std::string_view::npos) {
      out += v.substr(i);
      break;
    }
    const auto ent = v.substr(i + 1, semi - i - 1);
    if (ent == "amp") out += '&';
    else if (ent == "lt") out += '<';
    else if (ent == "gt") out += '>';
    else if (ent == "quot") out += '"';
    else if (ent == "apos") out += '\'';
    else if (ent.size() > 1 && ent[0] == '#') {
      uint32_t cp = 0;
      const bool hex = ent[1] == 'x' || ent[1] == 'X';
      bool ok = ent.size() > (hex ? 2u : 1u);
      for (size_t k = hex ? 2 : 1; k < ent.size() && ok; ++k) {
        const char c = ent[k];
        const int d = hex ? hexDigitValue(c) : c >= '0' && c <= '9' ? c - '0' : -1;
        if (d < 0 || cp > 0x10FFFF) ok = false;
        else cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
      }
      if (!ok || cp == 0 || cp > 0x10FFFF || isSurrogate(cp)) cp = 0xFFFD;
      appendUtf8(out, cp);
    } else {
      out += v.substr(i, semi - i + 1);
    }
    i = semi;
  }
  return out;
}

// The value of attribute `local` (any prefix) in a start tag "<name a='1' ...>".
bool tagAttr(std::string_view tag, std::string_view local, std::string& out) {
  size_t i = 1;
  while (i < tag.size() && !isXmlSpace(tag[i]) && tag[i] != '>' && tag[i] != '/') ++i;  // element name
  while (i < tag.size()) {
    while (i < tag.size() && (isXmlSpace(tag[i]) || tag[i] == '/')) ++i;
    const size_t nameStart = i;
    while (i < tag.size() && tag[i] != '=' && !isXmlSpace(tag[i]) && tag[i] != '>') ++i;
    const std::string_view qname = tag.substr(nameStart, i - nameStart);
    while (i < tag.size() && isXmlSpace(tag[i])) ++i;
    if (i >= tag.size() || tag[i] != '=') return false;
    ++i;
    while (i < tag.size() && isXmlSpace(tag[i])) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) return false;
    const char q = tag[i++];
    const size_t valueStart = i;
    while (i < tag.size() && tag[i] != q) ++i;
    if (i >= tag.size()) return false;
    if (localName(qname) == local) {
      out = attrValue(tag.substr(valueStart, i - valueStart));
      return true;
    }
    ++i;
  }
  return false;
}

// A row's or cell's repeat count: 1 when it has none, 0 when it has one
// that is no whole number from 1 up (which places the notes after it
// nowhere).
uint64_t tagRepeat(std::string_view tag, std::string_view name) {
  // Nearly every row and cell is written once: no attribute to look for.
  if (tag.find(name) == std::string_view::npos) return 1;
  std::string v;
  uint64_t n = 1;
  if (!tagAttr(tag, name, v)) return 1;
  if (!parseUnsigned(v, n, UINT32_MAX) || n == 0) return 0;
  return n;
}

// content.xml walked as a stream of tags, so that
// the cost follows the notes, not the cells: a sheet of a million cells is
// a million short tags skipped, never a million DOM nodes. Only each
// office:annotation is handed to pugixml, whole, and read as a document of
// its own. Row/cell counting (docs/formats.md, ods): rows anywhere under the
// table (header-rows, rows, nested row-groups) count in document order,
// table-cell and covered-table-cell both advance the column, by their
// repeat counts.
class ContentScanner {
 public:
  // Appends more text; false at the end, an error when the text cannot be had.
  using Fill = std::function<Result<bool>(std::string&)>;
  ContentScanner(Fill fill, const std::string& fileName) : fill_(std::move(fill)), fileName_(fileName) {}

  Result<Workbook> run() {
    Workbook w;
    w.fileName = fileName_;
    w.format = Format::Ods;
    for (;;) {
      const auto lt = find("<", 0);
      if (!lt) return lt.error();
      if (lt.value() == npos) break;
      pos_ += lt.value();
      if (const auto two = ensure(2); !two || !two.value()) return cutOff(two);
      const char c1 = buf_[pos_ + 1];
      if (c1 == '!' || c1 == '?') {
        if (auto skipped = skipMarkup(c1); !skipped) return skipped.error();
        continue;
      }
      const auto tagEndAt = tagEnd();
      if (!tagEndAt || tagEndAt.value() == npos) return cutOff(tagEndAt);
      const size_t end = tagEndAt.value();
      const std::string_view tag(buf_.data() + pos_, end + 1);
      if (c1 == '/') {
        std::string_view name = tag.substr(2, tag.size() - 3);
        while (!name.empty() && isXmlSpace(name.back())) name.remove_suffix(1);
        endTag(localName(name));
        pos_ += end + 1;
        continue;
      }
      const auto moved = startTag(tag, end, w);
      if (!moved) return moved.error();
      if (!moved.value()) pos_ += end + 1;
    }
    if (!sawSpreadsheet_) return makeError(ErrorCode::NotAWorkbook, fileName_);
    if (!sawEnd_) return damaged();
    for (size_t i = 0; i < w.sheets.size(); ++i) {
      w.sheets[i].hidden = hiddenStyles_.count(sheetStyles_[i]) != 0;
      w.sheets[i].comments.shrink_to_fit();
    }
    return w;
  }

 private:
  static constexpr size_t npos = std::string::npos;

  // Steps over the comment, processing instruction or other markup at
  // pos_ ("<!" or "<?"). The format allows no document type declaration,
  // and the entities one declares would be left as they are written.
  Result<void> skipMarkup(char c1) {
    const auto doctype = startsHere("<!DOCTYPE");
    if (!doctype) return doctype.error();
    if (doctype.value())
      return makeError(ErrorCode::Damaged, fileName_,
                       "the part 'content.xml' has a document type declaration, which workbook files do not have",
                       "content.xml");
    const auto markup = markupEnd(c1);
    if (!markup || markup.value() == npos) return cutOff(markup);
    pos_ += markup.value() + 1;
    return {};
  }

  // The start tag `tag` at pos_, `end` its last character's offset: what
  // it opens or says. True when it was read past already (an annotation,
  // read whole), false when the caller steps over it.
  Result<bool> startTag(std::string_view tag, size_t end, Workbook& w) {
    size_t n = 1;
    while (n < tag.size() && !isXmlSpace(tag[n]) && tag[n] != '>' && tag[n] != '/') ++n;
    const std::string_view qname = tag.substr(1, n - 1);
    const std::string_view local = localName(qname);
    const bool empty = tag.size() >= 2 && tag[tag.size() - 2] == '/';
    if (cellDepth_ > 0) {
      if (local == "annotation" && innerDepth_ == 0) {
        if (auto read = annotationAt(qname, empty, end, w); !read) return read.error();
        return true;
      }
      if (!empty) ++innerDepth_;
    } else if (local == "style") {
      tagAttr(tag, "name", styleName_);
    } else if (local == "table-properties") {
      std::string display;
      if (tagAttr(tag, "display", display) && display == "false") hiddenStyles_.insert(styleName_);
    } else if (local == "spreadsheet") {
      inSpreadsheet_ = !empty;
      sawSpreadsheet_ = true;
    } else if (local == "table" && inSpreadsheet_ && !inTable_) {
      Sheet s;
      tagAttr(tag, "name", s.name);
      std::string style;
      tagAttr(tag, "style-name", style);
      sheetStyles_.push_back(style);
      w.sheets.push_back(std::move(s));
      inTable_ = !empty;
      row_ = 0;
    } else if (inTable_ && local == "table-row") {
      rowRepeat_ = tagRepeat(tag, "number-rows-repeated");
      if (rowRepeat_ == 0) return badRepeat(w, "row", "number-rows-repeated");
      col_ = 0;
      if (empty) row_ += rowRepeat_;
    } else if (inTable_ && (local == "table-cell" || local == "covered-table-cell")) {
      cellRepeat_ = tagRepeat(tag, "number-columns-repeated");
      if (cellRepeat_ == 0) return badRepeat(w, "cell", "number-columns-repeated");
      if (empty) col_ += cellRepeat_;
      else cellDepth_ = 1, innerDepth_ = 0;
    } else if (local == "document-content" && empty) {
      sawEnd_ = true;
    }
    return false;
  }

  void endTag(std::string_view local) {
    if (cellDepth_ > 0) {
      if (innerDepth_ > 0) {
        --innerDepth_;
        return;
      }
      cellDepth_ = 0;  // the cell's own end tag
      col_ += cellRepeat_;
      return;
    }
    if (local == "table-row" && inTable_) row_ += rowRepeat_;
    else if (local == "table") inTable_ = false;
    else if (local == "spreadsheet") inSpreadsheet_ = false;
    else if (local == "document-content") sawEnd_ = true;
  }

  // The annotation starting at pos_ (its start tag ends at `tagEnd`), read
  // whole with pugixml. One comment at the cell's first
  // position, however often the cell repeats.
  Result<void> annotationAt(std::string_view qname, bool empty, size_t tagEnd, Workbook& w) {
    auto& out = w.sheets.back().comments;
    if (empty) {
      Comment c;
      c.row = clamp32(row_);
      c.col = clamp32(col_);
      out.push_back(std::move(c));
      pos_ += tagEnd + 1;
      return {};
    }
    const std::string close = "</" + std::string(qname);
    size_t from = tagEnd + 1;
    size_t stop = npos;
    for (;;) {
      const auto at = find(close, from);
      if (!at || at.value() == npos) return cutOff(at);
      size_t k = at.value() + close.size();
      for (;; ++k) {
        const auto there = ensure(k + 1);
        if (!there || !there.value()) return cutOff(there);
        if (!isXmlSpace(buf_[pos_ + k])) break;
      }
      if (buf_[pos_ + k] == '>') {
        stop = k + 1;
        break;
      }
      from = at.value() + 1;
    }
    annotation_.buffer.assign(buf_, pos_, stop);
    if (auto parsed = parseXmlInPlace(annotation_, kOptions, fileName_, "content.xml"); !parsed) return parsed;
    Comment c;
    if (!annotation(rootElement(annotation_.doc), row_, col_, names_, repeatLeft_, c)) {
      const std::string where =
          "the note in cell " + cellAddress(c.row, c.col, false) + " of sheet '" + w.sheets.back().name + "'";
      return makeError(ErrorCode::TooLarge, fileName_,
                       "its notes' repeated blanks come to more than " + sizeText(kMaxRepeatedText) + " (" + where +
                           " goes past that)",
                       "content.xml");
    }
    out.push_back(std::move(c));
    pos_ += stop;
    return {};
  }

  // A repeat count that is no number: the notes after it cannot be placed.
  Error badRepeat(const Workbook& w, const char* what, const char* attribute) const {
    return makeError(ErrorCode::Damaged, fileName_,
                     "the part 'content.xml' has a " + std::string(what) + " in sheet '" + w.sheets.back().name +
                         "' whose table:" + attribute + " is not a number from 1 up",
                     "content.xml");
  }
  // The text is cut off or no XML.
  Error damaged() const {
    return makeError(ErrorCode::Damaged, fileName_, "the part 'content.xml' is cut off or not well-formed",
                     "content.xml");
  }
  // The text ended early (`r` says it is not there): damaged, or the error
  // that kept the rest of it away.
  template <class T>
  Error cutOff(const Result<T>& r) const {
    return r ? damaged() : r.error();
  }

  // Reads more text; what lies before pos_ is dropped first. Offsets below
  // are relative to pos_, so they survive the move. False once the text
  // has ended; the source's error, which ends the scan, when the rest
  // cannot be had.
  [[gnu::noinline]] Result<bool> more() {
    if (done_) return false;
    if (pos_ > 0) {
      buf_.erase(0, pos_);
      pos_ = 0;
    }
    auto got = fill_(buf_);
    if (!got) return got.error();
    if (!got.value()) done_ = true;
    return true;
  }
  // Whether `n` characters lie from pos_ on, reading more where needed.
  Result<bool> ensure(size_t n) {
    if (buf_.size() - pos_ >= n) return true;
    return ensureMore(n);
  }
  [[gnu::noinline]] Result<bool> ensureMore(size_t n) {
    while (buf_.size() - pos_ < n) {
      const auto got = more();
      if (!got || !got.value()) return got;
    }
    return true;
  }
  Result<bool> startsHere(std::string_view p) {
    const auto there = ensure(p.size());
    if (!there || !there.value()) return there;
    return std::string_view(buf_).substr(pos_, p.size()) == p;
  }
  // Offset of `p` at or after `from`, npos when the text ends first.
  Result<size_t> find(std::string_view p, size_t from) {
    if (buf_.size() - pos_ >= from + p.size()) {
      const size_t at = buf_.find(p, pos_ + from);
      if (at != npos) return at - pos_;
    }
    return findMore(p, from);
  }
  [[gnu::noinline]] Result<size_t> findMore(std::string_view p, size_t from) {
    for (;;) {
      if (buf_.size() - pos_ >= from + p.size()) {
        const size_t at = buf_.find(p, pos_ + from);
        if (at != npos) return at - pos_;
        from = buf_.size() - pos_ - p.size() + 1;
      }
      const bool wasDone = done_;
      const auto got = more();
      if (!got) return got.error();
      if (!got.value() || (wasDone && done_)) {
        if (buf_.size() - pos_ < from + p.size()) return npos;
        const size_t at = buf_.find(p, pos_ + from);
        return at == npos ? npos : at - pos_;
      }
    }
  }
  // Offset of the last character of the comment, CDATA section,
  // processing instruction or declaration at pos_ ("<!" or "<?", as
  // `c1` says), npos when the text ends first.
  Result<size_t> markupEnd(char c1) {
    const auto comment = startsHere("<!--");
    if (!comment) return comment.error();
    if (comment.value()) return find("-->", 4);
    const auto cdata = startsHere("<![CDATA[");
    if (!cdata) return cdata.error();
    if (cdata.value()) return find("]]>", 9);
    return c1 == '?' ? find("?>", 2) : tagEnd();
  }
  // Offset of the '>' that closes the tag at pos_, quotes respected.
  Result<size_t> tagEnd() {
    size_t i = 1;
    char quote = 0;
    if (const size_t end = scanTag(i, quote); end != npos) return end;
    return tagEndMore(i, quote);
  }
  [[gnu::noinline]] Result<size_t> tagEndMore(size_t i, char quote) {
    for (;;) {
      const auto got = more();
      if (!got) return got.error();
      if (!got.value() || buf_.size() - pos_ <= i) {
        const auto there = ensure(i + 1);
        if (!there) return there.error();
        if (!there.value()) return npos;
      }
      if (const size_t end = scanTag(i, quote); end != npos) return end;
    }
  }
  // The tag's '>' in the text at hand, looked for from `i` (within a value
  // in `quote`, when set); npos, with where it stopped, when it lies beyond.
  size_t scanTag(size_t& i, char& quote) const {
    const size_t n = buf_.size() - pos_;
    const size_t end = xmlTagEnd(buf_.data() + pos_, i, n, quote);
    if (end < n) return end;
    i = n;
    return npos;
  }

  Fill fill_;
  const std::string& fileName_;
  XmlDoc annotation_;  // the annotation being read
  AuthorNames names_;
  uint64_t repeatLeft_ = kMaxRepeatedText;  // blanks text:s counts may still add
  std::string buf_;
  size_t pos_ = 0;
  bool done_ = false;
  bool inSpreadsheet_ = false, sawSpreadsheet_ = false, inTable_ = false, sawEnd_ = false;
  uint64_t row_ = 0, col_ = 0, rowRepeat_ = 1, cellRepeat_ = 1;
  int cellDepth_ = 0;
  uint64_t innerDepth_ = 0;
  // The table styles that hide their sheet, each sheet's style, and the
  // style whose properties are being read.
  std::unordered_set<std::string> hiddenStyles_;
  std::vector<std::string> sheetStyles_;
  std::string styleName_;
};

// Whether META-INF/manifest.xml gives content.xml encryption data: the
// file was saved with a password. A manifest that is missing or cannot be
// read says nothing; content.xml is then read as it is.
bool contentIsEncrypted(const ZipArchive& zip, const std::string& fileName) {
  if (!zip.has("META-INF/manifest.xml")) return false;
  auto data = zip.read("META-INF/manifest.xml");
  if (!data) return false;
  const auto doc = parseXml(std::move(data.value()), kXmlBase, fileName, "META-INF/manifest.xml");
  if (!doc) return false;
  for (pugi::xml_node e = rootElement(doc.value()->doc).first_child(); e; e = e.next_sibling()) {
    if (!is(e, "file-entry")) continue;
    std::string_view path = attr(e, "full-path");
    if (path.starts_with("/")) path.remove_prefix(1);
    if (path == "content.xml" && child(e, "encryption-data")) return true;
  }
  return false;
}

// `raw` (content.xml as it is stored) as UTF-8, whatever encoding the
// part declares (docs/formats.md, Encodings): its first piece decides,
// and every piece is converted as it comes. UTF-8 pieces pass as they are.
ContentScanner::Fill inUtf8(ContentScanner::Fill raw, const std::string& fileName) {
  struct State {
    bool decided = false;
    std::unique_ptr<Utf8Converter> converter;
    std::string piece;
  };
  auto state = std::make_shared<State>();
  return [raw = std::move(raw), state, &fileName](std::string& buf) -> Result<bool> {
    State& st = *state;
    if (st.decided && !st.converter) return raw(buf);
    if (!st.decided) {
      st.decided = true;
      const size_t had = buf.size();  // nothing yet: this is the first piece
      auto got = raw(buf);
      if (!got) return got;
      const SourceEncoding enc = sourceEncoding(std::string_view(buf).substr(had));
      if (enc.iconvName.empty() && !enc.badName) return got;
      auto converter = Utf8Converter::open(enc, fileName, "content.xml");
      if (!converter) return converter.error();
      st.converter = std::move(converter.value());
      st.piece = buf.substr(had + enc.skip);
      buf.resize(had);
      if (auto done = st.converter->convert(st.piece, buf, !got.value()); !done) return done.error();
      return got;
    }
    st.piece.clear();
    auto got = raw(st.piece);
    if (!got) return got;
    if (auto done = st.converter->convert(st.piece, buf, !got.value()); !done) return done.error();
    return got;
  };
}

}  // namespace

Result<Workbook> readOds(const ZipArchive& zip, const std::string& fileName) {
  if (contentIsEncrypted(zip, fileName)) return makeError(ErrorCode::PasswordProtected, fileName, {}, "content.xml");
  auto in = zip.openStream("content.xml");
  if (!in) return in.error();
  ContentScanner scanner(inUtf8(
                             [&](std::string& buf) -> Result<bool> {
                               const auto got = in.value()->readMore(buf, 1 << 20);
                               if (!got) return got.error();
                               return got.value() > 0;
                             },
                             fileName),
                         fileName);
  return scanner.run();
}

Result<Workbook> readOdsContent(std::string data, const std::string& fileName) {
  bool given = false;
  ContentScanner scanner(inUtf8(
                             [&](std::string& buf) -> Result<bool> {
                               if (given) return false;
                               given = true;
                               buf += data;
                               return true;
                             },
                             fileName),
                         fileName);
  return scanner.run();
}

}  // namespace wb::detail
