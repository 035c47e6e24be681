#include "add_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStringEncoder>
#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>
#include <vector>

#include "intake/add_files.h"
#include "platform/error_trap.h"
#include "platform/failure.h"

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
// The original platform's longest path; longer folders are not looked into.
constexpr int kMaxPath = 260;

// The last folder chosen, for as long as the program runs.
QString gLastFolder;

AttributeSource& attributeSource() {
  static AttributeSource source;
  return source;
}

QByteArray encodePath(const QString& path) { return QFile::encodeName(path); }

// True when the name survives the trip to the file system's bytes and back;
// anything else would name some other file.
bool roundTrips(const QString& path, const QByteArray& bytes) { return QFile::decodeName(bytes) == path; }

bool userInGroup(gid_t gid) {
  static const std::vector<gid_t> groups = [] {
    std::vector<gid_t> g(static_cast<size_t>(std::max(0, ::getgroups(0, nullptr))));
    if (!g.empty()) g.resize(static_cast<size_t>(std::max(0, ::getgroups(static_cast<int>(g.size()), g.data()))));
    return g;
  }();
  return gid == ::getegid() || std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// Read-only is a property of the file, as on the original platform: the
// write bit of the permission class the user falls in. root is treated as
// the owner, because access() would answer "writable" for every file.
bool readOnlyFor(const struct stat& st) {
  const uid_t uid = ::geteuid();
  if (uid == 0 || uid == st.st_uid) return (st.st_mode & S_IWUSR) == 0;
  if (userInGroup(st.st_gid)) return (st.st_mode & S_IWGRP) == 0;
  return (st.st_mode & S_IWOTH) == 0;
}

QString lastName(const QString& path) {
  qsizetype end = path.size();
  while (end > 0 && path.at(end - 1) == u'/') --end;
  const qsizetype slash = path.lastIndexOf(u'/', end - 1);
  return path.mid(slash + 1, end - slash - 1);
}

int realAttributes(const QString& path) {
  const QByteArray bytes = encodePath(path);
  struct stat st {};
  if (path.isEmpty() || !roundTrips(path, bytes) || ::lstat(bytes.constData(), &st) != 0)
    throw Failure(QStringLiteral("File not found: '%1'").arg(path), 53);
  int attr = 0;
  if (S_ISLNK(st.st_mode)) {
    attr |= kAttrReparsePoint;
    struct stat target {};
    if (::stat(bytes.constData(), &target) == 0) st = target;
  }
  if (S_ISDIR(st.st_mode)) attr |= kAttrFolder;
  if (S_ISREG(st.st_mode)) attr |= kAttrArchive;
  if (readOnlyFor(st)) attr |= kAttrReadOnly;
  if (lastName(path).startsWith(u'.')) attr |= kAttrHidden;
  return attr;
}

// "/" (or "//", as the folder list spells it): the walk always enters it.
bool isRootFolder(const QString& folder) {
  return !folder.isEmpty() && std::all_of(folder.begin(), folder.end(), [](QChar c) { return c == u'/'; });
}

bool excludedFolder(const QString& folder) {
  if (isRootFolder(folder)) return false;
  const int attr = GetAttr(folder);
  return attr == kHiddenSystemFolder || attr == kHiddenSystemLink;
}

// Names in a steady order, close to the one the original platform's file
// system gives (by name, ignoring case); readdir's own order is arbitrary.
bool nameBefore(const QString& a, const QString& b) {
  const int c = QString::compare(a, b, Qt::CaseInsensitive);
  return c != 0 ? c < 0 : a < b;
}

void sortNames(QStringList& names) { std::sort(names.begin(), names.end(), nameBefore); }

struct DirCloser {
  DIR* dir;
  ~DirCloser() {
    if (dir) ::closedir(dir);
  }
};

using FolderId = std::pair<dev_t, ino_t>;

struct Walk {
  std::set<FolderId> reached;
};

bool folderId(const QByteArray& path, FolderId& id) {
  struct stat st {};
  if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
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

int listSubfolders(const QByteArray& folderBytes, std::vector<Entry>& names) {
  DirCloser dir{::opendir(folderBytes.constData())};
  if (!dir.dir) return errno;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.dir);
    if (!entry) break;
    const QByteArray raw(entry->d_name);
    if (raw == "." || raw == "..") continue;
    bool isFolder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      isFolder = ::stat((folderBytes + raw).constData(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (isFolder) names.push_back({QFile::decodeName(raw), raw});
  }
  const int failure = errno;
  std::sort(names.begin(), names.end(), [](const Entry& a, const Entry& b) { return nameBefore(a.name, b.name); });
  return failure;
}

void walkLevel(Context& ctx, QStringList& folders, bool recurse, Walk& walk) {
  ErrorTrap trap(ctx.messages, kWalkTag);
  QStringList subfolders;  // 104

  const QStringList level = folders;  // 106: entries may be removed below
  for (const QString& folder : level) {
    if (!IsFolder(folder)) continue;          // 108
    if (folder.size() >= kMaxPath) continue;  // 110
    ctx.events.yield();                       // 112, 114
    if (!trap.test(116, [&] { return !excludedFolder(folder); })) continue;

    const QByteArray folderBytes = encodePath(folder);
    std::vector<Entry> found;
    const int failure = listSubfolders(folderBytes, found);  // 118
    for (const auto& [name, raw] : found) {
      ctx.events.yield();                              // 120, 122
      if (!usableSubfolderName(name, raw)) continue;  // 124-130
      // A folder already reached in this walk (a link back to an ancestor,
      // a second link to one folder) is not walked again: a link cycle
      // would otherwise repeat its files until the path length stops it.
      FolderId id;
      if (!folderId(folderBytes + raw, id) || !walk.reached.insert(id).second) continue;
      subfolders << folder + name + u'/';  // 132, 134
    }
    // 138: a folder that refuses listing (permission denied, path not
    // found) is dropped with its files; the subfolders found so far stay.
    if (failure == EACCES || failure == EPERM || failure == ENOENT || failure == ENOTDIR) {
      const qsizetype at = folders.indexOf(folder);  // 140-148
      if (at >= 0) folders.removeAt(at);
    }
  }

  if (recurse && !subfolders.isEmpty()) walkLevel(ctx, subfolders, true, walk);  // 150

  for (const QString& sub : std::as_const(subfolders)) {  // 152
    if (!IsFolder(sub)) continue;                         // 154
    ctx.events.yield();                                   // 156
    if (trap.test(158, [&] { return !excludedFolder(sub); })) folders << sub;  // 160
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

bool WildcardMatch(const QString& pattern, const QString& name) {
  if (pattern == u"*.*") return true;
  const QString p = pattern.toCaseFolded();
  const QString n = name.toCaseFolded();
  qsizetype pi = 0, ni = 0, starP = -1, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p.at(pi) == u'?' || (p.at(pi) != u'*' && p.at(pi) == n.at(ni)))) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p.at(pi) == u'*') {
      starP = pi++;
      starN = ni;
    } else if (starP >= 0) {
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p.at(pi) == u'*') ++pi;
  return pi == p.size();
}

QStringList ListMatchingFiles(const QString& folder, const QString& pattern) {
  QString dirPath = folder;
  if (!dirPath.endsWith(u'/')) dirPath += u'/';
  const QByteArray dirBytes = encodePath(dirPath);
  QStringList names;
  if (!roundTrips(dirPath, dirBytes)) return names;
  DirCloser dir{::opendir(dirBytes.constData())};
  if (!dir.dir) return names;
  while (const dirent* entry = ::readdir(dir.dir)) {
    const QByteArray raw(entry->d_name);
    if (entry->d_type == DT_DIR || raw == "." || raw == "..") continue;
    if (entry->d_type != DT_REG) {
      struct stat st {};
      if (::stat((dirBytes + raw).constData(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    }
    const QString name = QFile::decodeName(raw);
    if (WildcardMatch(pattern, name) && IsOpenableFile(dirPath + name)) names << name;
  }
  sortNames(names);
  return names;
}

void GetSubDirectories2016(Context& ctx, QStringList& folders, bool recurse) {
  Walk walk;
  for (const QString& folder : std::as_const(folders)) {
    FolderId id;
    if (folderId(encodePath(folder), id)) walk.reached.insert(id);
  }
  walkLevel(ctx, folders, recurse, walk);
}

void AddMatchingFiles(Context& ctx, const QStringList& folders, const QString& pattern, ErrorTrap* trap) {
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
    QStringList names;
    step(120, [&] { names = ListMatchingFiles(folder, pattern); });
    for (const QString& name : std::as_const(names)) {  // 122
      if (name.startsWith(u'~')) continue;             // 124
      const QString path = folder + u'/' + name;       // 126
      if (test(128, [&] { return IsOpenableFile(path) && GetAttr(path) != kHiddenFile; }))
        step(128, [&] { ctx.ListView1.addRow(RemoveDoubleBackslashes(path)); });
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
  trap.run(114, [&] { GetSubDirectories2016(ctx, folders, true); });
  AddMatchingFiles(ctx, folders, QStringLiteral("*.") + extension, &trap);
  trap.run(132, [&] { ctx.form.setPointer(kPointerDefault); });
}

}  // namespace qng
