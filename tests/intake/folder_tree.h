// Real folder trees in a temporary folder for the folder walk's tests.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// Readable paths in gtest's failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace qng::testing {

class FolderTree {
 public:
  FolderTree() { EXPECT_TRUE(dir_.isValid()); }

  // The tree's root, without a trailing separator.
  QString root() const { return dir_.path(); }
  QString path(const QString& relative) const { return root() + u'/' + relative; }

  // Creates the file (and its folders) with the given permission bits.
  QString file(const QString& relative, mode_t mode = 0644) {
    const QString p = path(relative);
    QDir().mkpath(p.left(p.lastIndexOf(u'/')));
    QFile f(p);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(p);
    f.write("x");
    f.close();
    ::chmod(QFile::encodeName(p).constData(), mode);
    return p;
  }
  QString folder(const QString& relative) {
    const QString p = path(relative);
    EXPECT_TRUE(QDir().mkpath(p)) << qPrintable(p);
    return p;
  }
  // A link at `relative` pointing to `target` (as written into the link).
  QString link(const QString& relative, const QString& target) {
    const QString p = path(relative);
    EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(p).constData()), 0);
    return p;
  }

 private:
  QTemporaryDir dir_;
};

}  // namespace qng::testing
