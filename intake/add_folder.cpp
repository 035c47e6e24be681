#include "add_folder.h"

#include <dirent.h>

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
// The classic path limit the walk keeps: longer folders are not looked into.
constexpr int kMaxPath = 260;

// The last folder chosen, for as long as the program runs.
QString gLastFolder;

QByteArray encodePath(const QString& path) { return QFile::encodeName(path); }

// True when the name and the file system's bytes spell each other: bytes
// that are not valid in the locale's encoding decode with a replacement
// character, which encodes to other bytes, and that name would point at
// some other file or none. The bytes are compared, not the decoded texts,
// which always match.
bool roundTrips(const QString& path, const QByteArray& bytes) { return QFile::encodeName(path) == bytes; }

// The shared rules take names as UTF-16 views.
std::u16string_view u16(const QString& s) { return {reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())}; }

// "/" (or "//", as the folder list spells it): the walk always enters it.
bool isRootFolder(const QString& folder) {
  return !folder.isEmpty() && std::all_of(folder.begin(), folder.end(), [](QChar c) { return c == u'/'; });
}

bool excludedAttributes(int attr) { return attr == kHiddenSystemFolder || attr == kHiddenSystemLink; }

// Names in a steady order, close to the one the original platform's file
// system gives (by name, ignoring case); readdir's own order is arbitrary.
// The command line's walk uses the same order.
bool nameBefore(const QString& a, const QString& b) { return rules::nameBefore(u16(a), u16(b)); }

using FolderId = FileSystem::FolderId;

struct Walk {
  Walk(FileSystem& f, FolderListing* l) : files(f), listing(l) {}
  FileSystem& files;
  FolderListing* listing;
  // Every folder looked into so far, by device and inode.
  std::set<FolderId> reached;
  // Attribute values read when a folder was looked into; the same folder's
  // value is asked again when the levels are joined.
  QHash<QString, int> attributes;

  bool excluded(const QString& folder) {
    if (isRootFolder(folder)) return false;
    auto known = attributes.constFind(folder);
    const int attr = known != attributes.constEnd() ? *known : files.attributes(folder);
    attributes.insert(folder, attr);
    return excludedAttributes(attr);
  }
};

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

int listSubfolders(FileSystem& files, const QByteArray& folderBytes, std::vector<Entry>& names,
                   std::vector<FolderListing::Entry>* others) {
  std::vector<FileSystem::Entry> subfolders;
  const int failure = files.listFolder(folderBytes, subfolders, others);
  names.reserve(subfolders.size());
  for (auto& e : subfolders) names.push_back({QFile::decodeName(e.name), std::move(e.name)});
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
    if (!walk.files.folder(folder, &id)) continue;  // 108
    if (folder.size() >= kMaxPath) continue;        // 110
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
    const int failure = listSubfolders(walk.files, folderBytes, found, others);  // 118
    for (const auto& [name, raw] : found) {
      ctx.events.yield();  // 120, 122
      if (!usableSubfolderName(name, raw)) {
        if (walk.listing && !roundTrips(name, raw)) ++walk.listing->unreadableFolders;
        continue;  // 124-130
      }
      subfolders << folder + name + u'/';  // 132, 134
    }
    // 138: a folder that refuses listing (permission denied, path not
    // found) is dropped with its files; the subfolders found so far stay.
    if (failure == EACCES || failure == EPERM || failure == ENOENT || failure == ENOTDIR)
      removeFirst(folders, folder);  // 140-148
  }

  if (recurse && !subfolders.isEmpty()) walkLevel(ctx, subfolders, true, walk);  // 150

  for (const QString& sub : std::as_const(subfolders)) {                      // 152
    if (!IsFolder(walk.files, sub)) continue;                                 // 154
    ctx.events.yield();                                                       // 156
    if (trap.test(158, [&] { return !walk.excluded(sub); })) folders << sub;  // 160
  }
}

// Chosen folder plus one separator; the clean-up of the joined file paths
// takes care of the doubled one at "/".
QString folderEntry(const QString& folder) { return folder + u'/'; }

}  // namespace

bool IsFolder(FileSystem& files, const QString& path) { return files.folder(path, nullptr); }

// Asked of its folder as the walk asks of each file it lists, so a named
// pipe never holds it until a writer appears.
bool IsOpenableFile(FileSystem& files, const QString& path) {
  if (path.isEmpty() || !roundTrips(path, encodePath(path))) return false;
  const qsizetype slash = path.lastIndexOf(u'/');
  std::vector<FileSystem::FileCheck> check{{encodePath(path.mid(slash + 1)), DT_UNKNOWN}};
  files.checkReadable(slash < 0 ? QByteArrayLiteral("./") : encodePath(path.left(slash + 1)), check);
  return check.front().attributes >= 0;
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
  return rules::wildcardMatch(u16(pattern), u16(name));
}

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
// reading, with their attribute values, in the case-blind name order. The
// names are matched first; only those are checked with the file system.
std::vector<ListedFile> listOpenableFiles(FileSystem& fs, const QString& folder, const QString& pattern,
                                          const std::vector<FolderListing::Entry>* known = nullptr,
                                          int* unreadable = nullptr) {
  QString dirPath = folder;
  if (!dirPath.endsWith(u'/')) dirPath += u'/';
  const QByteArray dirBytes = encodePath(dirPath);
  std::vector<ListedFile> files;
  if (!roundTrips(dirPath, dirBytes)) return files;
  std::vector<FolderListing::Entry> listed;
  if (!known) {
    std::vector<FolderListing::Entry> subfolders;
    fs.listFolder(dirBytes, subfolders, &listed);  // what was listed before a failure still counts
    known = &listed;
  }
  std::vector<FileSystem::FileCheck> checks;
  std::vector<QString> names;
  for (const auto& [raw, type] : *known) {
    if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) continue;
    QString name = QFile::decodeName(raw);
    if (!WildcardMatch(pattern, name)) continue;
    if (!nameRoundTrips(name, raw)) {
      if (unreadable) ++*unreadable;
      continue;
    }
    checks.push_back({raw, type});
    names.push_back(std::move(name));
  }
  fs.checkReadable(dirBytes, checks);
  for (size_t i = 0; i < checks.size(); ++i)
    if (checks[i].attributes >= 0) files.push_back({std::move(names[i]), checks[i].attributes});
  std::sort(files.begin(), files.end(),
            [](const ListedFile& a, const ListedFile& b) { return nameBefore(a.name, b.name); });
  return files;
}

}  // namespace

