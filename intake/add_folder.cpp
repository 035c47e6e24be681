#include "add_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QHash>
#include <QStringEncoder>
#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>
#include <vector>

#include "intake/add_files.h"
#include "platform/error_trap.h"
#include "platform/failure.h"
#include "rules/folder_walk.h"
#include "rules/names.h"

namespace qng {

namespace {

const QString kButtonTag = QStringLiteral("in Quillmark2021/08/31.Form1.PushButton4_Click ");
const QString kWalkTag = QStringLiteral("in VelmorTitle2021/08/31.AddFolder.GetSubDirectories2016 ");

// Folder attribute values that leave a folder out of the walk: folder +
// hidden + system, with or without reparse point. Compared for equality.
constexpr int kHiddenSystemFolder = 22;
constexpr int kHiddenSystemLink = 1046;
// A hidden regular file (hidden + archive) is never added.
constexpr int kHiddenFile = 34;
// The classic path limit the walk keeps: longer folders are not looked into.
constexpr int kMaxPath = 260;

// The last folder chosen, for as long as the program runs.
QString gLastFolder;

AttributeSource& attributeSource() {
  static AttributeSource source;
  return source;
}

QByteArray encodePath(const QString& path) { return QFile::encodeName(path); }

// True when the name and the file system's bytes spell each other: bytes
// that are not valid in the locale's encoding decode with a replacement
// character, which encodes to other bytes, and that name would point at
// some other file or none. The bytes are compared, not the decoded texts,
// which always match.
bool roundTrips(const QString& path, const QByteArray& bytes) { return QFile::encodeName(path) == bytes; }

// The shared rules take names as UTF-16 views.
std::u16string_view u16(const QString& s) { return {reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())}; }

QString lastName(const QString& path) {
  qsizetype end = path.size();
  while (end > 0 && path.at(end - 1) == u'/') --end;
  const qsizetype slash = path.lastIndexOf(u'/', end - 1);
  return path.mid(slash + 1, end - slash - 1);
}

// `st` describes the link's target when `isLink`.
int attributesOf(const struct stat& st, bool isLink, const QString& name) {
  int attr = isLink ? kAttrReparsePoint : 0;
  if (S_ISDIR(st.st_mode)) attr |= kAttrFolder;
  if (S_ISREG(st.st_mode)) attr |= kAttrArchive;
  if (rules::readOnlyFor(st)) attr |= kAttrReadOnly;
  if (rules::isHiddenName(u16(name))) attr |= kAttrHidden;
  return attr;
}

int realAttributes(const QString& path) {
  const QByteArray bytes = encodePath(path);
  struct stat st {};
  if (path.isEmpty() || !roundTrips(path, bytes) || ::lstat(bytes.constData(), &st) != 0)
    throw Failure(QStringLiteral("File not found: '%1'").arg(path), 53);
  const bool isLink = S_ISLNK(st.st_mode);
  if (isLink) {
    struct stat target {};
    if (::stat(bytes.constData(), &target) == 0) st = target;
    else st.st_mode = 0;  // a dangling link: neither folder nor file
  }
  return attributesOf(st, isLink, lastName(path));
}

// "/" (or "//", as the folder list spells it): the walk always enters it.
bool isRootFolder(const QString& folder) {
  return !folder.isEmpty() && std::all_of(folder.begin(), folder.end(), [](QChar c) { return c == u'/'; });
}

bool excludedAttributes(int attr) { return attr == kHiddenSystemFolder || attr == kHiddenSystemLink; }

// Names in a steady order, close to the one the original platform's file
// system gives (by name, ignoring case); readdir's own order is arbitrary.
// The command line's walk uses the same order.
bool nameBefore(const QString& a, const QString& b) { return rules::nameBefore(u16(a), u16(b)); }

struct DirCloser {
  DIR* dir;
  ~DirCloser() {
    if (dir) ::closedir(dir);
  }
};

using FolderId = std::pair<dev_t, ino_t>;

struct Walk {
  FolderListing* listing = nullptr;
  // Every folder looked into so far, by device and inode.
  std::set<FolderId> reached;
  // Attribute values read when a folder was looked into; the same folder's
  // value is asked again when the levels are joined.
  QHash<QString, int> attributes;

