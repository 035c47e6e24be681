#include "text_file.h"

#include <algorithm>
#include <cstring>

#include <unistd.h>

#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>

#include "failure.h"
#include "files.h"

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

// Qt's encoder for the system's code page goes through a temporary array
// per call, which for a million short lines costs more than the writing.
// Where that code page is UTF-8 (on Linux it always is), the UTF-8 encoder
// gives the same bytes straight into the buffer; the probe holds the
// characters where encoders differ: non-ASCII, a pair and a lone surrogate.
QStringConverter::Encoding systemEncoding() {
  static const QStringConverter::Encoding encoding = [] {
    const QString probe = QStringLiteral("a\u00E9\u6771") + QChar(0xD83D) + QChar(0xDE00) + QChar(0xD800) + u'z';
    QStringEncoder system(QStringConverter::System);
    QStringEncoder utf8(QStringConverter::Utf8);
    const QByteArray a = system.encode(probe);
    const QByteArray b = utf8.encode(probe);
    return a == b ? QStringConverter::Utf8 : QStringConverter::System;
  }();
  return encoding;
}

}  // namespace

// Cells are encoded one by one: each on its own, as a line's cells are
// always apart (tabs between them), so nothing waits in the encoder.
TextLine::TextLine() : encoder_(systemEncoding(), QStringConverter::Flag::Stateless) {}

void TextLine::grow(qsizetype need) {
  const qsizetype capacity = std::max<qsizetype>({need, 2 * capacity_, 256});
  auto bytes = std::make_unique<char[]>(static_cast<size_t>(capacity));
  if (used_ > 0) std::memcpy(bytes.get(), bytes_.get(), static_cast<size_t>(used_));
  bytes_ = std::move(bytes);
  capacity_ = capacity;
}

TextFile::TextFile() : encoder_(systemEncoding()) {}

TextFile::~TextFile() {
  if (!isOpen()) return;
  if (auto* save = qobject_cast<QSaveFile*>(file_.get())) {
    save->cancelWriting();  // the file under the name stays as it was
    return;
  }
  try {
    flush();
  } catch (...) {
  }
  file_->close();
}

void TextFile::create(const QString& path) {
  path_ = path;
  auto file = std::make_unique<QSaveFile>(path);
  // A folder that takes no new file while the file itself may be written
  // gets it written in place, as it always could be (docs/exports.md).
  file->setDirectWriteFallback(true);
  if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
    throw Failure(QStringLiteral("The file '%1' could not be created: %2").arg(path, file->errorString()),
                  failureNumber(file->error()));
  file_ = std::move(file);
  buffer_.resize(kBufferSize);
  used_ = 0;
}

void TextFile::createTemporary(const QString& folder, const QString& pattern) {
  QTemporaryFile temp(folder + u'/' + pattern);
  temp.setAutoRemove(false);
  if (!temp.open())
    throw Failure(QStringLiteral("No temporary file could be created in '%1': %2").arg(folder, temp.errorString()), 75);
  // The descriptor moves to the writer; the name stays with the file.
  adopt(::dup(temp.handle()), temp.fileName());
}

void TextFile::adopt(int fd, const QString& path) {
  path_ = path;
  auto file = std::make_unique<QFile>();
  if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
    throw Failure(QStringLiteral("The file '%1' could not be written: %2").arg(path, file->errorString()), 75);
  file_ = std::move(file);
  buffer_.resize(kBufferSize);
  used_ = 0;
}

void TextFile::writeLine(QStringView line) {
  if (!isOpen()) throw Failure(QStringLiteral("The file '%1' is not open for writing").arg(path_), 52);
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

void TextFile::writeLine(const TextLine& line) {
  if (!isOpen()) throw Failure(QStringLiteral("The file '%1' is not open for writing").arg(path_), 52);
  const QByteArrayView bytes = line.bytes();
  const qsizetype need = bytes.size() + 2;
  if (used_ + need > buffer_.size()) {
    flush();
    if (need > buffer_.size()) buffer_.resize(need);
  }
  char* at = buffer_.data() + used_;
  std::memcpy(at, bytes.data(), static_cast<size_t>(bytes.size()));
  at[bytes.size()] = '\r';
  at[bytes.size() + 1] = '\n';
  used_ += need;
}

void TextFile::flush() {
  if (used_ == 0) return;
  const qsizetype n = used_;
  used_ = 0;  // written or reported once, never again with the next line
  const QString why = fileWriter().write(*file_, QByteArrayView(buffer_.constData(), n));
  if (!why.isEmpty())
    throw Failure(QStringLiteral("The file '%1' could not be written: %2").arg(path_, why),
                  failureNumber(file_->error()));
}

void TextFile::close() {
  if (!isOpen()) throw Failure(QStringLiteral("The file '%1' is not open").arg(path_), 52);
  auto* save = qobject_cast<QSaveFile*>(file_.get());
  try {
    flush();
  } catch (...) {
    if (save) save->cancelWriting();
    else file_->close();
    throw;
  }
  if (!save) {
    file_->close();
    return;
  }
  if (!save->commit())
    throw Failure(QStringLiteral("The file '%1' could not be written: %2").arg(path_, save->errorString()),
                  failureNumber(save->error()));
}

}  // namespace qng
