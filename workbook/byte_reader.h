// Bounds-checked little-endian reading over a byte span. Every binary
// reader (xlsb records, compound files, BIFF) reads through this one class
// so that no caller checks bounds by hand.
//
// A read past the end never touches memory outside the span: it returns
// false (or zero) and sets the sticky failed() flag, so a sequence of reads
// can be checked once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text.h"

namespace wb {

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::string_view bytes) : data_(bytes) {}
  ByteReader(const void* data, size_t size) : data_(static_cast<const char*>(data), size) {}

  size_t size() const { return data_.size(); }
  size_t offset() const { return pos_; }
  size_t remaining() const { return data_.size() - pos_; }
  bool atEnd() const { return pos_ >= data_.size(); }
  // True once any read or skip went past the end.
  bool failed() const { return failed_; }

  // Moves to an absolute offset; false (and failed) when beyond the end.
  bool seek(size_t offset) {
    if (offset > data_.size()) return fail();
    pos_ = offset;
    return true;
  }
  bool skip(size_t n) {
    if (n > remaining()) return fail();
    pos_ += n;
    return true;
  }

  bool u8(uint8_t& v) { return readLe(v); }
  bool u16(uint16_t& v) { return readLe(v); }
  bool u32(uint32_t& v) { return readLe(v); }
  bool u64(uint64_t& v) { return readLe(v); }
  bool i32(int32_t& v) {
    uint32_t u = 0;
    if (!readLe(u)) return false;
    v = static_cast<int32_t>(u);
    return true;
  }
  // Value-returning forms: 0 on failure (check failed() afterwards).
  uint8_t u8() { return valueLe<uint8_t>(); }
  uint16_t u16() { return valueLe<uint16_t>(); }
  uint32_t u32() { return valueLe<uint32_t>(); }
  uint64_t u64() { return valueLe<uint64_t>(); }

  // `n` raw bytes as a view into the underlying span.
  bool bytes(size_t n, std::string_view& out) {
    if (n > remaining()) return fail();
    out = data_.substr(pos_, n);
    pos_ += n;
    return true;
  }
  // A reader over the next `n` bytes (advances past them).
  bool sub(size_t n, ByteReader& out) {
    std::string_view v;
    if (!bytes(n, v)) return false;
    out = ByteReader(v);
    return true;
  }

  // `count` UTF-16LE code units, appended to `out` as UTF-8 (unpaired
  // surrogates become U+FFFD).
  bool utf16(size_t count, std::string& out) {
    if (count > remaining() / 2) return fail();
    appendUtf16LeAsUtf8(out, data_.substr(pos_, count * 2));
    pos_ += count * 2;
    return true;
  }
  // `count` 8-bit characters taken as U+0000..U+00FF (Latin-1), as UTF-8.
  bool latin1(size_t count, std::string& out) {
    if (count > remaining()) return fail();
    for (size_t i = 0; i < count; ++i) appendUtf8(out, static_cast<uint8_t>(data_[pos_ + i]));
    pos_ += count;
    return true;
  }

 private:
  template <class T>
  bool readLe(T& v) {
    if (sizeof(T) > remaining()) return fail();
    uint64_t acc = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
      acc |= static_cast<uint64_t>(static_cast<uint8_t>(data_[pos_ + i])) << (8 * i);
    v = static_cast<T>(acc);
    pos_ += sizeof(T);
    return true;
  }
  template <class T>
  T valueLe() {
    T v = 0;
    readLe(v);
    return v;
  }
  bool fail() {
    failed_ = true;
    return false;
  }

  std::string_view data_;
  size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace wb
