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

Result<std::optional<BiffRecord>> BiffCursor::readAt(uint64_t at, std::string& buf) {
  const uint64_t size = src_.size();
  if (at >= size) return std::optional<BiffRecord>();
  const auto damaged = [&] {
    return makeError(ErrorCode::Damaged, names_.fileName, "a record runs past the end of " + names_.inSentence,
                     names_.stream, at);
  };
  char head[4];
  if (size - at < 4 || !src_.read(at, 4, head)) return damaged();
  BiffRecord r;
  r.type = static_cast<uint16_t>(static_cast<uint8_t>(head[0]) | (static_cast<uint8_t>(head[1]) << 8));
  const uint32_t len = static_cast<uint32_t>(static_cast<uint8_t>(head[2]) | (static_cast<uint8_t>(head[3]) << 8));
  if (size - at - 4 < len) return damaged();
  buf.resize(len);
  if (len > 0 && !src_.read(at + 4, len, buf.data())) return damaged();
  r.pos = at;
  if (decryptor_ && at >= decryptFrom_ && !neverEncrypted(r.type)) {
    // BOUNDSHEET keeps its first four bytes (the sheet's offset) in the clear.
    const uint32_t skip = r.type == rt::BoundSheet ? 4 : 0;
    if (len > skip && !decryptor_->decrypt(at + 4, len, skip, buf.data() + skip, len - skip))
      return makeError(ErrorCode::PasswordProtected, names_.fileName, {}, names_.stream, at);
  }
  r.body = buf;
  return std::optional<BiffRecord>(r);
}

Result<std::optional<BiffRecord>> BiffCursor::next() {
  if (peeked_) {
    auto r = std::move(*peeked_);
    peeked_.reset();
    if (r && r.value()) {
      buf_.swap(peekBuf_);
      r.value()->body = buf_;
      pos_ = r.value()->pos + 4 + r.value()->body.size();
    }
    return r;
  }
  auto r = readAt(pos_, buf_);
  if (r && r.value()) pos_ += 4 + r.value()->body.size();
  return r;
}

Result<std::optional<BiffRecord>> BiffCursor::peek() {
  if (!peeked_) peeked_ = readAt(pos_, peekBuf_);
  return *peeked_;
}

}  // namespace wb::detail
