// The file system as the logic reaches it: small helpers that never raise
// (they answer neutrally on failure), the interface behind which the folder
// walk lists folders and reads attributes and the exports find and delete
// their files, and the one door through which the program's own output
// files reach the disk, so a test can put a disk that refuses data behind
// it.
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <utility>
#include <vector>

#include "rules/folder_walk.h"

class QFileDevice;

namespace qng {

// True when the path's last-modification time can be read (a file or a
// folder); false on any failure.
bool FileExists(const QString& path);

// Everything after the last folder separator.
QString GetFileNameFromPath(const QString& path);

// File attribute bits, as the walk and the handlers compare them; the
// folder walk's rules define them.
using rules::FileAttribute;
using enum rules::FileAttribute;

// Paths the user sees are QStrings in the locale's encoding; names from a
// listing, and the folders they are asked about, are the file system's
// bytes. diskFileSystem() is the real one; tests put a stand-in in the
// Context to answer what this platform never does (the system attribute).
class FileSystem {
 public:
  struct Entry {
    QByteArray name;     // as the file system spells it
    unsigned char type;  // the listing's entry type (DT_REG, DT_LNK, ...)
  };
  // A folder's identity: a folder reached again through a link is the same.
  using FolderId = std::pair<dev_t, ino_t>;
  // One entry of a folder to be checked; `attributes` is the answer.
  struct FileCheck {
    QByteArray name;
    unsigned char type;
    int attributes = -1;
  };

  virtual ~FileSystem() = default;

  // The path's attribute value: read-only when the user's permission class
  // (owner, group or others, by the mode bits, so root sees what the owner
  // sees) has no write bit; hidden when the name starts with "."; folder;
  // archive for every regular file; reparse point for a symbolic link.
  // System never occurs here. Throws Failure (number 53) when the path
  // cannot be read.
  virtual int attributes(const QString& path) = 0;

  // An existing folder (a link to a folder counts), with its identity when
  // `id` is given; false on any failure.
  virtual bool folder(const QString& path, FolderId* id) = 0;

  // Lists `folder` (ending in "/"): its subfolders, links to folders
  // included, in the case-blind name order; with `others`, every other
  // entry appended in the listing's order. Returns 0, or the errno of a
  // listing that failed (at its start or part way).
  virtual int listFolder(const QByteArray& folder, std::vector<Entry>& subfolders, std::vector<Entry>* others) = 0;

  // For each of `files` (entries of `folder`, which ends in "/"): its
  // attribute value when it is a regular file (links followed) that the
  // user may open for reading, else -1. The value is exact for hidden
  // names; for the others it may lack the read-only and reparse-point bits,
  // which the walk does not look at there. The disk's answer costs one
  // permission check per file, plus a status read for links and hidden
  // names: with a hundred thousand files the walk would otherwise spend
  // most of its time in the kernel.
  virtual void checkReadable(const QByteArray& folder, std::vector<FileCheck>& files) = 0;

  // Deletes the file at `path`, also when it is read-only or sits in a
  // folder the user owns but may not write to (opened for this one deletion
  // and closed again). Throws Failure (number 70) that names the file and
  // the reason when it stays.
  virtual void deleteFile(const QString& path) = 0;

  // One entry of a folder as it is, a link not followed.
  struct FolderEntry {
    enum Kind { File, Folder, Link, Other };
    QString name;
    Kind kind = Other;    // Other also when its status cannot be read
    bool ours = false;    // owned by the user the program runs as
    qint64 modified = 0;  // last modification, seconds since the epoch
  };

  // Every entry of `folder`, hidden ones included, "." and ".." not; none
  // when it cannot be listed.
  virtual std::vector<FolderEntry> folderEntries(const QString& folder) = 0;

  // Removes a file, plainly: nothing is opened or made writable for it.
  // False when it stays.
  virtual bool removeFile(const QString& path) = 0;

  // Removes an empty folder; false when it stays.
  virtual bool removeFolder(const QString& path) = 0;
};

// The disk's own file system.
FileSystem& diskFileSystem();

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
