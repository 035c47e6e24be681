// The xlsx family and xlsb: one package walk (ooxml_reader.cpp) over the
// part readers for the XML parts (ooxml_parts.cpp) and the binary parts of
// xlsb (xlsb_parts.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "workbook.h"
#include "zip_archive.h"

namespace wb::detail {

struct SheetEntry {
  std::string name;
  std::string relId;
  bool hidden = false;
};

// person.xml: person id -> display name.
using Persons = std::unordered_map<std::string, SharedText>;

struct ThreadedEntry {
  uint32_t row = 0, col = 0;
  std::string id, parentId, personId, text;
};

// Each reader takes the part's bytes and the names used in messages. The
// XML readers parse `data` in place and hand the buffer back emptied, its
// capacity kept, so one buffer serves every part of a workbook (100,000
// notes in 20 parts then cost one part's buffer, not twenty freed ones).
struct PartSource {
  const std::string& fileName;
  const std::string& part;
};

// workbook.xml: <sheets><sheet name state r:id/> in document order
// (docs/formats.md, The xlsx family).
Result<std::vector<SheetEntry>> readWorkbookXml(std::string& data, const PartSource& src);
// commentsN.xml: the commentList in file order. Read in one pass when
// scanCommentsXml takes the part, else through the parsed tree.
Result<std::vector<Comment>> readCommentsXml(std::string& data, const PartSource& src);
// The one-pass reader: what the tree reader gives, or nullopt, with `data`
// untouched, for a part it leaves to the tree reader (comments_scan.cpp).
std::optional<std::vector<Comment>> scanCommentsXml(std::string& data);
Result<std::vector<Comment>> readCommentsXmlTree(std::string& data, const PartSource& src);
// threadedCommentN.xml: entries in file order (docs/formats.md, Threaded
// comments).
Result<std::vector<ThreadedEntry>> readThreadedXml(std::string& data, const PartSource& src);
// person.xml: id -> displayName.
Result<Persons> readPersonsXml(std::string& data, const PartSource& src);

// workbook.bin: its sheet records (docs/formats.md, xlsb).
Result<std::vector<SheetEntry>> readWorkbookBin(std::string_view data, const PartSource& src);
// commentsN.bin.
Result<std::vector<Comment>> readCommentsBin(std::string_view data, const PartSource& src);

// options.sheetThreads read the sheets' comments parts at once.
Result<Workbook> readOoxml(const ZipArchive& zip, const std::string& fileName, const ReadOptions& options = {});

}  // namespace wb::detail
