// The binary parts of xlsb (docs/formats.md, xlsb): the sheet list
// of workbook.bin and the comments of commentsN.bin. Everything else in
// these parts is skipped by its length.
#include "byte_reader.h"
#include "ooxml.h"
#include "xml_util.h"

namespace wb::detail {

namespace {

struct Record {
  uint32_t type = 0;
  ByteReader body;
};

// A record: type in 1-2 bytes and size in 1-4 bytes, 7 bits each,
// bit 7 meaning "another byte follows".
class RecordReader {
 public:
  RecordReader(std::string_view data, const PartSource& src) : r_(data), src_(src) {}

  // The next record; none at the end of the part.
  Result<std::optional<Record>> next() {
    if (r_.atEnd()) return std::optional<Record>();
    const size_t start = r_.offset();
    Record rec;
    uint8_t b0 = 0, b1 = 0;
    r_.u8(b0);
    rec.type = b0;
    if (b0 & 0x80) {
      if (!r_.u8(b1)) return damaged(start, "a record header is cut off");
      rec.type = (b0 & 0x7Fu) | (static_cast<uint32_t>(b1 & 0x7F) << 7);
    }
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t b = 0;
      if (!r_.u8(b)) return damaged(start, "a record header is cut off");
      size |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) break;
    }
    if (!r_.sub(size, rec.body)) return damaged(start, "a record is longer than its part");
    return std::optional<Record>(rec);
  }

 private:
  Error damaged(size_t offset, const char* what) {
    return makeError(ErrorCode::Damaged, src_.fileName, "in the part '" + src_.part + "' " + what, src_.part, offset);
  }
  ByteReader r_;
  const PartSource& src_;
};

// A string: 4-byte count of UTF-16 units, then the
// units. The nullable form uses 0xFFFFFFFF for "no string".
bool wideString(ByteReader& r, std::string& out, bool nullable = false) {
  uint32_t n = 0;
  if (!r.u32(n)) return false;
  if (nullable && n == 0xFFFFFFFFu) return true;
  return r.utf16(n, out);
}

constexpr uint32_t kBrtBundleSh = 0x009C;
constexpr uint32_t kBrtCommentAuthor = 0x0278;
constexpr uint32_t kBrtBeginComment = 0x027B;
constexpr uint32_t kBrtEndComment = 0x027C;
constexpr uint32_t kBrtCommentText = 0x027D;

}  // namespace

Result<std::vector<SheetEntry>> readWorkbookBin(std::string_view data, const PartSource& src) {
  RecordReader rr(data, src);
  std::vector<SheetEntry> out;
  for (;;) {
    auto rec = rr.next();
    if (!rec) return rec.error();
    if (!rec.value()) return out;
    if (rec.value()->type != kBrtBundleSh) continue;
    ByteReader& body = rec.value()->body;
    SheetEntry e;
    uint32_t state = 0, tabId = 0;
    body.u32(state);
    body.u32(tabId);
    wideString(body, e.relId, true);
    wideString(body, e.name);
    if (body.failed())
      return makeError(ErrorCode::Damaged, src.fileName, "a sheet record of '" + src.part + "' is cut off", src.part);
    e.hidden = (state & 3) != 0;
    out.push_back(std::move(e));
  }
}

Result<std::vector<Comment>> readCommentsBin(std::string_view data, const PartSource& src) {
  RecordReader rr(data, src);
  std::vector<Comment> out;
  std::vector<SharedText> authors;  // each name held once, shared by its comments
  bool open = false;
  Comment cur;
  for (;;) {
    auto rec = rr.next();
    if (!rec) return rec.error();
    if (!rec.value()) return out;
    ByteReader& body = rec.value()->body;
    switch (rec.value()->type) {
      case kBrtCommentAuthor: {
        std::string a;
        wideString(body, a);
        authors.emplace_back(std::move(a));
        break;
      }
      case kBrtBeginComment: {
        int32_t author = -1;
        uint32_t rwFirst = 0, rwLast = 0, colFirst = 0, colLast = 0;
        body.i32(author);
        body.u32(rwFirst);
        body.u32(rwLast);
        body.u32(colFirst);
        body.u32(colLast);
        if (body.failed())
          return makeError(ErrorCode::Damaged, src.fileName, "a comment record of '" + src.part + "' is cut off",
                           src.part);
        cur = Comment{};
        cur.row = rwFirst;
        cur.col = colFirst;
        if (author >= 0 && static_cast<size_t>(author) < authors.size())
          cur.author = authors[static_cast<size_t>(author)];
        open = true;
        break;
      }
      case kBrtCommentText: {
        // Flags, then the text; runs and phonetic data
        // that follow are formatting only.
        uint8_t flags = 0;
        body.u8(flags);
        std::string text;
        if (!wideString(body, text))
          return makeError(ErrorCode::Damaged, src.fileName, "a comment text of '" + src.part + "' is cut off",
                           src.part);
        if (open) cur.text = std::move(text);
        break;
      }
      case kBrtEndComment:
        if (open) out.push_back(std::move(cur));
        open = false;
        break;
      default: break;
    }
  }
}

}  // namespace wb::detail
