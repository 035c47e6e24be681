#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>

#include "failure.h"
#include "rules/folder_walk.h"
#include "rules/names.h"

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
  // A disk that fills up midway takes part of a write and reports nothing
  // for it; only the next write of the rest fails with the system's reason
  // ("No space left on device"), which is what the user is told.
  QString write(QFileDevice& file, QByteArrayView data) override {
    qint64 done = 0;
    while (done < data.size()) {
      const qint64 written = file.write(data.data() + done, data.size() - done);
      if (written <= 0) {
        if (file.error() != QFileDevice::NoError) return file.errorString();
        return QStringLiteral("only %1 of %2 bytes were written").arg(done).arg(data.size());
      }
      done += written;
    }
    return {};
  }
};

DiskWriter& diskWriter() {
  static DiskWriter disk;
  return disk;
}

FileWriter* currentWriter = nullptr;

// True when the name and the file system's bytes spell each other: bytes
// that are not valid in the locale's encoding decode with a replacement
// character, which encodes to other bytes, and that name would point at
// some other file or none. The bytes are compared, not the decoded texts,
// which always match.
bool roundTrips(const QString& path, const QByteArray& bytes) { return QFile::encodeName(path) == bytes; }

std::string_view view(const QByteArray& bytes) { return {bytes.constData(), size_t(bytes.size())}; }

QString lastName(const QString& path) {
  qsizetype end = path.size();
  while (end > 0 && path.at(end - 1) == u'/') --end;
  const qsizetype slash = path.lastIndexOf(u'/', end - 1);
  return path.mid(slash + 1, end - slash - 1);
}

class DiskFileSystem : public FileSystem {
 public:
  int attributes(const QString& path) override {
    const QByteArray bytes = QFile::encodeName(path);
    struct stat st {};
    if (path.isEmpty() || !roundTrips(path, bytes) || ::lstat(bytes.constData(), &st) != 0)
      throw Failure(QStringLiteral("File not found: '%1'").arg(path), 53);
    const bool isLink = S_ISLNK(st.st_mode);
    if (isLink) {
      struct stat target {};
      if (::stat(bytes.constData(), &target) == 0) st = target;
      else st.st_mode = 0;  // a dangling link: neither folder nor file
    }
    const QString name = lastName(path);
    const std::u16string_view name16(reinterpret_cast<const char16_t*>(name.utf16()), size_t(name.size()));
    return rules::attributesOf(st, isLink, rules::isHiddenName(name16));
  }

  bool folder(const QString& path, FolderId* id) override {
    const QByteArray bytes = QFile::encodeName(path);
    struct stat st {};
    if (path.isEmpty() || !roundTrips(path, bytes) || ::stat(bytes.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
      return false;
    if (id) *id = {st.st_dev, st.st_ino};
    return true;
  }

  // The command line's walk lists its folders with the same code.
  int listFolder(const QByteArray& folder, std::vector<Entry>& subfolders, std::vector<Entry>* others) override {
    std::vector<rules::ListedEntry> found, rest;
    const int failure = rules::listFolder(folder.toStdString(), found, others ? &rest : nullptr);
    subfolders.reserve(subfolders.size() + found.size());
    for (const auto& e : found) subfolders.push_back({QByteArray(e.name.data(), qsizetype(e.name.size())), e.type});
    if (others) {
      others->reserve(others->size() + rest.size());
      for (const auto& e : rest) others->push_back({QByteArray(e.name.data(), qsizetype(e.name.size())), e.type});
    }
    return failure;
  }

  // Everything is asked relative to the open folder.
  void checkReadable(const QByteArray& folder, std::vector<FileCheck>& files) override {
    for (auto& f : files) f.attributes = -1;
    if (files.empty()) return;
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return;
    for (auto& f : files) {
      const char* name = f.name.constData();
      const bool hidden = rules::isHiddenName(view(f.name));
      bool isLink = f.type == DT_LNK;
      struct stat st {};
      if (f.type != DT_REG || hidden) {
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        isLink = S_ISLNK(st.st_mode);
        if (isLink && ::fstatat(dirFd, name, &st, 0) != 0) continue;
        if (!S_ISREG(st.st_mode)) continue;
      }
      if (::faccessat(dirFd, name, R_OK, AT_EACCESS) != 0) continue;
      f.attributes = hidden ? rules::attributesOf(st, isLink, true) : int(kAttrArchive);
    }
    ::close(dirFd);
  }

  void deleteFile(const QString& path) override {
    const QByteArray file = QFile::encodeName(path);
    if (::unlink(file.constData()) == 0) return;
    // A folder the user owns but may not write to is opened for this one
    // deletion and closed again; a read-only file is made writable too, so a
    // file system that honours that flag lets it go.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    struct stat st {};
    const bool folderChanged = ::stat(folder.constData(), &st) == 0 && (st.st_mode & S_IWUSR) == 0 &&
                               ::chmod(folder.constData(), st.st_mode | S_IWUSR) == 0;
    ::chmod(file.constData(), S_IRUSR | S_IWUSR);
    const int result = ::unlink(file.constData());
    const int error = errno;
    if (folderChanged) ::chmod(folder.constData(), st.st_mode & 07777);
    if (result != 0)
      throw Failure(
          QStringLiteral("The file '%1' could not be deleted: %2").arg(path, QString::fromLocal8Bit(strerror(error))),
          70);
  }

  std::vector<FolderEntry> folderEntries(const QString& folder) override {
    std::vector<FolderEntry> entries;
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return entries;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
      ::close(dirFd);
      return entries;
    }
    const uid_t me = ::getuid();
    while (const dirent* e = ::readdir(dir)) {
      const std::string_view name(e->d_name);
      if (name == "." || name == "..") continue;
      FolderEntry entry;
      entry.name = QFile::decodeName(e->d_name);
      struct stat st {};
      if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        entry.kind = S_ISREG(st.st_mode)   ? FolderEntry::File
                     : S_ISDIR(st.st_mode) ? FolderEntry::Folder
                     : S_ISLNK(st.st_mode) ? FolderEntry::Link
                                           : FolderEntry::Other;
        entry.ours = st.st_uid == me;
        entry.modified = st.st_mtime;
      }
      entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return entries;
  }

  bool removeFile(const QString& path) override {
    return !path.isEmpty() && ::unlink(QFile::encodeName(path).constData()) == 0;
  }

  bool removeFolder(const QString& path) override {
    return !path.isEmpty() && ::rmdir(QFile::encodeName(path).constData()) == 0;
  }
};

}  // namespace

FileSystem& diskFileSystem() {
  static DiskFileSystem disk;
  return disk;
}

FileWriter& fileWriter() { return currentWriter ? *currentWriter : diskWriter(); }

void setFileWriter(FileWriter* writer) { currentWriter = writer; }

}  // namespace qng
