#include "files.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileDevice>

namespace qng {

bool FileExists(const QString& path) {
  if (path.isEmpty()) return false;
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

QString GetFileNameFromPath(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

namespace {

class DiskWriter : public FileWriter {
 public:
  QString write(QFileDevice& file, QByteArrayView data) override {
    const qint64 written = file.write(data.data(), data.size());
    if (written == data.size()) return {};
    const QString why = file.errorString();
    return why.isEmpty() ? QStringLiteral("only %1 of %2 bytes were written").arg(written).arg(data.size()) : why;
  }
};

DiskWriter& diskWriter() {
  static DiskWriter disk;
  return disk;
}

FileWriter* currentWriter = nullptr;

}  // namespace

FileWriter& fileWriter() { return currentWriter ? *currentWriter : diskWriter(); }

void setFileWriter(FileWriter* writer) { currentWriter = writer; }

}  // namespace qng
