/*
 * Reads BIFF records one at a time for BiffCursor. readAt parses the 4-byte header, checks the
 * length against the stream's size, reads the body into a buffer and decrypts it when a decryptor
 * is set and the record lies at or after decryptFrom_. peek reads ahead into its own record and
 * buffer, and the next next() takes that record over by swapping buffers instead of reading again.
 */
#include "biff_records.h"

#include "crypto_office.h"

namespace wb::detail {

namespace {

// Records that stay in the clear in an encrypted stream (docs/formats.md,
// Encrypted workbooks).
bool neverEncrypted(uint16_t type) {
  switch (type) {
    case rt::Bof:
    case rt::FilePass:
    case rt::InterfaceHdr:
    case rt::UsrExcl:
    case rt::FileLock:
    case rt::RrdInfo:
    case rt::RrdHead: return true;
    default: return false;
  }
}

}  // namespace

[[gnu::cold, gnu::noinline]] Error BiffCursor::runsPastTheEnd(uint64_t at) const {
  return makeError(ErrorCode::Damaged, names_.fileName, "a record runs past the end of " + names_.inSentence,
                   names_.stream, at);
}

[[gnu::cold, gnu::noinline]] Error BiffCursor::undecryptable(uint64_t at) const {
  return makeError(ErrorCode::PasswordProtected, names_.fileName, {}, names_.stream, at);
}

Result<const BiffRecord*> BiffCursor::readAt(uint64_t at, BiffRecord& r, std::string& buf) {
  const uint64_t size = src_.size();
  // An offset at or past the end is the stream's end (null), not an error.
  if (at >= size) return nullptr;
  char head[4];
  if (size - at < 4 || !src_.read(at, 4, head)) return runsPastTheEnd(at);
  r.type = static_cast<uint16_t>(static_cast<uint8_t>(head[0]) | (static_cast<uint8_t>(head[1]) << 8));
  const uint32_t len = static_cast<uint32_t>(static_cast<uint8_t>(head[2]) | (static_cast<uint8_t>(head[3]) << 8));
  // Compares against what is left rather than at + 4 + len, which cannot overflow: size 10, at 4
  // leaves 2 bytes, so len 3 is damaged.
  if (size - at - 4 < len) return runsPastTheEnd(at);
  buf.resize(len);
  if (len > 0 && !src_.read(at + 4, len, buf.data())) return runsPastTheEnd(at);
  r.pos = at;
  if (decryptor_ && at >= decryptFrom_ && !neverEncrypted(r.type)) {
    // BOUNDSHEET keeps its first four bytes (the sheet's offset) in the clear.
    const uint32_t skip = r.type == rt::BoundSheet ? 4 : 0;
    if (len > skip && !decryptor_->decrypt(at + 4, len, skip, buf.data() + skip, len - skip)) return undecryptable(at);
  }
  r.body = buf;
  return &r;
}

Result<const BiffRecord*> BiffCursor::nextPeeked() {
  // An error or the stream's end from peek is handed on unchanged, and pos_ stays where it was.
  if (!*peeked_ || !peeked_->value()) {
    Result<const BiffRecord*> r = std::move(*peeked_);
    peeked_.reset();
    return r;
  }
  peeked_.reset();
  buf_.swap(peekBuf_);
  rec_ = peekRec_;
  // The swapped string may have moved its bytes, so the body view is rebuilt over buf_.
  rec_.body = buf_;
  pos_ = rec_.pos + 4 + rec_.body.size();
  return &rec_;
}

const Result<const BiffRecord*>& BiffCursor::peek() {
  // Reads only once; repeated peeks return the same result until the cursor moves on.
  if (!peeked_) peeked_.emplace(readAt(pos_, peekRec_, peekBuf_));
  return *peeked_;
}

}  // namespace wb::detail
