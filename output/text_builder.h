// A long text built piece by piece (the clipboard copy of a million rows):
// the pieces are copied straight into a buffer that grows by doubling, and
// the buffer becomes the text at the end, without a copy.
#pragma once

#include <QString>
#include <algorithm>
#include <cstring>

namespace qng {

class TextBuilder {
 public:
  // Room for `units` 16-bit units, taken before they are needed.
  void reserve(qsizetype units) {
    if (units > buffer_.size()) grow(units);
  }
  void append(QStringView s) {
    QChar* at = room(s.size());
    std::memcpy(static_cast<void*>(at), s.data(), static_cast<size_t>(s.size()) * sizeof(QChar));
    used_ += s.size();
  }
  void append(QChar c) {
    *room(1) = c;
    ++used_;
  }
  // `count` blanks; nothing when it is not positive.
  void appendBlanks(qsizetype count) {
    if (count <= 0) return;
    std::fill_n(room(count), count, QChar(u' '));
    used_ += count;
  }
  qsizetype size() const { return used_; }
  QChar at(qsizetype i) const { return buffer_.at(i); }
  void truncate(qsizetype units) { used_ = std::min(used_, units); }
  QString take() {
    buffer_.truncate(used_);
    used_ = 0;
    return std::move(buffer_);
  }

 private:
  QChar* room(qsizetype n) {
    if (buffer_.size() - used_ < n) grow(used_ + n);
    return buffer_.data() + used_;
  }
  void grow(qsizetype need) { buffer_.resize(std::max<qsizetype>({need, 2 * buffer_.size(), 256})); }
  QString buffer_;  // its size is the room; used_ units of it hold the text
  qsizetype used_ = 0;
};

}  // namespace qng
