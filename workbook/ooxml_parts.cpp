// The XML parts of the xlsx family that comments need. Parsed with
// kXmlBase | parse_ws_pcdata_single: a text run that is only blanks
// (<t xml:space="preserve"> </t>, or without xml:space: readers keep it,
// see docs/formats.md, The text of a comment) is an element's one child, so it survives, while the
// indentation between elements is not stored at all.
#include <cstring>
#include <memory>

#include "ooxml.h"
#include "xml_tokens.h"
#include "xml_util.h"

namespace wb::detail {

namespace {

constexpr unsigned kOptions = kXmlBase | pugi::parse_ws_pcdata_single;

// A parsed part, which gives its buffer back to the caller's `data`
// (emptied, its capacity kept) when it goes.
class ParsedPart {
 public:
  ParsedPart(std::unique_ptr<XmlDoc> doc, std::string& data) : doc_(std::move(doc)), data_(&data) {}
  ParsedPart(ParsedPart&& o) noexcept : doc_(std::move(o.doc_)), data_(o.data_) {}
  ParsedPart& operator=(ParsedPart&&) = delete;
  ~ParsedPart() {
    if (!doc_) return;
    doc_->doc.reset();
    *data_ = std::move(doc_->buffer);
    data_->clear();
  }
  pugi::xml_node root() const { return rootElement(doc_->doc); }
  std::string& buffer() { return doc_->buffer; }

 private:
  std::unique_ptr<XmlDoc> doc_;
  std::string* data_;
};

Result<ParsedPart> parseRoot(std::string& data, const PartSource& src, std::string_view rootName) {
  auto doc = parseXml(std::move(data), kOptions, src.fileName, src.part);
  if (!doc) return doc.error();
  ParsedPart parsed(std::move(doc.value()), data);
  const pugi::xml_node root = parsed.root();
  if (!is(root, rootName) && rootName == "workbook")
    return makeError(ErrorCode::NotAWorkbook, src.fileName);  // a docx's main part, say
  if (!is(root, rootName))
    return makeError(ErrorCode::Damaged, src.fileName,
                     "the part '" + src.part + "' does not hold <" + std::string(rootName) + ">", src.part);
  return parsed;
}

// Rich text: plain <t> and the <t> of each run <r>,
// in order; phonetic runs <rPh> and <phoneticPr> are not text.
// Calls f(node) for the text nodes of each run, then end() after each run.
template <class Node, class End>
void forEachRun(pugi::xml_node text, Node node, End end) {
  for (pugi::xml_node c = text.first_child(); c; c = c.next_sibling()) {
    pugi::xml_node t;
    if (is(c, "t")) t = c;
    else if (is(c, "r")) t = child(c, "t");
    else continue;
    for (pugi::xml_node n = t.first_child(); n; n = n.next_sibling())
      if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) node(n);
    end();
  }
}

// Each run is decoded where it was appended: an escape never spans two runs.
std::string richText(pugi::xml_node text) {
  std::string out;
  size_t runStart = 0;
  forEachRun(
      text, [&](pugi::xml_node n) { out += n.value(); },
      [&] {
        out.resize(runStart + decodeXStringInPlace(out.data() + runStart, out.size() - runStart));
        runStart = out.size();
      });
  return out;
}

// The one text that takes more than half of a big part (isBigText()),
// moved to the front of the part's buffer once every other note is read.
// Only text the parse left in the buffer itself (UTF-8 parts) can be moved so.
class BigText {
 public:
  explicit BigText(std::string& buffer) : buffer_(buffer) {}

  // Whether `text` is that text; it is then kept for take().
  bool claim(pugi::xml_node text) {
    if (taken_ || !isBigText(SIZE_MAX, buffer_.size())) return false;
    const char* const lo = buffer_.data();
    const char* const hi = lo + buffer_.size();
    bool inside = true;
    std::vector<TextPiece> pieces;
    forEachRun(
        text,
        [&](pugi::xml_node n) {
          const char* v = n.value();
          const size_t len = std::strlen(v);
          inside = inside && v >= lo && v + len <= hi;
          if (inside) pieces.push_back({static_cast<size_t>(v - lo), len, true, true, false});
        },
        [&] {
          if (!pieces.empty()) pieces.back().runEnd = true;
        });
    if (!inside || !isBigText(rawSize(pieces), buffer_.size())) return false;
    pieces_ = std::move(pieces);
    taken_ = true;
    return true;
  }

  // The claimed text; the parsed document must not be used afterwards.
  std::string take() { return moveTextToFront(buffer_, pieces_); }

