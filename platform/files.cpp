#include "files.h"

#include <sys/stat.h>

#include <QFile>

namespace qng {

bool FileExists(const QString& path) {
  if (path.isEmpty()) return false;
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

}  // namespace qng
