#include "xls_reader.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "author_names.h"
#include "biff_records.h"
#include "byte_reader.h"
#include "cfb_file.h"
#include "crypto_office.h"
#include "readers.h"
#include "text.h"

namespace wb::detail {

namespace {

// 8-bit text of BIFF5 workbooks, in the code page the CODEPAGE record names.
class CodePage {
 public:
  CodePage() = default;
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;
  ~CodePage() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    if (fallback_ != reinterpret_cast<iconv_t>(-1)) iconv_close(fallback_);
  }
  void set(uint16_t cp) {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    cd_ = reinterpret_cast<iconv_t>(-1);
    std::string name;
    switch (cp) {
      case 367: name = "ASCII"; break;
      case 1200:
      case 1201: return;  // UTF-16: BIFF8 strings say so themselves
      case 10000:
      case 32768: name = "MACINTOSH"; break;
      case 32769: name = "CP1252"; break;
      default: name = "CP" + std::to_string(cp); break;
    }
    cd_ = iconv_open("UTF-8", name.c_str());
  }
  // Without a usable code page the bytes are taken as Windows-1252, the
  // code page of nearly every BIFF5 file.
  void append(std::string_view in, std::string& out) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      if (fallback_ == reinterpret_cast<iconv_t>(-1)) fallback_ = iconv_open("UTF-8", "CP1252");
      if (fallback_ == reinterpret_cast<iconv_t>(-1)) {
        ByteReader r(in);
        r.latin1(in.size(), out);
        return;
      }
      convert(fallback_, in, out);
      return;
    }
    convert(cd_, in, out);
  }

 private:
  static void convert(iconv_t cd, std::string_view in, std::string& out) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[1024];
    while (srcLeft > 0) {
      char* dst = buf;
      size_t dstLeft = sizeof buf;
      const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
      out.append(buf, static_cast<size_t>(dst - buf));
      if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
        // A byte the code page does not define: show it as U+FFFD and go on.
        out += "\xEF\xBF\xBD";
        ++src;
        --srcLeft;
      }
    }
  }
  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
  iconv_t fallback_ = reinterpret_cast<iconv_t>(-1);
};

struct BoundSheet {
  uint32_t offset = 0;
  uint8_t state = 0;
  uint8_t type = 0;
  std::string name;
};

class XlsReader {
 public:
  XlsReader(ByteSource& stream, std::string_view streamName, const std::string& fileName, std::string_view password)
      : stream_(stream), streamName_(streamName), fileName_(fileName), password_(password) {}

  Result<Workbook> read();

 private:
  Error damaged(const std::string& what, uint64_t offset) {
    return makeError(ErrorCode::Damaged, fileName_, what, std::string(streamName_), offset);
  }
  // A cursor over the stream from `at`; its errors name the stream as
  // `inSentence`.
  BiffCursor cursor(uint64_t at, std::string inSentence) {
    return BiffCursor(stream_, at, BiffStreamNames{fileName_, std::string(streamName_), std::move(inSentence)});
  }
  Result<std::vector<BoundSheet>> readGlobals();
  Result<std::optional<Sheet>> readSheet(const BoundSheet& bs);
  struct SheetNotes;
  void takeSheetRecord(BiffCursor& cur, const BiffRecord& r, SheetNotes& notes);
  std::string readTxo(BiffCursor& cur, const BiffRecord& txo);
  Comment readNoteBiff8(const BiffRecord& r);
  std::optional<Comment> readNoteBiff5(BiffCursor& cur, const BiffRecord& r);

  ByteSource& stream_;
  // Bytes of the stream read so far by the sound sheets' substreams (sheets
  // that do not overlap read no more than the stream holds) and by the
  // damaged ones (each may run on to the end of the stream, through the
  // others; together they read the stream at most once more).
  uint64_t sheetBytes_ = 0, failedBytes_ = 0, globalsBytes_ = 0;
  std::string_view streamName_;
  const std::string& fileName_;
  std::string_view password_;
  bool biff8_ = true;
  CodePage codePage_;
  AuthorNames names_;
  std::unique_ptr<BiffDecryptor> decryptor_;
  uint64_t encryptedFrom_ = 0;
};

// BIFF8 strings: a flag byte (bit 0 set = UTF-16LE, else one byte per
// character holding U+0000..U+00FF), then the characters. Rich-text and
// phonetic extras (bits 3 and 2) follow the characters and are skipped by
// the callers that meet them.
bool readBiff8Chars(ByteReader& r, size_t count, uint8_t flags, std::string& out) {
  return (flags & 1) ? r.utf16(count, out) : r.latin1(count, out);
}

