/*
 * Collects lines, encoded in the system code page, in a memory buffer and sends them to an
 * unbuffered QFile only when the next line would not fit, or at close. create or adopt must come
 * first: each opens the file and sizes the buffer. close and the destructor both flush before
 * closing, but only close reports a failed write.
 */
#include "text_file.h"

#include "platform/failure.h"

namespace qng {
namespace {

constexpr qsizetype kBufferSize = 1 << 20;

// The numbers the error report shows for the usual causes.
int failureNumber(QFileDevice::FileError e) {
  switch (e) {
    case QFileDevice::PermissionsError: return 70;
    case QFileDevice::OpenError: return 76;
    default: return 75;
  }
}

}  // namespace

TextFile::TextFile() : encoder_(QStringConverter::System) {}

TextFile::~TextFile() {
  if (!file_.isOpen()) return;
  try {
    flush();
  } catch (...) {
  }
  file_.close();
}

void TextFile::create(const QString& path) {
  path_ = path;
  file_.setFileName(path);
  if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
    throw Failure(QStringLiteral("The file '%1' could not be created: %2").arg(path, file_.errorString()),
                  failureNumber(file_.error()));
  buffer_.resize(kBufferSize);
  used_ = 0;
}

void TextFile::adopt(int fd, const QString& path) {
  path_ = path;
  if (!file_.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
    throw Failure(QStringLiteral("The file '%1' could not be written: %2").arg(path, file_.errorString()), 75);
  buffer_.resize(kBufferSize);
  used_ = 0;
}

void TextFile::writeLine(QStringView line) {
  if (!file_.isOpen())
    throw Failure(QStringLiteral("The file '%1' is not open for writing").arg(path_), 52);
  // requiredSpace is the encoder's worst case for this many UTF-16 units, and the 2 is for CR LF.
  // A line bigger than the whole buffer grows it after the flush, so appendToBuffer never runs
  // past the end.
  const qsizetype need = encoder_.requiredSpace(line.size()) + 2;
  if (used_ + need > buffer_.size()) {
    flush();
    if (need > buffer_.size()) buffer_.resize(need);
  }
  char* start = buffer_.data() + used_;
  char* end = encoder_.appendToBuffer(start, line);
  *end++ = '\r';
  *end++ = '\n';
  used_ += end - start;
}

void TextFile::flush() {
  if (used_ == 0) return;
  const qsizetype n = used_;
  used_ = 0;  // written or reported once, never again with the next line
  if (file_.write(buffer_.constData(), n) != n)
    throw Failure(QStringLiteral("The file '%1' could not be written: %2").arg(path_, file_.errorString()),
                  failureNumber(file_.error()));
}

void TextFile::close() {
  if (!file_.isOpen()) throw Failure(QStringLiteral("The file '%1' is not open").arg(path_), 52);
  try {
    flush();
  } catch (...) {
    // The file is closed even when the last write fails, so the destructor finds it closed and
    // does nothing more.
    file_.close();
    throw;
  }
  file_.close();
}

}  // namespace qng
