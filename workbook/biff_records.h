// The record layer of a BIFF stream (docs/formats.md, xls): 2-byte type,
// 2-byte size, then the body. Records are read one at a time from a ByteSource,
// so a workbook's stream never has to sit in memory whole; bodies after
// FILEPASS are decrypted as they are read. A record whose size runs past
// the end of the stream is reported, never read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "workbook.h"

namespace wb::detail {

class BiffDecryptor;

namespace rt {
constexpr uint16_t Bof = 0x0809, Eof = 0x000A, FilePass = 0x002F, Codepage = 0x0042, BoundSheet = 0x0085,
                   WsBool = 0x0081, Obj = 0x005D, Txo = 0x01B6, Continue = 0x003C, Note = 0x001C, InterfaceHdr = 0x00E1,
                   UsrExcl = 0x0194, FileLock = 0x0195, RrdInfo = 0x0196, RrdHead = 0x0138;
}

// Random-access bytes of one stream.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // Exactly `n` bytes at `pos` into `out`; false when they are not there.
  virtual bool read(uint64_t pos, size_t n, char* out) = 0;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : b_(bytes) {}
  uint64_t size() const override { return b_.size(); }
  bool read(uint64_t pos, size_t n, char* out) override {
    if (pos > b_.size() || b_.size() - pos < n) return false;
    b_.copy(out, n, pos);
    return true;
  }

 private:
  std::string_view b_;
};

struct BiffRecord {
  uint16_t type = 0;
  uint64_t pos = 0;       // offset of the record header in the stream
  std::string_view body;  // valid until the cursor moves on
};

// How a cursor's errors name what they are about: the file, the stream
// (the error's part) and the stream as the sentence names it ("the
// workbook stream").
struct BiffStreamNames {
  const std::string& fileName;
  std::string stream;
  std::string inSentence;
};

class BiffCursor {
 public:
  BiffCursor(ByteSource& source, uint64_t at, BiffStreamNames names)
      : src_(source), pos_(at), names_(std::move(names)) {}
  // Records that start at or after `from` are decrypted by `d` (which the
  // caller keeps alive).
  void decryptFrom(BiffDecryptor* d, uint64_t from) {
    decryptor_ = d;
    decryptFrom_ = from;
  }
  // The next record, held by the cursor until it moves on; null at the
  // end of the stream. A record that runs past the end of the stream is
  // Damaged ("a record runs past the end of the workbook stream"); an
  // encrypted one that libcrypto fails to decrypt is PasswordProtected, as
  // a file the reader cannot decrypt is. Both at the record's offset.
  // Inline: it runs for every record of every sheet.
  Result<const BiffRecord*> next() {
    if (peeked_) return nextPeeked();
    Result<const BiffRecord*> r = readAt(pos_, rec_, buf_);
    if (r && r.value()) pos_ += 4 + rec_.body.size();
    return r;
  }
  // The record after the current one, without moving; held until the
  // cursor moves on.
  const Result<const BiffRecord*>& peek();
  uint64_t offset() const { return pos_; }

 private:
  // next() after peek(): the record peek() read.
  Result<const BiffRecord*> nextPeeked();
  // The record at `at`, read into `rec` and its body into `buf`.
  Result<const BiffRecord*> readAt(uint64_t at, BiffRecord& rec, std::string& buf);
  // The errors of the record at `at`, built apart from the reading (rare).
  Error runsPastTheEnd(uint64_t at) const;
  Error undecryptable(uint64_t at) const;

  ByteSource& src_;
  uint64_t pos_;
  BiffStreamNames names_;
  BiffDecryptor* decryptor_ = nullptr;
  uint64_t decryptFrom_ = 0;
  std::string buf_, peekBuf_;
  BiffRecord rec_, peekRec_;
  std::optional<Result<const BiffRecord*>> peeked_;  // read ahead by peek() into peekRec_ and peekBuf_
};

}  // namespace wb::detail