// The next record when it is of `type` (a CONTINUE after a TXO, say);
// null otherwise, at the end and when it cannot be read (the caller's next
// step meets that).
const BiffRecord* nextIf(BiffCursor& cur, uint16_t type) {
  const auto& r = cur.peek();
  if (!r || !r.value() || r.value()->type != type) return nullptr;
  return cur.next().value();
}

Result<std::vector<BoundSheet>> XlsReader::readGlobals() {
  std::vector<BoundSheet> sheets;
  BiffCursor cur = cursor(0, "the workbook stream");
  auto first = cur.next();
  if (!first || !first.value() || first.value()->type != rt::Bof || first.value()->body.size() < 4)
    return damaged("the workbook stream does not start with a BOF record", 0);
  {
    ByteReader b(first.value()->body);
    const uint16_t vers = b.u16();
    // BIFF8 writes 0x0600; BIFF5 and BIFF7 write 0x0500.
    biff8_ = vers == 0x0600 || (vers != 0x0500 && !equalsIgnoringAsciiCase(streamName_, "Book"));
  }
  for (;;) {
    auto next = cur.next();
    if (!next) return next.error();
    if (!next.value()) return damaged("the workbook globals have no end", cur.offset());
    const BiffRecord& r = *next.value();
    switch (r.type) {
      case rt::Eof: globalsBytes_ = cur.offset(); return sheets;
      case rt::FilePass: {
        std::string_view body = r.body;
        // BIFF5 FILEPASS is the XOR key and verifier alone.
        std::string biff5;
        if (!biff8_) {
          biff5 = std::string(2, '\0') + std::string(body);
          body = biff5;
        }
        auto made = makeBiffDecryptor(body, password_, fileName_, std::string(streamName_), r.pos);
        if (!made) return made.error();
        decryptor_ = std::move(made.value());
        // Every record body after FILEPASS is encrypted, but for the
        // records the format keeps in the clear.
        encryptedFrom_ = cur.offset();
        cur.decryptFrom(decryptor_.get(), encryptedFrom_);
        break;
      }
      case rt::Codepage: {
        ByteReader b(r.body);
        const uint16_t cp = b.u16();
        if (!b.failed()) codePage_.set(cp);
        break;
      }
      case rt::BoundSheet: {
        ByteReader b(r.body);
        BoundSheet s;
        s.offset = b.u32();
        s.state = b.u8() & 3;
        s.type = b.u8();
        const uint8_t cch = b.u8();
        if (biff8_) {
          const uint8_t flags = b.u8();
          readBiff8Chars(b, cch, flags, s.name);
        } else {
          std::string_view raw;
          if (b.bytes(cch, raw)) codePage_.append(raw, s.name);
        }
        if (b.failed()) return damaged("a sheet entry is cut short", r.pos);
        sheets.push_back(std::move(s));
        break;
      }
      default: break;
    }
  }
}

std::string XlsReader::readTxo(BiffCursor& cur, const BiffRecord& txo) {
  // TXO (docs/formats.md, xls): cchText at 10, cbRuns at 12. The text follows in
  // CONTINUE records, each starting with its own flag byte; then cbRuns
  // bytes of formatting runs, which the text does not need.
  ByteReader b(txo.body);
  b.skip(10);
  const uint16_t cch = b.u16();
  uint32_t runs = b.u16();
  std::string text;
  if (b.failed()) return text;
  std::string utf16;  // collected as UTF-16LE so that a pair split across records survives
  size_t chars = 0;
  while (chars < cch || runs > 0) {
    const BiffRecord* r = nextIf(cur, rt::Continue);
    if (!r) break;
    ByteReader c(r->body);
    if (chars < cch) {
      const uint8_t flags = c.u8();
      const size_t width = (flags & 1) ? 2 : 1;
      const size_t take = std::min<size_t>(cch - chars, c.remaining() / width);
      std::string_view raw;
      c.bytes(take * width, raw);
      if (width == 2) {
        utf16.append(raw);
      } else {
        for (char ch : raw) {
          utf16 += ch;
          utf16 += '\0';
        }
      }
      chars += take;
      if (chars < cch) continue;
    }
    // Runs: whatever is left of this record and the records after it.
    const size_t used = std::min<size_t>(runs, c.remaining());
    runs -= static_cast<uint32_t>(used);
  }
  appendUtf16LeAsUtf8(text, utf16);
  return text;
}

