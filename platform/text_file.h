// A text file as the program writes its files: the system's 8-bit code page,
// each line followed by CR LF, no byte-order mark. Lines are collected in a
// buffer and reach the disk in large writes, so a million lines are quick.
// A file created by name is written beside that name and takes its place
// only when close() succeeds: a save that fails halfway, or is never
// finished, leaves the file that was there as it was (docs/exports.md).
#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QStringEncoder>
#include <cstring>
#include <memory>

namespace qng {

// One line on its way into a TextFile, kept in the file's encoding as it is
// built (so a million lines are encoded once, cell by cell, not built in
// 16-bit text first). Its length is counted in 16-bit units, as the
// program's column widths are.
class TextLine {
 public:
  TextLine();
  void clear() {
    used_ = 0;
    units_ = 0;
  }
  void append(QStringView text) {
    char* at = room(encoder_.requiredSpace(text.size()));
    used_ = encoder_.appendToBuffer(at, text) - bytes_.get();
    units_ += text.size();
  }
  // `count` blanks (nothing when it is not positive), then `ascii`.
  void appendBlanksAnd(qsizetype count, char ascii) {
    if (count < 0) count = 0;
    char* at = room(count + 1);
    std::memset(at, ' ', static_cast<size_t>(count));
    at[count] = ascii;
    used_ += count + 1;
    units_ += count + 1;
  }
  qsizetype units() const { return units_; }
  QByteArrayView bytes() const { return {bytes_.get(), used_}; }

  // Where the line stands, to go back to it when a cell must come out again.
  struct Mark {
    qsizetype bytes, units;
  };
  Mark mark() const { return {used_, units_}; }
  void rewind(Mark m) {
    used_ = m.bytes;
    units_ = m.units;
  }

 private:
  // Room for `n` more bytes at the end.
  char* room(qsizetype n) {
    if (capacity_ - used_ < n) grow(used_ + n);
    return bytes_.get() + used_;
  }
  void grow(qsizetype need);
  QStringEncoder encoder_;
  std::unique_ptr<char[]> bytes_;
  qsizetype capacity_ = 0, used_ = 0, units_ = 0;
};

class TextFile {
 public:
  TextFile();
  ~TextFile();  // when close() was not reached: a created file is dropped
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Starts the file that will replace `path` (or be new there) when closed.
  // Throws a Failure that names the file and the reason.
  void create(const QString& path);
  // Starts a new file in `folder` whose name is `pattern` with its
  // "XXXXXX" made unpredictable, created exclusively and readable by this
  // user alone; its lines go straight into it, and it stays when closed.
  // Throws a Failure that names the folder and the reason when it cannot
  // be created, or the file when it cannot be written; path() names it as
  // soon as it exists.
  void createTemporary(const QString& folder, const QString& pattern);
  // The file started last; empty before.
  const QString& path() const { return path_; }
  // Throws when the file is not open or the disk refuses the data.
  void writeLine(QStringView line);
  void writeLine(const TextLine& line);
  // Writes what is still buffered, closes, and puts a created file in
  // place; throws when that fails (a created file is then dropped) or the
  // file was never open.
  void close();
  bool isOpen() const { return file_ && file_->isOpen(); }

 private:
  void flush();
  void adopt(int fd, const QString& path);
  std::unique_ptr<QFileDevice> file_;  // created by name: a QSaveFile, written beside it
  QString path_;
  QStringEncoder encoder_;
  QByteArray buffer_;
  qsizetype used_ = 0;
};

}  // namespace qng
