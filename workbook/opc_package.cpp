/*
 * Reads the package layer of a zipped workbook: where a part's relationships part lives, what its
 * Relationship entries say, which part names their targets resolve to, and what content type a
 * part has. readRelationships finds the .rels part with relsPartFor and turns each internal Target
 * into a root-relative part name with resolveTarget. findRel and findRelOfType then search that
 * list by Id or by the last segment of the type. contentTypeOf parses [Content_Types].xml again on
 * every call.
 */
#include "opc_package.h"

#include <algorithm>

#include "text.h"
#include "xml_util.h"

namespace wb::detail {

// Inserts "_rels/" before the last segment: "xl/workbook.xml" becomes
// "xl/_rels/workbook.xml.rels", and "" becomes "_rels/.rels".
std::string relsPartFor(std::string_view part) {
  const auto slash = part.rfind('/');
  if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
  return std::string(part.substr(0, slash + 1)) + "_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}

namespace {

std::string percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // An escape is decoded only when two characters follow the '%' and both are hex digits; "%G1"
    // or a trailing "%4" is copied as written.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int h = hexDigitValue(s[i + 1]), l = hexDigitValue(s[i + 2]);
      if (h >= 0 && l >= 0) {
        // For example "%20" gives 2*16+0 = 32, a space.
        out += static_cast<char>(h * 16 + l);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace

std::string resolveTarget(std::string_view sourcePart, std::string_view target) {
  // Most targets have no escape, backslash or fragment: they are read as
  // they are, without a decoded copy.
  std::string decoded;
  std::string_view t = target;
  if (target.find_first_of("%\\#") != std::string_view::npos) {
    decoded = percentDecode(target);
    for (char& c : decoded)
      if (c == '\\') c = '/';
    // A fragment or query is not part of the part name.
    if (const auto hash = decoded.find('#'); hash != std::string::npos) decoded.resize(hash);
    t = decoded;
  }
  // The segments are joined in `out` as they come: ".." takes back the
  // last one. Every part of a workbook resolves a few targets, so no list
  // of segments is built.
  std::string out;
  out.reserve(sourcePart.size() + t.size());
  const auto add = [&](std::string_view seg) {
    if (!out.empty()) out += '/';
    out += seg;
  };
  // Only a relative target starts from the source part's folder; an absolute one starts from an
  // empty root.
  if (t.empty() || t[0] != '/') {
    // The source part's folder, its segments as they are.
    const auto slash = sourcePart.rfind('/');
    const std::string_view dir = slash == std::string_view::npos ? std::string_view() : sourcePart.substr(0, slash);
    for (size_t start = 0; start < dir.size();) {
      const auto end = std::min(dir.find('/', start), dir.size());
      if (end > start) add(dir.substr(start, end - start));
      start = end + 1;
    }
  }
  // The bound is <= so that the segment after the last '/' is visited; empty segments from "//" or
  // a trailing '/' are dropped. For example source "xl/workbook.xml" with target
  // "../docProps/app.xml" gives "xl", then "" at "..", then "docProps/app.xml".
  for (size_t start = 0; start <= t.size();) {
    const auto end = std::min(t.find('/', start), t.size());
    const std::string_view seg = t.substr(start, end - start);
    // At the root, out is emptied and stays empty, so extra ".." steps never climb above the
    // package.
    if (seg == "..") {
      const auto last = out.rfind('/');
      out.resize(last == std::string::npos ? 0 : last);
    } else if (!seg.empty() && seg != ".") {
      add(seg);
    }
    start = end + 1;
  }
  return out;
}

bool typeIs(std::string_view type, std::string_view last) {
  // There must be room for at least the '/' before `last`, so a type equal to `last` alone does
  // not match.
  if (type.size() < last.size() + 1) return false;
  if (type[type.size() - last.size() - 1] != '/') return false;
  // Relationship types are URIs and compare exactly, but writers have been
  // seen to vary the case of the last segment; compare it case-blind.
  return equalsIgnoringAsciiCase(type.substr(type.size() - last.size()), last);
}

Result<std::vector<Relationship>> readRelationships(const ZipArchive& zip, std::string_view part) {
  std::vector<Relationship> out;
  const std::string relsPart = relsPartFor(part);
  if (!zip.has(relsPart)) return out;
  auto text = zip.read(relsPart);
  if (!text) return text.error();
  const auto doc = parseXml(std::move(text.value()), kXmlBase, zip.fileName(), relsPart);
  if (!doc) return doc.error();
  const pugi::xml_node root = rootElement(doc.value()->doc);
  // Only a Relationships root is accepted; other children of it are skipped below.
  if (!is(root, "Relationships"))
    return makeError(ErrorCode::Damaged, zip.fileName(), "the part '" + relsPart + "' is not a relationships part",
                     relsPart);
  for (pugi::xml_node r = root.first_child(); r; r = r.next_sibling()) {
    if (!is(r, "Relationship")) continue;
    Relationship rel;
    rel.id = attr(r, "Id");
    rel.type = attr(r, "Type");
    const std::string_view mode = attr(r, "TargetMode");
    rel.external = mode == "External";
    // External targets are kept verbatim since they are not part names; internal ones are resolved
    // against `part`.
    rel.target = rel.external ? std::string(attr(r, "Target")) : resolveTarget(part, attr(r, "Target"));
    out.push_back(std::move(rel));
  }
  return out;
}

// Returns the first entry with that Id, a pointer into `rels` that stays valid only while the
// vector is unchanged.
const Relationship* findRel(const std::vector<Relationship>& rels, std::string_view id) {
  for (const auto& r : rels)
    if (r.id == id) return &r;
  return nullptr;
}

const Relationship* findRelOfType(const std::vector<Relationship>& rels, std::string_view last) {
  // External relationships are skipped because their targets were never resolved to part names.
  for (const auto& r : rels)
    if (!r.external && typeIs(r.type, last)) return &r;
  return nullptr;
}

std::string contentTypeOf(const ZipArchive& zip, std::string_view part) {
  // A missing, unreadable or unparsable content types part gives the same empty result as an
  // unknown part.
  if (!zip.has("[Content_Types].xml")) return {};
  auto text = zip.read("[Content_Types].xml");
  if (!text) return {};
  const auto parsed = parseXml(std::move(text.value()), kXmlBase, zip.fileName(), "[Content_Types].xml");
  if (!parsed) return {};
  const XmlDoc* doc = parsed.value().get();
  const std::string want = ZipArchive::normalise(part);
  const auto dot = want.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : want.substr(dot + 1);
  std::string byDefault;
  // A matching Override returns at once wherever it appears. Only the first matching Default is
  // kept, so an Override wins even when the Default comes earlier.
  for (pugi::xml_node n = rootElement(doc->doc).first_child(); n; n = n.next_sibling()) {
    if (is(n, "Override")) {
      if (ZipArchive::normalise(resolveTarget("", attr(n, "PartName"))) == want)
        return std::string(attr(n, "ContentType"));
    } else if (is(n, "Default") && byDefault.empty()) {
      if (ZipArchive::normalise(attr(n, "Extension")) == ext) byDefault = attr(n, "ContentType");
    }
  }
  return byDefault;
}

}  // namespace wb::detail