 private:
  std::string& buffer_;
  std::vector<TextPiece> pieces_;
  bool taken_ = false;
};

// A note's cell (docs/formats.md, The xlsx family): blanks around it are
// dropped; a note that names no cell cannot be placed, and is never
// dropped in silence.
bool placeRef(std::string_view ref, uint32_t& row, uint32_t& col) {
  while (!ref.empty() && isXmlSpace(ref.front())) ref.remove_prefix(1);
  while (!ref.empty() && isXmlSpace(ref.back())) ref.remove_suffix(1);
  return parseCellRef(ref, row, col);
}

// The `n`th (1-based) note or entry of the part names no cell: the sheet's
// comments cannot be read.
Error unplaced(const PartSource& src, const std::string& what, size_t n) {
  return makeError(
      ErrorCode::Damaged, src.fileName,
      what + " " + std::to_string(n) + " of the part '" + src.part + "' has a cell reference that names no cell",
      src.part);
}

}  // namespace

Result<std::vector<SheetEntry>> readWorkbookXml(std::string& data, const PartSource& src) {
  auto parsed = parseRoot(data, src, "workbook");
  if (!parsed) return parsed.error();
  const pugi::xml_node root = parsed.value().root();
  std::vector<SheetEntry> out;
  for (pugi::xml_node s = child(child(root, "sheets"), "sheet"); s; s = s.next_sibling()) {
    if (!is(s, "sheet")) continue;
    SheetEntry e;
    e.name = decodeXString(attr(s, "name"));
    const std::string_view state = attr(s, "state");
    e.hidden = state == "hidden" || state == "veryHidden";
    // r:id lives in the relationships namespace, whatever its prefix
    // ("relationships:id" is seen in the wild); sheetId is a
    // different local name.
    e.relId = attr(s, "id");
    out.push_back(std::move(e));
  }
  return out;
}

Result<std::vector<Comment>> readCommentsXml(std::string& data, const PartSource& src) {
  // Both readers take UTF-8 only.
  if (auto utf8 = convertToUtf8(data, src.fileName, src.part); !utf8) {
    data.clear();
    return utf8.error();
  }
  if (auto scanned = scanCommentsXml(data)) {
    data.clear();
    return std::move(*scanned);
  }
  return readCommentsXmlTree(data, src);
}

Result<std::vector<Comment>> readCommentsXmlTree(std::string& data, const PartSource& src) {
  auto parsed = parseRoot(data, src, "comments");
  if (!parsed) return parsed.error();
  const pugi::xml_node root = parsed.value().root();
  std::vector<Comment> out;
  // Each name is held once and shared by its comments.
  BigText big(parsed.value().buffer());
  size_t bigAt = SIZE_MAX;
  std::vector<SharedText> authors;
  for (pugi::xml_node a = child(child(root, "authors"), "author"); a; a = a.next_sibling()) {
    if (!is(a, "author")) continue;
    std::string raw;
    appendDirectText(a, raw);
    authors.emplace_back(decodeXString(raw));
  }
  // The list is made its final size at once: grown one comment at a
  // time, it would be copied into fresh memory again and again.
  const pugi::xml_node first = child(child(root, "commentList"), "comment");
  size_t count = 0;
  for (pugi::xml_node c = first; c; c = c.next_sibling())
    if (is(c, "comment")) ++count;
  out.reserve(count);
  for (pugi::xml_node c = first; c; c = c.next_sibling()) {
    if (!is(c, "comment")) continue;
    Comment cm;
    if (!placeRef(attr(c, "ref"), cm.row, cm.col)) return unplaced(src, "note", out.size() + 1);
    uint64_t id = 0;
    if (parseUnsigned(attr(c, "authorId"), id, UINT32_MAX) && id < authors.size()) cm.author = authors[id];
    if (big.claim(child(c, "text"))) bigAt = out.size();
    else cm.text = richText(child(c, "text"));
    out.push_back(std::move(cm));
  }
  if (bigAt != SIZE_MAX) out[bigAt].text = big.take();
  return out;
}

Result<std::vector<ThreadedEntry>> readThreadedXml(std::string& data, const PartSource& src) {
  auto parsed = parseRoot(data, src, "ThreadedComments");
  if (!parsed) return parsed.error();
  const pugi::xml_node root = parsed.value().root();
  std::vector<ThreadedEntry> out;
  for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
    if (!is(c, "threadedComment")) continue;
    ThreadedEntry t;
    if (!placeRef(attr(c, "ref"), t.row, t.col)) return unplaced(src, "entry", out.size() + 1);
    t.id = attr(c, "id");
    t.parentId = attr(c, "parentId");
    t.personId = attr(c, "personId");
    appendDirectText(child(c, "text"), t.text);
    out.push_back(std::move(t));
  }
  return out;
}

Result<Persons> readPersonsXml(std::string& data, const PartSource& src) {
  auto parsed = parseRoot(data, src, "personList");
  if (!parsed) return parsed.error();
  Persons out;
  for (pugi::xml_node p = parsed.value().root().first_child(); p; p = p.next_sibling())
    if (is(p, "person")) out.emplace(std::string(attr(p, "id")), SharedText(std::string(attr(p, "displayName"))));
  return out;
}

}  // namespace wb::detail
