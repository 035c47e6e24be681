// Small file helpers that never raise: they answer neutrally on failure.
// And the one door through which the program's own output files reach the
// disk, so a test can put a disk that refuses data behind it.
#pragma once

#include <QByteArrayView>
#include <QString>

class QFileDevice;

namespace qng {

// True when the path's last-modification time can be read (a file or a
// folder); false on any failure.
bool FileExists(const QString& path);

// Everything after the last folder separator.
QString GetFileNameFromPath(const QString& path);

class FileWriter {
 public:
  virtual ~FileWriter() = default;
  // Writes all of `data` to `file`: "" when it did, else why not (the disk
  // is full, the device is gone...).
  virtual QString write(QFileDevice& file, QByteArrayView data) = 0;
};

// The writer every output file goes through: the disk's own unless a test
// put another in place.
FileWriter& fileWriter();
// Puts `writer` in place; nullptr puts the disk's own back.
void setFileWriter(FileWriter* writer);

}  // namespace qng
