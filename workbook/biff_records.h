// The record layer of a BIFF stream (MS-XLS 2.1.4): 2-byte type, 2-byte
// size, then the body. A record whose size runs past the end of the
// stream is reported, never read.
#pragma once

#include <cstdint>
#include <string_view>

namespace wb::detail {

namespace rt {
constexpr uint16_t Bof = 0x0809, Eof = 0x000A, FilePass = 0x002F, Codepage = 0x0042, BoundSheet = 0x0085,
                   WsBool = 0x0081, Obj = 0x005D, Txo = 0x01B6, Continue = 0x003C, Note = 0x001C,
                   InterfaceHdr = 0x00E1, UsrExcl = 0x0194, FileLock = 0x0195, RrdInfo = 0x0196, RrdHead = 0x0138;
}

struct BiffRecord {
  uint16_t type = 0;
  uint64_t pos = 0;  // offset of the record header in the stream
  std::string_view body;
  uint64_t bodyPos() const { return pos + 4; }
};

class BiffCursor {
 public:
  enum class Step { Ok, End, Damaged };
  explicit BiffCursor(std::string_view stream, uint64_t at = 0) : s_(stream), pos_(at) {}
  Step next(BiffRecord& r) {
    if (pos_ >= s_.size()) return Step::End;
    if (s_.size() - pos_ < 4) return Step::Damaged;
    auto b = [&](uint64_t i) { return static_cast<uint8_t>(s_[pos_ + i]); };
    r.type = static_cast<uint16_t>(b(0) | (b(1) << 8));
    const uint32_t size = static_cast<uint32_t>(b(2) | (b(3) << 8));
    if (s_.size() - pos_ - 4 < size) return Step::Damaged;
    r.pos = pos_;
    r.body = s_.substr(pos_ + 4, size);
    pos_ += 4 + size;
    return Step::Ok;
  }
  // The record after the current one, without moving.
  Step peek(BiffRecord& r) const {
    BiffCursor copy = *this;
    return copy.next(r);
  }
  uint64_t offset() const { return pos_; }

 private:
  std::string_view s_;
  uint64_t pos_;
};

}  // namespace wb::detail
