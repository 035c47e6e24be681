// A text file as the program writes its files: the system's 8-bit code page,
// each line followed by CR LF, no byte-order mark. Lines are collected in a
// buffer and reach the disk in large writes, so a million lines are quick.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringEncoder>

namespace qng {

class TextFile {
 public:
  TextFile();
  ~TextFile();  // closes quietly when close() was not reached
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Creates the file anew, replacing one that exists. Throws a Failure that
  // names the file and the reason.
  void create(const QString& path);
  // Takes an already open file (a temporary file made exclusively).
  void adopt(int fd, const QString& path);
  // Throws when the file is not open or the disk refuses the data.
  void writeLine(QStringView line);
  // Writes what is still buffered and closes; throws when that fails or the
  // file was never open.
  void close();
  bool isOpen() const { return file_.isOpen(); }

 private:
  void flush();
  QFile file_;
  QString path_;
  QStringEncoder encoder_;
  QByteArray buffer_;
  qsizetype used_ = 0;
};

}  // namespace qng
