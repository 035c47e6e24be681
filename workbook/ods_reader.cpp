// OpenDocument spreadsheet (ODF 1.2 Part 1; FORMATS.md 3): the
// office:annotation elements of content.xml, placed by counting rows and
// cells with their repeat counts.
//
// content.xml is parsed with kXmlBase | parse_ws_pcdata: ODF white space
// rules (§6.1.2) make a blank between two spans a real space, so every
// whitespace-only text node must survive; the collapsing is done here.
#include <memory>
#include <unordered_set>

#include "ods.h"
#include "xml_util.h"

namespace wb::detail {

namespace {

constexpr unsigned kOptions = kXmlBase | pugi::parse_ws_pcdata;
constexpr uint64_t kMaxSpaces = 1u << 16;  // text:s c="huge" in damaged files

uint64_t repeatCount(pugi::xml_node n, std::string_view name) {
  uint64_t v = 1;
  if (!parseUnsigned(attr(n, name), v, UINT32_MAX) || v == 0) return 1;
  return v;
}

uint32_t clamp32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One paragraph's text: white space runs in character data become one
// blank, leading and trailing ones go; text:s, text:tab and
// text:line-break are the intended blanks, tabs and line breaks.
class Paragraph {
 public:
  void walk(pugi::xml_node n) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
      if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
        chars(c.value());
      } else if (c.type() == pugi::node_element) {
        const auto name = localName(c);
        if (name == "s") {
          uint64_t k = 1;
          if (!parseUnsigned(attr(c, "c"), k, kMaxSpaces)) k = 1;
          literal(std::string(k, ' '));
        } else if (name == "tab") {
          literal("\t");
        } else if (name == "line-break") {
          literal("\n");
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
    for (; *s; ++s) {
      if (isSpace(*s)) {
        if (!out_.empty() && !lastWasSpace_) {
          out_ += ' ';
          lastWasSpace_ = true;
          trailingSpace_ = true;
        }
      } else {
        out_ += *s;
        lastWasSpace_ = false;
        trailingSpace_ = false;
      }
    }
  }
  void literal(const std::string& s) {
    out_ += s;
    lastWasSpace_ = s == "\n" || s.back() == ' ' || s == "\t";
    trailingSpace_ = false;
  }
  std::string out_;
  bool lastWasSpace_ = false;
  bool trailingSpace_ = false;
};

void appendParagraphs(pugi::xml_node n, std::string& text, bool& first) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (is(c, "p") || is(c, "h")) {
      Paragraph p;
      p.walk(c);
      if (!first) text += '\n';
      text += p.finish();
      first = false;
    } else if (is(c, "list") || is(c, "list-item") || is(c, "list-header")) {
      appendParagraphs(c, text, first);
    }
  }
}

Comment annotation(pugi::xml_node a, uint64_t row, uint64_t col) {
  Comment c;
  c.row = clamp32(row);
  c.col = clamp32(col);
  appendDirectText(child(a, "creator"), c.author);
  bool first = true;
  appendParagraphs(a, c.text, first);
  return c;
}

class TableWalk {
 public:
  explicit TableWalk(std::vector<Comment>& out) : out_(out) {}

  // Rows sit under the table or inside header-rows, rows and (nested)
  // row-group elements; all count in document order.
  void rows(pugi::xml_node parent) {
    for (pugi::xml_node n = parent.first_child(); n; n = n.next_sibling()) {
      if (n.type() != pugi::node_element) continue;
      const auto name = localName(n);
      if (name == "table-row") {
        row(n);
      } else if (name == "table-header-rows" || name == "table-rows" || name == "table-row-group") {
        rows(n);
      }
    }
  }

 private:
  void row(pugi::xml_node r) {
    uint64_t col = 0;
    for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      const auto name = localName(c);
      if (name != "table-cell" && name != "covered-table-cell") continue;
      // Decision 6: a repeated cell with a note gives one comment, at its
      // first position. Covered cells (merged away) count like cells and
      // may carry notes too.
      for (pugi::xml_node a = c.first_child(); a; a = a.next_sibling())
        if (is(a, "annotation")) out_.push_back(annotation(a, row_, col));
      col += repeatCount(c, "number-columns-repeated");
    }
    row_ += repeatCount(r, "number-rows-repeated");
  }

  std::vector<Comment>& out_;
  uint64_t row_ = 0;
};

}  // namespace

Result<Workbook> readOds(const ZipArchive& zip, const std::string& fileName) {
  std::string data;
  if (auto e = zip.read("content.xml", data)) return *e;
  return readOdsContent(std::move(data), fileName);
}

Result<Workbook> readOdsContent(std::string data, const std::string& fileName) {
  const std::string part = "content.xml";
  std::unique_ptr<XmlDoc> doc;
  if (auto e = parseXml(std::move(data), kOptions, fileName, part, doc)) return *e;
  const pugi::xml_node root = rootElement(doc->doc);
  const pugi::xml_node spreadsheet = child(child(root, "body"), "spreadsheet");
  if (!is(root, "document-content") || !spreadsheet) return makeError(ErrorCode::NotAWorkbook, fileName);

  // A hidden table has an automatic style whose table-properties say
  // table:display="false" (very hidden sheets from Excel become the same).
  std::unordered_set<std::string> hiddenStyles;
  for (pugi::xml_node s = child(root, "automatic-styles").first_child(); s; s = s.next_sibling()) {
    if (!is(s, "style")) continue;
    if (attr(child(s, "table-properties"), "display") == "false") hiddenStyles.emplace(attr(s, "name"));
  }

  Workbook w;
  w.fileName = fileName;
  w.format = Format::Ods;
  for (pugi::xml_node t = spreadsheet.first_child(); t; t = t.next_sibling()) {
    if (!is(t, "table")) continue;
    Sheet s;
    s.name = attr(t, "name");
    s.hidden = hiddenStyles.count(std::string(attr(t, "style-name"))) != 0;
    TableWalk(s.comments).rows(t);
    s.comments.shrink_to_fit();
    w.sheets.push_back(std::move(s));
  }
  return w;
}

}  // namespace wb::detail