  bool excluded(const QString& folder) {
    if (isRootFolder(folder)) return false;
    auto known = attributes.constFind(folder);
    const int attr = known != attributes.constEnd() ? *known : GetAttr(folder);
    attributes.insert(folder, attr);
    return excludedAttributes(attr);
  }
};

// IsFolder, also giving the folder's identity.
bool folderId(const QString& path, FolderId& id) {
  const QByteArray bytes = encodePath(path);
  struct stat st {};
  if (path.isEmpty() || !roundTrips(path, bytes) || ::stat(bytes.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
    return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

// A name the walk may enter: short enough, free of unsafe characters, no
// "?", not "." or "..", and expressible in the file system's bytes.
bool usableSubfolderName(const QString& name, const QByteArray& raw) {
  return name.size() < kMaxPath && !HasUnsafeCharacters(name) && !name.contains(u'?') && name != u"." &&
         name != u".." && roundTrips(name, raw);
}

// The subfolders' names (links to folders included) in the steady order of
// sortNames; the errno of a failed listing, 0 when it succeeded.
struct Entry {
  QString name;
  QByteArray raw;
};

int listSubfolders(const QByteArray& folderBytes, std::vector<Entry>& names,
                   std::vector<FolderListing::Entry>* others) {
  std::vector<rules::ListedEntry> subfolders, rest;
  const int failure = rules::listFolder(folderBytes.toStdString(), subfolders, others ? &rest : nullptr);
  names.reserve(subfolders.size());
  for (const auto& e : subfolders) {
    const QByteArray raw(e.name.data(), qsizetype(e.name.size()));
    names.push_back({QFile::decodeName(raw), raw});
  }
  if (others) {
    others->reserve(others->size() + rest.size());
    for (const auto& e : rest) others->push_back({QByteArray(e.name.data(), qsizetype(e.name.size())), e.type});
  }
  return failure;
}

void removeFirst(QStringList& folders, const QString& folder) {
  const qsizetype at = folders.indexOf(folder);
  if (at >= 0) folders.removeAt(at);
}

void walkLevel(Context& ctx, QStringList& folders, bool recurse, Walk& walk) {
  ErrorTrap trap(ctx.messages, kWalkTag);
  QStringList subfolders;  // 104

  const QStringList level = folders;  // 106: entries may be removed below
  for (const QString& folder : level) {
    FolderId id;
    if (!folderId(folder, id)) continue;      // 108
    if (folder.size() >= kMaxPath) continue;  // 110
    // A folder already looked into in this walk (reached again through a
    // link back to an ancestor, or a second link to one folder) is left out
    // like one that refuses listing: a link cycle would otherwise repeat
    // its files until the path length stops it.
    if (!walk.reached.insert(id).second) {
      removeFirst(folders, folder);
      continue;
    }
    ctx.events.yield();  // 112, 114
    if (!trap.test(116, [&] { return !walk.excluded(folder); })) continue;

    const QByteArray folderBytes = encodePath(folder);
    std::vector<Entry> found;
    std::vector<FolderListing::Entry>* others = walk.listing ? &walk.listing->entries[folder] : nullptr;
    const int failure = listSubfolders(folderBytes, found, others);  // 118
    for (const auto& [name, raw] : found) {
      ctx.events.yield();                              // 120, 122
      if (!usableSubfolderName(name, raw)) continue;  // 124-130
      subfolders << folder + name + u'/';              // 132, 134
    }
    // 138: a folder that refuses listing (permission denied, path not
    // found) is dropped with its files; the subfolders found so far stay.
    if (failure == EACCES || failure == EPERM || failure == ENOENT || failure == ENOTDIR)
      removeFirst(folders, folder);  // 140-148
  }

  if (recurse && !subfolders.isEmpty()) walkLevel(ctx, subfolders, true, walk);  // 150

  for (const QString& sub : std::as_const(subfolders)) {  // 152
    if (!IsFolder(sub)) continue;                         // 154
    ctx.events.yield();                                   // 156
    if (trap.test(158, [&] { return !walk.excluded(sub); })) folders << sub;  // 160
  }
}

// Chosen folder plus one separator; the clean-up of the joined file paths
// takes care of the doubled one at "/".
QString folderEntry(const QString& folder) { return folder + u'/'; }

}  // namespace

ScopedAttributeSource::ScopedAttributeSource(AttributeSource source)
    : previous_(std::exchange(attributeSource(), std::move(source))) {}
ScopedAttributeSource::~ScopedAttributeSource() { attributeSource() = std::move(previous_); }

int GetAttr(const QString& path) {
  if (const auto& source = attributeSource()) return source(path);
  return realAttributes(path);
}

bool IsFolder(const QString& path) {
  if (path.isEmpty()) return false;
  const QByteArray bytes = encodePath(path);
  struct stat st {};
  return roundTrips(path, bytes) && ::stat(bytes.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsOpenableFile(const QString& path) {
  if (path.isEmpty()) return false;
  const QByteArray bytes = encodePath(path);
  if (!roundTrips(path, bytes)) return false;
  // O_NONBLOCK: a named pipe must not hold the walk until a writer appears.
  const int fd = ::open(bytes.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return regular;
}

bool HasUnsafeCharacters(const QString& name) {
  for (QChar c : name) {
    const ushort u = c.unicode();
    if (u < 32 || (u >= 127 && u <= 159) || u == u'?') return true;
  }
  QStringEncoder encoder(QStringConverter::System, QStringConverter::Flag::Stateless);
  const QByteArray encoded = encoder.encode(name);
  return encoder.hasError();
}

bool WildcardMatch(const QString& pattern, const QString& name) { return rules::wildcardMatch(u16(pattern), u16(name)); }

namespace {

struct ListedFile {
  QString name;
  int attributes;  // exact for hidden names; the others can never be 34
};

// The name survives the trip to bytes and back unless decoding had to
// replace something; only then is the slower check needed.
bool nameRoundTrips(const QString& name, const QByteArray& raw) {
  return !name.contains(QChar::ReplacementCharacter) || roundTrips(name, raw);
}

// The matching regular files of a folder that the user may open for
// reading, with their attribute values. Everything is asked relative to the
// open folder, and a file costs one permission check (plus a status read
// for links and hidden names) instead of an open, a status read and a
// close: with a hundred thousand files the walk would otherwise spend most
// of its time in the kernel.
std::vector<ListedFile> listOpenableFiles(const QString& folder, const QString& pattern,
                                         const std::vector<FolderListing::Entry>* known = nullptr) {
  QString dirPath = folder;
  if (!dirPath.endsWith(u'/')) dirPath += u'/';
  const QByteArray dirBytes = encodePath(dirPath);
  std::vector<ListedFile> files;
  if (!roundTrips(dirPath, dirBytes)) return files;
  std::vector<FolderListing::Entry> listed;
  if (!known) {
    DirCloser dir{::opendir(dirBytes.constData())};
    if (!dir.dir) return files;
    while (const dirent* entry = ::readdir(dir.dir)) {
      if (entry->d_type == DT_DIR) continue;
      const QByteArray raw(entry->d_name);
      if (raw != "." && raw != "..") listed.push_back({raw, entry->d_type});
    }
    known = &listed;
  }
  const int dirFd = ::open(dirBytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return files;
  for (const auto& [raw, type] : *known) {
    if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) continue;
    const QString name = QFile::decodeName(raw);
    if (!WildcardMatch(pattern, name) || !nameRoundTrips(name, raw)) continue;
    const bool hidden = rules::isHiddenName(u16(name));
    bool isLink = type == DT_LNK;
    struct stat st {};
    if (type != DT_REG || hidden) {
      if (::fstatat(dirFd, raw.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      isLink = S_ISLNK(st.st_mode);
      if (isLink && ::fstatat(dirFd, raw.constData(), &st, 0) != 0) continue;
      if (!S_ISREG(st.st_mode)) continue;
    }
    if (::faccessat(dirFd, raw.constData(), R_OK, AT_EACCESS) != 0) continue;
    files.push_back({name, hidden ? attributesOf(st, isLink, name) : int(kAttrArchive)});
  }
  ::close(dirFd);
  std::sort(files.begin(), files.end(), [](const ListedFile& a, const ListedFile& b) { return nameBefore(a.name, b.name); });
  return files;
}

}  // namespace

QStringList ListMatchingFiles(const QString& folder, const QString& pattern) {
  QStringList names;
  for (const ListedFile& f : listOpenableFiles(folder, pattern)) names << f.name;
  return names;
}

void GetSubDirectories2016(Context& ctx, QStringList& folders, bool recurse, FolderListing* listing) {
  Walk walk;
  walk.listing = listing;
  walkLevel(ctx, folders, recurse, walk);
}

void AddMatchingFiles(Context& ctx, const QStringList& folders, const QString& pattern, ErrorTrap* trap,
                      FolderListing* listing) {
  const auto step = [trap](int label, auto&& statement) {
    if (trap) trap->run(label, statement);
    else statement();
  };
  const auto test = [trap](int label, auto&& condition) {
    return trap ? trap->test(label, condition) : static_cast<bool>(condition());
  };
  for (const QString& entry : folders) {  // 116
    if (entry.isEmpty()) continue;
    QString folder;
    step(118, [&] { folder = entry.chopped(1); });
    std::vector<ListedFile> files;
    step(120, [&] {
      auto known = listing ? listing->entries.find(entry) : QHash<QString, std::vector<FolderListing::Entry>>::iterator();
      if (listing && known != listing->entries.end()) {
        files = listOpenableFiles(folder, pattern, &*known);
        listing->entries.erase(known);
      } else {
        files = listOpenableFiles(folder, pattern);
      }
    });
    for (const ListedFile& file : files) {             // 122
      if (rules::isTildeName(u16(file.name))) continue;  // 124
      const QString path = folder + u'/' + file.name;  // 126
      // The listing has just checked the file and read what decides its
      // attribute value; a stand-in attribute source (tests) still answers.
      const auto attributes = [&] { return attributeSource() ? GetAttr(path) : file.attributes; };
      if (test(128, [&] { return attributes() != kHiddenFile; }))
        step(128, [&] {
          // The clean-up only ever changes a path with a doubled separator;
          // skipping it otherwise spares a copy per file of a large walk.
          ctx.ListView1.addRow(path.contains(QLatin1String("//")) ? RemoveDoubleBackslashes(path) : path);
        });
    }  // 130
  }
}

QString BrowseForFolder(Context& ctx, const QString& title, const QString& initialFolder) {
  const QString chosen = ctx.folders.browseForFolder(title, initialFolder);
  return IsFolder(chosen) ? chosen : QString();
}

void PushButton4_Click(Context& ctx) {
  ErrorTrap trap(ctx.messages, kButtonTag);
  QString extension;
  trap.run(100, [&] {
    extension = ctx.prompt.ask(QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt "
                                              "files, doc for all doc files, etc.)"),
                               ctx.shortTitle, ctx.settings.get(QStringLiteral("Extension"), QStringLiteral("xl*")));
  });
  if (trap.test(102, [&] { return extension.isEmpty(); }, false)) return;
  trap.run(104, [&] { ctx.settings.save(QStringLiteral("Extension"), extension); });

  QString chosen;
  trap.run(106, [&] {
    gLastFolder = ctx.settings.get(QStringLiteral("LastFolder"), QString());
    chosen = BrowseForFolder(ctx, QStringLiteral("Please select folder:"), gLastFolder);
  });
  if (trap.test(108, [&] { return chosen.isEmpty(); }, false)) return;
  trap.run(333, [&] { gLastFolder = chosen; });
  trap.run(334, [&] { ctx.settings.save(QStringLiteral("LastFolder"), gLastFolder); });

  trap.run(110, [&] { ctx.form.setPointer(kPointerHourglass); });
  QStringList folders;
  trap.run(112, [&] { folders = QStringList{folderEntry(chosen)}; });
  FolderListing listing;
  trap.run(114, [&] { GetSubDirectories2016(ctx, folders, true, &listing); });
  AddMatchingFiles(ctx, folders, QStringLiteral("*.") + extension, &trap, &listing);
  trap.run(132, [&] { ctx.form.setPointer(kPointerDefault); });
}

}  // namespace qng
