// The package walk shared by the xlsx family and xlsb:
// package relationships -> workbook part -> sheets in document
// order -> each sheet's relationships -> its comments part and threaded
// comments parts. Sheet XML is never opened: the comments part is found
// through the sheet's .rels.
#include <algorithm>

#include "ooxml.h"
#include "opc_package.h"
#include "readers.h"
#include "text.h"
#include "xml_util.h"

namespace wb::detail {

namespace {

// One comment per thread (docs/formats.md, Threaded comments), its entries
// written as "display name: text" joined by LF, in place of the legacy
// placeholder (author "tc={thread id}"); placeholders without a thread
// stay the plain notes they are.
// The names written before the entries come out of `namesLeft` (see
// kMaxRepeatedText); the entry that goes past it is put in `over` and the
// merge stops.
std::vector<Comment> mergeThreads(std::vector<Comment> legacy, const std::vector<ThreadedEntry>& entries,
                                  const Persons& persons, uint64_t& namesLeft, const ThreadedEntry*& over) {
  struct Thread {
    Comment comment;
    std::string id;
    bool emitted = false;
  };
  std::vector<Thread> threads;
  std::unordered_map<std::string, size_t> byId;
  for (const auto& e : entries) {
    const auto person = persons.find(e.personId);
    const SharedText name = person == persons.end() ? SharedText() : person->second;
    if (!name.empty()) {
      const uint64_t cost = name.size() + 2;
      if (cost > namesLeft) {
        over = &e;
        return {};
      }
      namesLeft -= cost;
    }
    // An entry whose person is unknown is written as its text alone.
    const std::string line = name.empty() ? e.text : name.str() + ": " + e.text;
    const auto parent = e.parentId.empty() ? byId.end() : byId.find(asciiLower(e.parentId));
    if (parent != byId.end()) {
      auto& t = threads[parent->second].comment.text;
      t += '\n';
      t += line;
      continue;
    }
    Thread t;
    t.comment.row = e.row;
    t.comment.col = e.col;
    t.comment.author = name;
    t.comment.text = line;
    t.id = asciiLower(e.id);
    byId.emplace(t.id, threads.size());
    threads.push_back(std::move(t));
  }
  if (threads.empty()) return legacy;
  // A placeholder whose thread id is unknown goes with the thread of its
  // cell: the first thread of each cell, found in one look-up.
  std::unordered_map<uint64_t, size_t> byCell;
  for (size_t i = threads.size(); i-- > 0;)
    byCell[(uint64_t{threads[i].comment.row} << 32) | threads[i].comment.col] = i;
  std::vector<Comment> out;
  out.reserve(legacy.size() + threads.size());
  for (auto& c : legacy) {
    Thread* match = nullptr;
    if (c.author.str().starts_with("tc=")) {
      const auto it = byId.find(asciiLower(std::string_view(c.author.str()).substr(3)));
      if (it != byId.end()) match = &threads[it->second];
      if (!match) {
        const auto cell = byCell.find((uint64_t{c.row} << 32) | c.col);
        if (cell != byCell.end()) match = &threads[cell->second];
      }
    }
    if (!match) {
      out.push_back(std::move(c));
      continue;
    }
    if (!match->emitted) out.push_back(match->comment);
    match->emitted = true;
  }
  for (auto& t : threads)
    if (!t.emitted) out.push_back(std::move(t.comment));
  return out;
}

// A sheet's relationship to its comments or threaded comments part: the
// parts its notes are read from.
bool namesComments(const Relationship& r) {
  return !r.external && (typeIs(r.type, "comments") || typeIs(r.type, "threadedComment"));
}

bool looksLikeXmlPart(std::string_view data) {
  size_t i = 0;
  if (data.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  else if (data.substr(0, 2) == "\xFF\xFE" || data.substr(0, 2) == "\xFE\xFF") return true;
  // UTF-16BE without a mark starts with NUL, "<" (UTF-16LE with "<" itself).
  else if (data.substr(0, 2) == std::string_view("\0<", 2)) return true;
  while (i < data.size() && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) ++i;
  return i < data.size() && data[i] == '<';
}

class OoxmlWalk {
 public:
  OoxmlWalk(const ZipArchive& zip, const std::string& fileName) : zip_(zip), fileName_(fileName) {}

  Result<Workbook> run() {
    std::string mainPart;
    if (auto e = findMainPart(mainPart)) return *e;
    bool binary = false;
    if (auto e = classify(mainPart, binary)) return *e;
    std::string data;
    if (auto e = zip_.read(mainPart, data)) return *e;
    std::vector<SheetEntry> entries;
    const PartSource src{fileName_, mainPart};
    if (auto e = binary ? readWorkbookBin(data, src, entries) : readWorkbookXml(data, src, entries))
      return *e;
    std::vector<Relationship> rels;
    if (auto e = readRelationships(zip_, mainPart, rels)) return *e;
    wbRels_ = &rels;

    Workbook w;
    w.fileName = fileName_;
    w.format = binary ? Format::Xlsb : Format::Xlsx;
    // Every sheet's part and its comments parts are found before any
    // comments part is read, so that a part named twice is refused before
    // anything is unpacked: real workbooks never share a part between two
    // sheets or two relationships, while a crafted one that names one huge
    // part from every sheet would cost its size again for each.
    std::vector<Planned> plan;
    std::unordered_map<std::string, std::string> sheetOfPart;  // normalised part -> sheet name
    for (const auto& entry : entries) {
      Planned p;
      p.sheet.name = entry.name;
      p.sheet.hidden = entry.hidden;
      if (entry.relId.empty()) {
        // A sheet entry that names no part (old VBA module sheets are
        // written so) is a sheet without comments.
        plan.push_back(std::move(p));
        continue;
      }
      const Relationship* rel = findRel(rels, entry.relId);
      if (!rel || rel->external)
        return makeError(ErrorCode::MissingPart, fileName_, "the part of sheet '" + entry.name + "' is not named",
                         mainPart);
      if (typeIs(rel->type, "worksheet")) p.sheet.kind = SheetKind::Worksheet;
      else if (typeIs(rel->type, "xlMacrosheet") || typeIs(rel->type, "xlIntlMacrosheet")) p.sheet.kind = SheetKind::MacroSheet;
      else continue;  // chart and dialog sheets are not listed (they hold no cell notes)
      const std::string part = ZipArchive::normalise(rel->target);
      if (!zip_.has(rel->target))
        return makeError(ErrorCode::MissingPart, fileName_,
                         "the part '" + part + "' of sheet '" + entry.name + "' is missing", rel->target);
      if (auto e = claim(sheetOfPart, part, entry.name)) return *e;
      // The sheet's relationships lead to its comments alone: when they
      // cannot be read, that sheet fails and the others are read.
      if (auto e = readRelationships(zip_, rel->target, p.rels)) {
        if (!failsSheetAlone(*e)) return *e;
        p.sheet.error = sheetError(*e, fileName_, entry.name);
        p.rels.clear();
      }
      for (const auto& r : p.rels)
        if (namesComments(r))
          if (auto e = claim(sheetOfPart, ZipArchive::normalise(r.target), entry.name)) return *e;
      plan.push_back(std::move(p));
    }
    for (auto& p : plan) {
      if (auto e = readSheetComments(p.rels, p.sheet.name, p.sheet.comments)) {
        if (!failsSheetAlone(*e)) return *e;
        p.sheet.error = sheetError(*e, fileName_, p.sheet.name);
        p.sheet.comments.clear();
      }
      // The list grew by doubling; a workbook of 100,000 notes would keep
      // megabytes of spare slots otherwise.
      p.sheet.comments.shrink_to_fit();
      w.sheets.push_back(std::move(p.sheet));
    }
    return w;
  }

 private:
  struct Planned {
    Sheet sheet;
    std::vector<Relationship> rels;  // the sheet part's relationships
  };

  // Notes that sheet `sheet` reads `part`; Damaged when a sheet (the same
  // one or another) already does.
  std::optional<Error> claim(std::unordered_map<std::string, std::string>& owners, const std::string& part,
                             const std::string& sheet) {
    const auto [it, fresh] = owners.emplace(part, sheet);
    if (fresh) return std::nullopt;
    const std::string who = it->second == sheet ? "sheet '" + sheet + "' names it twice"
                                                : "sheets '" + it->second + "' and '" + sheet + "' both name it";
    return makeError(ErrorCode::Damaged, fileName_, "the part '" + part + "' is used more than once (" + who + ")",
                     part);
  }

  std::optional<Error> findMainPart(std::string& mainPart) {
    if (!zip_.has("_rels/.rels")) {
      // No package relationships: take the usual name if it is there.
      for (const char* guess : {"xl/workbook.xml", "xl/workbook.bin"})
        if (zip_.has(guess)) {
          mainPart = guess;
          return std::nullopt;
        }
      return makeError(ErrorCode::NotAWorkbook, fileName_);
    }
    std::vector<Relationship> rels;
    if (auto e = readRelationships(zip_, "", rels)) return e;
    const Relationship* main = findRelOfType(rels, "officeDocument");
    if (!main) return makeError(ErrorCode::NotAWorkbook, fileName_);
    mainPart = main->target;
    return std::nullopt;
  }

  // A docx or pptx is a zip of the same kind: only a spreadsheet main part
  // (by its content type) makes a workbook.
  std::optional<Error> classify(const std::string& mainPart, bool& binary) {
    const std::string ct = asciiLower(contentTypeOf(zip_, mainPart));
    const std::string name = asciiLower(mainPart);
    const bool generic = ct.empty() || ct == "application/xml" || ct == "text/xml" ||
                         ct == "application/octet-stream" || ct == "application/vnd.ms-office.binary";
    if (!generic) {
      if (ct.find("spreadsheetml") == std::string::npos && ct.find("ms-excel") == std::string::npos)
        return makeError(ErrorCode::NotAWorkbook, fileName_);
      binary = ct.find("binary") != std::string::npos;
    } else {
      // No specific content type for the main part: its name decides, and
      // an XML main part must then have a <workbook> root.
      binary = name.size() > 4 && name.compare(name.size() - 4, 4, ".bin") == 0;
    }
    if (!zip_.has(mainPart))
      return makeError(ErrorCode::MissingPart, fileName_, "the part '" + name + "' is missing", mainPart);
    return std::nullopt;
  }

  std::optional<Error> readSheetComments(const std::vector<Relationship>& rels, const std::string& sheet,
                                         std::vector<Comment>& out) {
    std::vector<Comment> legacy;
    std::vector<ThreadedEntry> threaded;
    for (const auto& r : rels) {
      if (!namesComments(r)) continue;
      const bool comments = typeIs(r.type, "comments");
      if (auto e = zip_.read(r.target, data_)) return e;
      const std::string part = ZipArchive::normalise(r.target);
      const PartSource src{fileName_, part};
      if (comments) {
        if (auto e = looksLikeXmlPart(data_) ? readCommentsXml(data_, src, legacy)
                                            : readCommentsBin(data_, src, legacy))
          return e;
      } else if (auto e = readThreadedXml(data_, src, threaded)) {
        return e;
      }
    }
    if (!threaded.empty()) {
      if (auto e = loadPersons()) return e;
      const ThreadedEntry* over = nullptr;
      out = mergeThreads(std::move(legacy), threaded, persons_, namesLeft_, over);
      if (over)
        return makeError(ErrorCode::TooLarge, fileName_,
                         "its threaded comments repeat their authors' names to more than " +
                             sizeText(kMaxRepeatedText) + " in all (the comment in cell " +
                             cellAddress(over->row, over->col, false) + " of sheet '" + sheet + "' goes past that)");
    } else {
      out = std::move(legacy);
    }
    return std::nullopt;
  }

  // The persons part serves every sheet's threads: read once, and when it
  // cannot be read, each sheet with threads fails with the same error.
  std::optional<Error> loadPersons() {
    if (personsLoaded_) return personsError_;
    personsLoaded_ = true;
    for (const auto& r : *wbRels_) {
      if (r.external || !typeIs(r.type, "person") || !zip_.has(r.target)) continue;
      std::string data;
      if (auto e = zip_.read(r.target, data)) return personsError_ = e;
      const std::string part = ZipArchive::normalise(r.target);
      if (auto e = readPersonsXml(data, PartSource{fileName_, part}, persons_)) return personsError_ = e;
    }
    return std::nullopt;
  }

  const ZipArchive& zip_;
  const std::string& fileName_;
  const std::vector<Relationship>* wbRels_ = nullptr;
  bool personsLoaded_ = false;
  std::optional<Error> personsError_;
  std::string data_;  // one buffer for every comments part of the workbook
  Persons persons_;
  uint64_t namesLeft_ = kMaxRepeatedText;  // what the names before thread entries may still add
};

}  // namespace

Result<Workbook> readOoxml(const ZipArchive& zip, const std::string& fileName) {
  return OoxmlWalk(zip, fileName).run();
}

}  // namespace wb::detail