Comment XlsReader::readNoteBiff8(const BiffRecord& r) {
  // NOTE: rw, col, grbit, idObj, stAuthor.
  ByteReader b(r.body);
  Comment c;
  c.row = b.u16();
  c.col = b.u16();
  b.u16();
  b.u16();
  const uint16_t cch = b.u16();
  const uint8_t flags = b.u8();
  std::string author;
  if (!b.failed() && readBiff8Chars(b, cch, flags, author)) c.author = names_.get(author);
  return c;
}

std::optional<Comment> XlsReader::readNoteBiff5(BiffCursor& cur, const BiffRecord& r) {
  // BIFF5 NOTE: rw, col, total length, then the first piece of 8-bit text;
  // longer notes go on in NOTE records whose row is 0xFFFF (a reserved
  // word, then the piece's length).
  ByteReader b(r.body);
  Comment c;
  c.row = b.u16();
  c.col = b.u16();
  uint32_t left = b.u16();
  if (b.failed() || c.row == 0xFFFF) return std::nullopt;
  std::string raw;
  std::string_view piece;
  b.bytes(std::min<size_t>(left, b.remaining()), piece);
  raw.append(piece);
  left -= static_cast<uint32_t>(piece.size());
  while (left > 0) {
    const auto& peeked = cur.peek();
    if (!peeked || !peeked.value() || peeked.value()->type != rt::Note) break;
    ByteReader nb(peeked.value()->body);
    if (nb.u16() != 0xFFFF) break;
    nb = ByteReader(cur.next().value()->body);
    nb.u16();
    nb.u16();
    const uint16_t len = nb.u16();
    nb.bytes(std::min<size_t>({len, left, nb.remaining()}), piece);
    raw.append(piece);
    left -= static_cast<uint32_t>(piece.size());
  }
  codePage_.append(raw, c.text);
  return c;
}

// What a sheet's records have said so far: its notes, the text boxes read
// for notes still to come, and whether it is a dialog sheet.
struct XlsReader::SheetNotes {
  explicit SheetNotes(Sheet& s) : sheet(s) {}
  Sheet& sheet;
  std::unordered_map<uint16_t, std::string> texts;  // note text by object id
  uint16_t lastObjId = 0;
  bool haveObj = false;
  bool dialog = false;
};

// One record of a sheet's own substream (not of a chart embedded in it).
void XlsReader::takeSheetRecord(BiffCursor& cur, const BiffRecord& r, SheetNotes& notes) {
  switch (r.type) {
    case rt::WsBool: {
      ByteReader b(r.body);
      if ((b.u16() & 0x0010) && !b.failed()) notes.dialog = true;
      break;
    }
    case rt::Obj: {
      // ftCmo comes first: ft 0x15, cb, ot, id.
      ByteReader b(r.body);
      const uint16_t ft = b.u16();
      b.u16();
      b.u16();
      const uint16_t id = b.u16();
      notes.haveObj = !b.failed() && ft == 0x15;
      notes.lastObjId = id;
      break;
    }
    case rt::Txo: {
      std::string text = readTxo(cur, r);
      if (notes.haveObj) notes.texts[notes.lastObjId] = std::move(text);
      notes.haveObj = false;
      break;
    }
    case rt::Note: {
      if (biff8_) {
        Comment c = readNoteBiff8(r);
        ByteReader b(r.body);
        b.skip(6);
        const uint16_t id = b.u16();
        // A NOTE whose text box is missing is still a note: empty text.
        if (auto it = notes.texts.find(id); !b.failed() && it != notes.texts.end()) {
          c.text = std::move(it->second);
          notes.texts.erase(it);
        }
        if (r.body.size() < 8) break;
        notes.sheet.comments.push_back(std::move(c));
      } else if (auto c = readNoteBiff5(cur, r)) {
        notes.sheet.comments.push_back(std::move(*c));
      }
      break;
    }
    default: break;
  }
}

