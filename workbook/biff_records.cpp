#include "biff_records.h"

#include "crypto_office.h"

namespace wb::detail {

namespace {

// Records that stay in the clear in an encrypted stream (docs/formats.md,
// Encrypted workbooks).
bool neverEncrypted(uint16_t type) {
  switch (type) {
    case rt::Bof: case rt::FilePass: case rt::InterfaceHdr: case rt::UsrExcl: case rt::FileLock:
    case rt::RrdInfo: case rt::RrdHead:
      return true;
    default:
      return false;
  }
}

}  // namespace

BiffCursor::Step BiffCursor::readAt(uint64_t at, BiffRecord& r, std::string& buf) {
  const uint64_t size = src_.size();
  if (at >= size) return Step::End;
  char head[4];
  if (size - at < 4 || !src_.read(at, 4, head)) return Step::Damaged;
  r.type = static_cast<uint16_t>(static_cast<uint8_t>(head[0]) | (static_cast<uint8_t>(head[1]) << 8));
  const uint32_t len = static_cast<uint32_t>(static_cast<uint8_t>(head[2]) | (static_cast<uint8_t>(head[3]) << 8));
  if (size - at - 4 < len) return Step::Damaged;
  buf.resize(len);
  if (len > 0 && !src_.read(at + 4, len, buf.data())) return Step::Damaged;
  r.pos = at;
  if (decryptor_ && at >= decryptFrom_ && !neverEncrypted(r.type)) {
    // BOUNDSHEET keeps its first four bytes (the sheet's offset) in the clear.
    const uint32_t skip = r.type == rt::BoundSheet ? 4 : 0;
    if (len > skip && !decryptor_->decrypt(at + 4, len, skip, buf.data() + skip, len - skip))
      return Step::Undecryptable;
  }
  r.body = buf;
  return Step::Ok;
}

BiffCursor::Step BiffCursor::next(BiffRecord& r) {
  if (havePeek_) {
    havePeek_ = false;
    if (peekStep_ != Step::Ok) return peekStep_;
    buf_.swap(peekBuf_);
    r = peekRec_;
    r.body = buf_;
    pos_ = r.pos + 4 + r.body.size();
    return Step::Ok;
  }
  const Step s = readAt(pos_, r, buf_);
  if (s == Step::Ok) pos_ += 4 + r.body.size();
  return s;
}

BiffCursor::Step BiffCursor::peek(BiffRecord& r) {
  if (!havePeek_) {
    peekStep_ = readAt(pos_, peekRec_, peekBuf_);
    havePeek_ = true;
  }
  r = peekRec_;
  r.body = peekBuf_;
  return peekStep_;
}

}  // namespace wb::detail
