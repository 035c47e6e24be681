// Package plumbing shared by xlsx and xlsb (docs/formats.md, The xlsx
// family): relationship parts, target resolution, content types.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "workbook.h"
#include "zip_archive.h"

namespace wb::detail {

struct Relationship {
  std::string id;
  std::string type;
  std::string target;  // resolved part name, no leading '/', case as written
  bool external = false;
};

// The relationships part of `part` ("" for the package itself):
// "dir/name" -> "dir/_rels/name.rels".
std::string relsPartFor(std::string_view part);

// Relationships of `part`. A missing .rels part gives an empty list (a part
// without relationships); a broken one gives Damaged.
Result<std::vector<Relationship>> readRelationships(const ZipArchive& zip, std::string_view part);

// Resolves a relationship Target against the folder of its source part:
// "/x" is from the package root, otherwise relative with "." and ".."
// steps; '\' is taken as '/' and %XX escapes are decoded (a part name is a
// URI).
std::string resolveTarget(std::string_view sourcePart, std::string_view target);

// True when the relationship type ends in "/<last>" (covers the
// transitional, strict and Microsoft URIs of the same kind).
bool typeIs(std::string_view type, std::string_view last);

const Relationship* findRel(const std::vector<Relationship>& rels, std::string_view id);
const Relationship* findRelOfType(const std::vector<Relationship>& rels, std::string_view last);

// The content type of `part` from [Content_Types].xml (Override, then
// Default by extension); empty when unknown.
std::string contentTypeOf(const ZipArchive& zip, std::string_view part);

}  // namespace wb::detail