QStringList ListMatchingFiles(FileSystem& files, const QString& folder, const QString& pattern) {
  QStringList names;
  for (const ListedFile& f : listOpenableFiles(files, folder, pattern)) names << f.name;
  return names;
}

void GetSubDirectories2016(Context& ctx, QStringList& folders, bool recurse, FolderListing* listing) {
  Walk walk(ctx.files, listing);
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
      auto known =
          listing ? listing->entries.find(entry) : QHash<QString, std::vector<FolderListing::Entry>>::iterator();
      if (listing && known != listing->entries.end()) {
        files = listOpenableFiles(ctx.files, folder, pattern, &*known, &listing->unreadableFiles);
        listing->entries.erase(known);
      } else {
        files = listOpenableFiles(ctx.files, folder, pattern, nullptr, listing ? &listing->unreadableFiles : nullptr);
      }
    });
    for (const ListedFile& file : files) {               // 122
      if (rules::isTildeName(u16(file.name))) continue;  // 124
      const QString path = folder + u'/' + file.name;    // 126
      // The listing has just checked the file and read what decides its
      // attribute value.
      if (test(128, [&] { return file.attributes != rules::kHiddenFileLeftOut; }))
        step(128, [&] {
          // The clean-up only ever changes a path with a doubled separator;
          // skipping it otherwise spares a copy per file of a large walk.
          ctx.ListView1.addRow(path.contains(QLatin1String("//")) ? RemoveDoubleBackslashes(path) : path);
        });
    }  // 130
  }
}

QString UnreadableNamesMessage(int files, int folders) {
  if (files <= 0 && folders <= 0) return {};
  const QString fileCount = files == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(files);
  const QString folderCount = folders == 1 ? QStringLiteral("1 folder") : QStringLiteral("%1 folders").arg(folders);
  QString what;
  if (folders <= 0) what = fileCount + (files == 1 ? QStringLiteral(" was") : QStringLiteral(" were"));
  else if (files <= 0)
    what = folderCount + (folders == 1 ? QStringLiteral(" (with everything in it) was")
                                       : QStringLiteral(" (with everything in them) were"));
  else what = fileCount + QStringLiteral(" and ") + folderCount + QStringLiteral(" (with everything in them) were");
  const QString names = files + folders == 1 ? QStringLiteral("its name") : QStringLiteral("their names");
  // File names are read as UTF-8 on this system whatever the locale says.
  return QStringLiteral("%1 left out because %2 cannot be read in this system's encoding (UTF-8).").arg(what, names);
}

void ReportUnreadableNames(Context& ctx, int files, int folders) {
  const QString message = UnreadableNamesMessage(files, folders);
  if (!message.isEmpty()) ctx.messages.show(message, MsgButtons::Ok, MsgIcon::Warning);
}

QString BrowseForFolder(Context& ctx, const QString& title, const QString& initialFolder) {
  const QString chosen = ctx.folders.browseForFolder(title, initialFolder);
  return IsFolder(ctx.files, chosen) ? chosen : QString();
}

void PushButton4_Click(Context& ctx) {
  ErrorTrap trap(ctx.messages, kButtonTag);
  QString extension;
  trap.run(100, [&] {
    extension = ctx.prompt.ask(QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt "
                                              "files, doc for all doc files, etc.)"),
                               ctx.shortTitle, ctx.settings.get(QStringLiteral("Extension"), QStringLiteral("xl*")));
  });
  if (trap.test(
          102, [&] { return extension.isEmpty(); }, false))
    return;
  trap.run(104, [&] { ctx.settings.save(QStringLiteral("Extension"), extension); });

  QString chosen;
  trap.run(106, [&] {
    gLastFolder = ctx.settings.get(QStringLiteral("LastFolder"), QString());
    chosen = BrowseForFolder(ctx, QStringLiteral("Please select folder:"), gLastFolder);
  });
  if (trap.test(
          108, [&] { return chosen.isEmpty(); }, false))
    return;
  trap.run(333, [&] { gLastFolder = chosen; });
  trap.run(334, [&] { ctx.settings.save(QStringLiteral("LastFolder"), gLastFolder); });

  trap.run(110, [&] { ctx.form.setPointer(kPointerHourglass); });
  QStringList folders;
  trap.run(112, [&] { folders = QStringList{folderEntry(chosen)}; });
  FolderListing listing;
  trap.run(114, [&] { GetSubDirectories2016(ctx, folders, true, &listing); });
  AddMatchingFiles(ctx, folders, QString::fromStdU16String(rules::extensionWildcard(u16(extension))), &trap, &listing);
  trap.run(132, [&] { ctx.form.setPointer(kPointerDefault); });
  ReportUnreadableNames(ctx, listing.unreadableFiles, listing.unreadableFolders);
}

}  // namespace qng
