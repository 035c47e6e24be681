// The package walk shared by the xlsx family and xlsb:
// package relationships -> workbook part -> sheets in document
// order -> each sheet's relationships -> its comments part and threaded
// comments parts. Sheet XML is never opened: the comments part is found
// through the sheet's .rels.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>

#include "ooxml.h"
#include "opc_package.h"
#include "readers.h"
#include "text.h"
#include "worker_threads.h"
#include "xml_util.h"

namespace wb::detail {

namespace {

// One comment per thread (docs/formats.md, Threaded comments), its entries
// written as "display name: text" joined by LF, in place of the legacy
// placeholder (author "tc={thread id}"); placeholders without a thread
// stay the plain notes they are.
// The names written before the entries come out of `namesLeft` (see
// kMaxRepeatedText); an entry that goes past it makes the file TooLarge,
// naming that entry's cell in sheet `sheet`.
Result<std::vector<Comment>> mergeThreads(std::vector<Comment> legacy, const std::vector<ThreadedEntry>& entries,
                                          const Persons& persons, uint64_t& namesLeft, const std::string& fileName,
                                          const std::string& sheet) {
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
      if (cost > namesLeft)
        return makeError(ErrorCode::TooLarge, fileName,
                         "its threaded comments repeat their authors' names to more than " +
                             sizeText(kMaxRepeatedText) + " in all (the comment in cell " +
                             cellAddress(e.row, e.col, false) + " of sheet '" + sheet + "' goes past that)");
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

class OoxmlWalk {
 public:
  OoxmlWalk(const ZipArchive& zip, const std::string& fileName) : zip_(zip), fileName_(fileName) {}

  Result<Workbook> run(const ReadOptions& options) {
    const auto found = findMainPart();
    if (!found) return found.error();
    const std::string& mainPart = found.value();
    const auto binary = isBinary(mainPart);
    if (!binary) return binary.error();
    auto data = zip_.read(mainPart);
    if (!data) return data.error();
    const PartSource src{fileName_, mainPart};
    const auto listed = binary.value() ? readWorkbookBin(data.value(), src) : readWorkbookXml(data.value(), src);
    if (!listed) return listed.error();
    const std::vector<SheetEntry>& entries = listed.value();
    const auto wbRels = readRelationships(zip_, mainPart);
    if (!wbRels) return wbRels.error();
    const std::vector<Relationship>& rels = wbRels.value();
    wbRels_ = &rels;

    Workbook w;
    w.fileName = fileName_;
    w.format = binary.value() ? Format::Xlsb : Format::Xlsx;
    auto planned = planSheets(entries, rels, mainPart);
    if (!planned) return planned.error();
    std::vector<Planned>& plan = planned.value();
    if (auto read = readSheets(plan, options); !read) return read.error();
    for (auto& p : plan) w.sheets.push_back(std::move(p.sheet));
    return w;
  }

 private:
  struct Planned {
    Sheet sheet;
    std::vector<Relationship> rels;  // the sheet part's relationships
  };

  // Every sheet's part and its comments parts, in the sheets' order.
  Result<std::vector<Planned>> planSheets(const std::vector<SheetEntry>& entries, const std::vector<Relationship>& rels,
                                          const std::string& mainPart) {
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
      else if (typeIs(rel->type, "xlMacrosheet") || typeIs(rel->type, "xlIntlMacrosheet"))
        p.sheet.kind = SheetKind::MacroSheet;
      else continue;  // chart and dialog sheets are not listed (they hold no cell notes)
      const std::string part = ZipArchive::normalise(rel->target);
      if (!zip_.has(rel->target))
        return makeError(ErrorCode::MissingPart, fileName_,
                         "the part '" + part + "' of sheet '" + entry.name + "' is missing", rel->target);
      if (auto claimed = claim(sheetOfPart, part, entry.name); !claimed) return claimed.error();
      // The sheet's relationships lead to its comments alone: when they
      // cannot be read, that sheet fails and the others are read.
      if (auto sheetRels = readRelationships(zip_, rel->target)) {
        p.rels = std::move(sheetRels.value());
      } else {
        if (!failsSheetAlone(sheetRels.error())) return sheetRels.error();
        p.sheet.error = sheetError(sheetRels.error(), fileName_, entry.name);
      }
      for (const auto& r : p.rels)
        if (namesComments(r))
          if (auto claimed = claim(sheetOfPart, ZipArchive::normalise(r.target), entry.name); !claimed)
            return claimed.error();
      plan.push_back(std::move(p));
    }
    return plan;
  }

  // Every planned sheet's comments, each sheet handed over once they are
  // final; the error that ends the read, if one does.
  Result<void> readSheets(std::vector<Planned>& plan, const ReadOptions& options) {
    const unsigned threads = std::max(1u, options.sheetThreads);
    // Sheets a read at once handed over before it gave up.
    std::vector<char> handed;
    if (threads > 1) {
      const uint64_t mark = zip_.unpacked();
      if (readAtOnce(plan, threads, options, handed)) return {};
      // Read again from the state before the try.
      zip_.rewindUnpacked(mark);
      threads_ = {};
    }
    for (size_t i = 0; i < plan.size(); ++i) {
      Sheet& sheet = plan[i].sheet;
      auto comments = readSheetComments(plan[i].rels, sheet.name);
      if (comments && i < handed.size() && handed[i]) {
        // Read again only for what it costs the sheets after it: its
        // comments are what was handed over (the same parts, unpacked
        // within a budget no tighter than the read at once had), and the
        // program may have taken them away already.
      } else if (comments) {
        sheet.comments = std::move(comments.value());
        handOver(options, i, sheet);
      } else {
        if (!failsSheetAlone(comments.error())) return comments.error();
        sheet.comments.clear();
        sheet.error = sheetError(comments.error(), fileName_, sheet.name);
        handOver(options, i, sheet);
      }
    }
    return {};
  }

  // Notes that sheet `sheet` reads `part`; Damaged when a sheet (the same
  // one or another) already does.
  Result<void> claim(std::unordered_map<std::string, std::string>& owners, const std::string& part,
                     const std::string& sheet) {
    const auto [it, fresh] = owners.emplace(part, sheet);
    if (fresh) return {};
    const std::string who = it->second == sheet ? "sheet '" + sheet + "' names it twice"
                                                : "sheets '" + it->second + "' and '" + sheet + "' both name it";
    return makeError(ErrorCode::Damaged, fileName_, "the part '" + part + "' is used more than once (" + who + ")",
                     part);
  }

  Result<std::string> findMainPart() {
    if (!zip_.has("_rels/.rels")) {
      // No package relationships: take the usual name if it is there.
      for (const char* guess : {"xl/workbook.xml", "xl/workbook.bin"})
        if (zip_.has(guess)) return std::string(guess);
      return makeError(ErrorCode::NotAWorkbook, fileName_);
    }
    const auto rels = readRelationships(zip_, "");
    if (!rels) return rels.error();
    const Relationship* main = findRelOfType(rels.value(), "officeDocument");
    if (!main) return makeError(ErrorCode::NotAWorkbook, fileName_);
    return main->target;
  }

  // Whether the main part is xlsb's binary one. A docx or pptx is a zip of
  // the same kind: only a spreadsheet main part (by its content type) makes
  // a workbook.
  Result<bool> isBinary(const std::string& mainPart) {
    bool binary = false;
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
    return binary;
  }

  // One comments or threaded comments part read on several threads.
  struct Job {
    size_t sheet = 0;  // its index in the plan
    const Relationship* rel = nullptr;
    std::optional<ZipArchive::Packed> packed;  // to be unpacked into data
    std::string data;
    std::vector<Comment> legacy;
    std::vector<ThreadedEntry> threaded;
  };

  // What the threads of one read at once share: the jobs in the order a
  // read on one thread takes them, and how far each step has come.
  struct AtOnce {
    std::vector<Planned>& plan;
    const ReadOptions& options;
    std::vector<Job> jobs;
    // Per sheet: its first job and the count of its jobs not yet parsed.
    std::vector<size_t> firstJob, jobsLeft;
    // Per sheet: its comments are final and it is handed over. The rest
    // are finished on the calling thread once every part is parsed.
    std::vector<char> handed;
    // Fetched parts waiting for a thread stay few: memory grows by a
    // handful of parts, however many sheets there are.
    size_t ahead = 0;
    std::mutex m;
    std::condition_variable ready;
    size_t unpacked = 0;  // jobs whose bytes are there (fetched or unpacked)
    size_t taken = 0;     // jobs a thread has taken to parse
    size_t parsed = 0;    // jobs parsed
    bool allUnpacked = false, failed = false;
    // Emptied buffers, handed to the next parts; reserved so that handing
    // one back never allocates.
    std::vector<std::string> spare, sparePacked;

    void fail() {
      {
        std::lock_guard lock(m);
        failed = true;
      }
      ready.notify_all();
    }
  };

  // Workbooks have a few sheets with many comments, or many with few:
  // more threads than a few gain little.
  static constexpr unsigned kMostSheetThreads = 4;

  // Every sheet's comments read with `threads` threads: this thread takes
  // the parts' compressed bytes from the zip one after the other, in the
  // order a read on one thread takes, while the others (and this one, when
  // enough are fetched) unpack and parse them. A part that cannot be
  // unpacked in one call is unpacked here. Puts each planned sheet's
  // comments in place and hands the sheet over as soon as they are final,
  // marking it in `handed`; false when anything at all goes wrong: the
  // caller then reads the sheets one after the other, which says exactly
  // what a read on one thread says (which sheet a damaged part costs,
  // which part passes the unpack budget), since parts unpacked ahead of a
  // failure would count against the budget. Damage is rare, so reading
  // such a file twice costs little.
  bool readAtOnce(std::vector<Planned>& plan, unsigned threads, const ReadOptions& options, std::vector<char>& handed) {
    AtOnce run{plan, options, {}, {}, {}, {}, 0, {}, {}, 0, 0, 0, false, false, {}, {}};
    if (!planJobs(run)) return false;
    threads = std::min(threads, kMostSheetThreads);
    run.ahead = 2 * size_t{threads};
    bool read = false;
    {
      // Whatever happens on this thread, the others are stopped and
      // joined before the jobs they work on go away.
      WorkerThreads helpers(
          std::min<size_t>(threads, run.jobs.size()) - 1, [&](size_t) { work(run); }, [&] { run.fail(); });
      ZipArchive::Inflater inflater;
      read = fetchAll(run, inflater) && parseRest(run, inflater);
    }
    read = read && mergeRest(run);
    handed = std::move(run.handed);
    return read;
  }

  // The plan's comments parts as jobs, in order; false when there are
  // fewer than two (nothing to read at once).
  static bool planJobs(AtOnce& run) {
    const size_t sheets = run.plan.size();
    run.firstJob.resize(sheets);
    run.jobsLeft.resize(sheets);
    run.handed.resize(sheets);
    for (size_t i = 0; i < sheets; ++i) {
      run.firstJob[i] = run.jobs.size();
      for (const auto& r : run.plan[i].rels)
        if (namesComments(r)) run.jobs.push_back(Job{i, &r, {}, {}, {}, {}});
      run.jobsLeft[i] = run.jobs.size() - run.firstJob[i];
    }
    run.spare.reserve(run.jobs.size());
    run.sparePacked.reserve(run.jobs.size());
    return run.jobs.size() >= 2;
  }

  // Fetches every job's bytes in order on this thread, parsing instead
  // whenever the fetched ones waiting are too many; false when a part
  // cannot be had or the read failed elsewhere.
  bool fetchAll(AtOnce& run, ZipArchive::Inflater& inflater) {
    for (size_t j = 0; j < run.jobs.size(); ++j) {
      std::string buffer;
      {
        std::unique_lock lock(run.m);
        while (run.unpacked - run.taken >= run.ahead && parseNext(run, lock, inflater)) {
        }
        if (run.failed) return false;
        if (!run.sparePacked.empty()) {
          buffer = std::move(run.sparePacked.back());
          run.sparePacked.pop_back();
        }
      }
      Job& job = run.jobs[j];
      auto fetched = zip_.fetch(job.rel->target, kMaxPartSize, std::move(buffer));
      if (!fetched) return false;
      if (fetched.value()) {
        job.packed = std::move(fetched.value());
      } else {
        // Not to be unpacked in one call: unpacked here.
        auto data = zip_.read(job.rel->target, kMaxPartSize);
        if (!data) return false;
        job.data = std::move(data.value());
      }
      {
        std::lock_guard lock(run.m);
        run.unpacked = j + 1;
      }
      run.ready.notify_one();
    }
    return true;
  }

  // Once everything is fetched: parses what is left and waits for the
  // parts the others still parse; false when any part failed.
  bool parseRest(AtOnce& run, ZipArchive::Inflater& inflater) {
    std::unique_lock lock(run.m);
    run.allUnpacked = true;
    run.ready.notify_all();
    while (parseNext(run, lock, inflater)) {
    }
    run.ready.wait(lock, [&] { return run.failed || run.parsed == run.jobs.size(); });
    return !run.failed;
  }

  // A helper thread's part: parses fetched jobs until there are no more.
  void work(AtOnce& run) {
    try {
      ZipArchive::Inflater inflater;
      std::unique_lock lock(run.m);
      for (;;) {
        run.ready.wait(lock, [&] { return run.failed || run.taken < run.unpacked || run.allUnpacked; });
        if (!parseNext(run, lock, inflater) && (run.failed || run.allUnpacked)) break;
      }
    } catch (const std::bad_alloc&) {
      // No memory for the thread's own start: the read on one thread
      // takes over.
      run.fail();
      return;
    }
    run.ready.notify_all();
  }

  // Takes the next fetched job, unpacks and parses it; false when there
  // is none to take now (or none at all, once everything is fetched).
  bool parseNext(AtOnce& run, std::unique_lock<std::mutex>& lock, ZipArchive::Inflater& inflater) {
    if (run.failed || run.taken >= run.unpacked) return false;
    Job& job = run.jobs[run.taken++];
    lock.unlock();
    parse(run, job, inflater);
    lock.lock();
    run.ready.notify_all();
    return true;
  }

  // Parses `job`; the sheet's last part hands the sheet over here when it
  // can. Memory running out, here or in what the program does with the
  // sheet, fails the read: the read on one thread then says so.
  void parse(AtOnce& run, Job& job, ZipArchive::Inflater& inflater) {
    bool ok = false;
    try {
      ok = unpackAndParse(run, job, inflater);
    } catch (const std::bad_alloc&) {
    }
    bool last = false;
    {
      std::lock_guard lock(run.m);
      if (!ok) run.failed = true;
      last = ok && --run.jobsLeft[job.sheet] == 0;
      job.data.clear();
      run.spare.push_back(std::move(job.data));
      if (!last) ++run.parsed;
    }
    if (!last) return;
    // The sheet's last part: its comments are final here unless it has
    // threads, whose names share one budget in the sheets' order.
    bool finished = false;
    try {
      finished = finishHere(run.plan, run.jobs, run.firstJob[job.sheet], run.options);
    } catch (const std::bad_alloc&) {
      std::lock_guard lock(run.m);
      run.failed = true;
    }
    std::lock_guard lock(run.m);
    run.handed[job.sheet] = finished;
    ++run.parsed;
  }

  // Unpacks `job` when it was fetched packed, then parses it.
  bool unpackAndParse(AtOnce& run, Job& job, ZipArchive::Inflater& inflater) const {
    if (job.packed) {
      {
        std::lock_guard lock(run.m);
        if (!run.spare.empty()) {
          job.data = std::move(run.spare.back());
          run.spare.pop_back();
        }
      }
      const bool ok = ZipArchive::unpack(*job.packed, job.data, inflater);
      job.packed->bytes.clear();
      {
        std::lock_guard lock(run.m);
        run.sparePacked.push_back(std::move(job.packed->bytes));
      }
      if (!ok) return false;
    }
    return parsePart(*job.rel, job.data, job.legacy, job.threaded).ok();
  }

  // The sheets with threads, and those without comments parts, in order:
  // each sheet's parts in order, its threads merged as on one thread.
  bool mergeRest(AtOnce& run) {
    for (size_t i = 0; i < run.plan.size(); ++i) {
      if (run.handed[i]) continue;
      std::vector<Comment> legacy;
      std::vector<ThreadedEntry> threaded;
      for (size_t j = run.firstJob[i]; j < run.jobs.size() && run.jobs[j].sheet == i; ++j) {
        append(legacy, std::move(run.jobs[j].legacy));
        append(threaded, std::move(run.jobs[j].threaded));
      }
      auto finished = finishSheet(std::move(legacy), threaded, run.plan[i].sheet.name);
      if (!finished) return false;
      run.plan[i].sheet.comments = std::move(finished.value());
      handOver(run.options, i, run.plan[i].sheet);
      run.handed[i] = true;
    }
    return true;
  }

  // Once every part of the sheet whose first job is `first` is parsed: when
  // it has no threads, its comments are joined and the sheet handed over,
  // on this thread. False when it has threads and must wait.
  static bool finishHere(std::vector<Planned>& plan, std::vector<Job>& jobs, size_t first, const ReadOptions& options) {
    const size_t sheet = jobs[first].sheet;
    size_t end = first;
    for (; end < jobs.size() && jobs[end].sheet == sheet; ++end)
      if (!jobs[end].threaded.empty()) return false;
    std::vector<Comment> legacy;
    for (size_t j = first; j < end; ++j) append(legacy, std::move(jobs[j].legacy));
    plan[sheet].sheet.comments = std::move(legacy);
    handOver(options, sheet, plan[sheet].sheet);
    return true;
  }

  // A sheet whose comments are final goes to the caller. A list that grew
  // (parts appended, threads merged) keeps no spare slots first: a
  // workbook of 100,000 notes would keep megabytes otherwise.
  static void handOver(const ReadOptions& options, size_t index, Sheet& sheet) {
    sheet.comments.shrink_to_fit();
    if (options.onSheetRead) options.onSheetRead(index, sheet);
  }

  // Appends `more` to `to`, in order.
  template <class T>
  static void append(std::vector<T>& to, std::vector<T>&& more) {
    if (to.empty()) to = std::move(more);
    else to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }

  Result<std::vector<Comment>> readSheetComments(const std::vector<Relationship>& rels, const std::string& sheet) {
    std::vector<Comment> legacy;
    std::vector<ThreadedEntry> threaded;
    for (const auto& r : rels) {
      if (!namesComments(r)) continue;
      auto data = zip_.read(r.target, kMaxPartSize, std::move(data_));
      if (!data) return data.error();
      data_ = std::move(data.value());
      if (auto read = parsePart(r, data_, legacy, threaded); !read) return read.error();
    }
    return finishSheet(std::move(legacy), threaded, sheet);
  }

  // Parses the comments or threaded comments part `data` that `r` names,
  // appending to `legacy` or `threaded`.
  Result<void> parsePart(const Relationship& r, std::string& data, std::vector<Comment>& legacy,
                         std::vector<ThreadedEntry>& threaded) const {
    const std::string part = ZipArchive::normalise(r.target);
    const PartSource src{fileName_, part};
    if (typeIs(r.type, "comments")) {
      auto read = xmlStart(data) != XmlStart::None ? readCommentsXml(data, src) : readCommentsBin(data, src);
      if (!read) return read.error();
      append(legacy, std::move(read.value()));
    } else {
      auto read = readThreadedXml(data, src);
      if (!read) return read.error();
      append(threaded, std::move(read.value()));
    }
    return {};
  }

  // A sheet's comments from its parts: the threads merged with their
  // placeholders, in the sheets' order (the names' budget is shared).
  Result<std::vector<Comment>> finishSheet(std::vector<Comment> legacy, const std::vector<ThreadedEntry>& threaded,
                                           const std::string& sheet) {
    if (threaded.empty()) return legacy;
    if (auto loaded = loadPersons(); !loaded) return loaded.error();
    return mergeThreads(std::move(legacy), threaded, threads_.persons, threads_.namesLeft, fileName_, sheet);
  }

  // The persons part serves every sheet's threads: read once, and when it
  // cannot be read, each sheet with threads fails with the same error.
  Result<void> loadPersons() {
    if (threads_.personsLoaded) return threads_.personsRead;
    threads_.personsLoaded = true;
    for (const auto& r : *wbRels_) {
      if (r.external || !typeIs(r.type, "person") || !zip_.has(r.target)) continue;
      auto data = zip_.read(r.target);
      if (!data) return threads_.personsRead = data.error();
      const std::string part = ZipArchive::normalise(r.target);
      auto persons = readPersonsXml(data.value(), PartSource{fileName_, part});
      if (!persons) return threads_.personsRead = persons.error();
      // The first part to name a person wins, as when read into one list.
      for (auto& [id, name] : persons.value()) threads_.persons.emplace(id, std::move(name));
    }
    return threads_.personsRead;
  }

  const ZipArchive& zip_;
  const std::string& fileName_;
  const std::vector<Relationship>* wbRels_ = nullptr;
  std::string data_;  // one buffer for every comments part of the workbook
  // What the sheets' threaded comments share, from the first sheet with
  // threads to the last.
  struct ThreadsRead {
    bool personsLoaded = false;
    Result<void> personsRead;
    Persons persons;
    uint64_t namesLeft = kMaxRepeatedText;  // what the names before thread entries may still add
  } threads_;
};

}  // namespace

Result<Workbook> readOoxml(const ZipArchive& zip, const std::string& fileName, const ReadOptions& options) {
  return OoxmlWalk(zip, fileName).run(options);
}

}  // namespace wb::detail