// A sheet whose substream cannot be read fails alone (listed with its
// error set and no notes); an error returned is the whole workbook's. No
// sheet when the substream is of a kind that is not listed.
Result<std::optional<Sheet>> XlsReader::readSheet(const BoundSheet& bs) {
  Sheet sheet;
  sheet.name = bs.name;
  sheet.hidden = bs.state != 0;
  sheet.kind = bs.type == 1 ? SheetKind::MacroSheet : SheetKind::Worksheet;
  const std::string stream = "the " + std::string(streamName_) + " stream";
  BiffCursor cur = cursor(bs.offset, stream);
  cur.decryptFrom(decryptor_.get(), encryptedFrom_);
  const auto fail = [&](const Error& e) -> Result<std::optional<Sheet>> {
    if (cur.offset() > bs.offset) failedBytes_ += cur.offset() - bs.offset;
    sheet.comments.clear();
    sheet.error = sheetError(e, fileName_, bs.name);
    return std::optional<Sheet>(std::move(sheet));
  };
  const auto bofRecord = bs.offset < stream_.size() ? cur.next() : Result<const BiffRecord*>(nullptr);
  if (!bofRecord || !bofRecord.value() || bofRecord.value()->type != rt::Bof)
    return fail(damaged(stream + " holds no sheet where the sheet list says", bs.offset));
  ByteReader bof(bofRecord.value()->body);
  bof.u16();
  const uint16_t dt = bof.u16();
  // The globals' own BOF is no sheet: the sheet list is wrong, not a sheet
  // of another kind that is left out.
  if (dt == 0x0005)
    return fail(damaged(stream + " holds the workbook globals, not a sheet, where the sheet list says", bs.offset));
  if (dt != 0x0010 && dt != 0x0040) return std::optional<Sheet>();  // chart, VB module, workspace
  if (dt == 0x0040) sheet.kind = SheetKind::MacroSheet;

  SheetNotes notes{sheet};
  int depth = 0;
  for (;;) {
    auto next = cur.next();
    // A record that cannot be decrypted stops the workbook; one that runs
    // past the end of the stream, or a substream without an end, only
    // this sheet.
    if (!next && next.error().code == ErrorCode::PasswordProtected) return next.error();
    if (!next) return fail(next.error());
    if (!next.value()) return fail(damaged("its records in " + stream + " have no end", cur.offset()));
    const BiffRecord& r = *next.value();
    // A substream that runs into another sheet's records, read again for
    // each sheet pointing into it, would multiply the notes of a few
    // kilobytes many thousand times.
    const uint64_t read = cur.offset() - bs.offset;
    if (globalsBytes_ + sheetBytes_ + read > stream_.size())
      return damaged("sheet '" + bs.name + "' overlaps another sheet in the workbook stream", r.pos);
    if (sheetBytes_ + failedBytes_ + read > 2 * stream_.size())
      return damaged("its damaged sheets run through the workbook stream more than once", r.pos);
    if (r.type == rt::Bof) {
      ++depth;  // an embedded chart's substream, skipped whole
      continue;
    }
    if (r.type == rt::Eof) {
      if (depth == 0) break;
      --depth;
      continue;
    }
    if (depth == 0) takeSheetRecord(cur, r, notes);
  }
  sheetBytes_ += cur.offset() - bs.offset;
  // Dialog sheets are worksheets with a WSBOOL flag; they are not listed.
  if (notes.dialog) return std::optional<Sheet>();
  return std::optional<Sheet>(std::move(sheet));
}

Result<Workbook> XlsReader::read() {
  auto boundSheets = readGlobals();
  if (!boundSheets) return boundSheets.error();
  Workbook wb;
  wb.fileName = fileName_;
  wb.format = Format::Xls;
  // Each sheet's substream is read once: two sheets that start at the same
  // place are damage (no real workbook has them), refused before any
  // substream is read.
  std::unordered_map<uint32_t, const BoundSheet*> byOffset;
  for (const auto& bs : boundSheets.value()) {
    if (bs.type != 0 && bs.type != 1) continue;
    const auto [it, fresh] = byOffset.emplace(bs.offset, &bs);
    if (!fresh)
      return damaged(
          "sheets '" + it->second->name + "' and '" + bs.name + "' start at the same place in the workbook stream",
          bs.offset);
  }
  for (const auto& bs : boundSheets.value()) {
    // BOUNDSHEET dt: 0 worksheet or dialog sheet, 1 macro sheet, 2 chart, 6 VB module.
    if (bs.type != 0 && bs.type != 1) continue;
    auto sheet = readSheet(bs);
    if (!sheet) return sheet.error();
    if (sheet.value()) wb.sheets.push_back(std::move(*sheet.value()));
  }
  return wb;
}

}  // namespace

Result<Workbook> readXlsStream(ByteSource& stream, std::string_view streamName, const std::string& fileName,
                               std::string_view password) {
  XlsReader reader(stream, streamName, fileName, password);
  return reader.read();
}

Result<Workbook> readXlsStream(std::string_view stream, std::string_view streamName, const std::string& fileName,
                               std::string_view password) {
  MemorySource source(stream);
  return readXlsStream(source, streamName, fileName, password);
}

}  // namespace wb::detail
