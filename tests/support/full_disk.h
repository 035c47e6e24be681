// A disk that fills up: put in place of the program's file writer for the
// life of the object, it takes `room` bytes in all and then refuses every
// write as a full disk does (what fit is really written).
#pragma once

#include <QFileDevice>
#include <algorithm>

#include "platform/files.h"

namespace qng::testing {

class FullDisk : public FileWriter {
 public:
  explicit FullDisk(qint64 room) : room_(room) { setFileWriter(this); }
  ~FullDisk() override { setFileWriter(nullptr); }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  QString write(QFileDevice& file, QByteArrayView data) override {
    ++writes;
    const qint64 fits = std::min<qint64>(room_, data.size());
    if (fits > 0 && file.write(data.data(), fits) != fits) return file.errorString();
    room_ -= fits;
    if (fits < data.size()) {
      ++refused;
      return QStringLiteral("No space left on device");
    }
    return {};
  }

  int writes = 0, refused = 0;

 private:
  qint64 room_;
};

}  // namespace qng::testing
