#include "folder_walk.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "rules/names.h"
#include "workbook/text.h"

namespace rules {

namespace {

struct DirCloser {
  DIR* dir;
  ~DirCloser() {
    if (dir) ::closedir(dir);
  }
};

bool userInGroup(gid_t gid) {
  static const std::vector<gid_t> groups = [] {
    std::vector<gid_t> g(static_cast<size_t>(std::max(0, ::getgroups(0, nullptr))));
    if (!g.empty()) g.resize(static_cast<size_t>(std::max(0, ::getgroups(static_cast<int>(g.size()), g.data()))));
    return g;
  }();
  return gid == ::getegid() || std::find(groups.begin(), groups.end(), gid) != groups.end();
}

template <class T>
void sortByName(std::vector<T>& v, const std::function<const std::string&(const T&)>& nameOf) {
  std::vector<std::pair<std::u16string, size_t>> keys;
  keys.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) keys.emplace_back(wb::utf8ToUtf16(nameOf(v[i])), i);
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return nameBefore(a.first, b.first); });
  std::vector<T> sorted;
  sorted.reserve(v.size());
  for (const auto& k : keys) sorted.push_back(std::move(v[k.second]));
  v = std::move(sorted);
}

// A folder as messages name it: without the separator the walk adds.
std::string shown(const std::string& folder) {
  return folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
}

std::string reasonOf(int err) {
  return err == ENOENT ? std::string("vanished during the folder walk") : std::string(std::strerror(err));
}

}  // namespace

int listFolder(const std::string& folder, std::vector<ListedEntry>& subfolders, std::vector<ListedEntry>* others) {
  DirCloser dir{::opendir(folder.c_str())};
  if (!dir.dir) return errno;
  int failure = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.dir);
    if (!entry) {
      failure = errno;
      break;
    }
    const std::string_view raw(entry->d_name);
    if (raw == "." || raw == "..") continue;
    bool isFolder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      isFolder = ::stat((folder + std::string(raw)).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (isFolder) subfolders.push_back({std::string(raw), entry->d_type});
    else if (others) others->push_back({std::string(raw), entry->d_type});
  }
  sortByName<ListedEntry>(subfolders, [](const ListedEntry& e) -> const std::string& { return e.name; });
  return failure;
}

bool readOnlyFor(const struct stat& st) {
  const uid_t uid = ::geteuid();
  if (uid == 0 || uid == st.st_uid) return (st.st_mode & S_IWUSR) == 0;
  if (userInGroup(st.st_gid)) return (st.st_mode & S_IWGRP) == 0;
  return (st.st_mode & S_IWOTH) == 0;
}

int attributesOf(const struct stat& st, bool isLink, bool hidden) {
  int attr = isLink ? kAttrReparsePoint : 0;
  if (S_ISDIR(st.st_mode)) attr |= kAttrFolder;
  if (S_ISREG(st.st_mode)) attr |= kAttrArchive;
  if (readOnlyFor(st)) attr |= kAttrReadOnly;
  if (hidden) attr |= kAttrHidden;
  return attr;
}

// Only a hidden name is worth its attribute value: most files are not.
bool hiddenFileLeftOut(std::string_view name, const struct stat& st, bool isLink) {
  return isHiddenName(name) && attributesOf(st, isLink, true) == kHiddenFileLeftOut;
}

void sortNames(std::vector<std::string>& names) {
  sortByName<std::string>(names, [](const std::string& s) -> const std::string& { return s; });
}

void walkTree(const std::string& root, const std::function<bool(std::string_view)>& matches,
              std::vector<std::string>& files,
              const std::function<void(const std::string&, const std::string&)>& onError) {
  std::set<std::pair<dev_t, ino_t>> reached;
  std::vector<std::string> level{root.ends_with('/') ? root : root + "/"};
  while (!level.empty()) {
    std::vector<std::string> next;
    for (const std::string& folder : level) {
      struct stat id {};
      if (::stat(folder.c_str(), &id) != 0) {
        onError(shown(folder), reasonOf(errno));
        continue;
      }
      if (!reached.emplace(id.st_dev, id.st_ino).second) continue;
      std::vector<ListedEntry> subfolders, others;
      const int failure = listFolder(folder, subfolders, &others);
      if (failure != 0 && subfolders.empty() && others.empty()) {
        onError(shown(folder), std::string("the folder cannot be read: ") + std::strerror(failure));
        continue;
      }
      if (failure != 0)
        onError(shown(folder), std::string("the folder cannot be read to its end: ") + std::strerror(failure));

      std::vector<std::string> found;
      bool searchable = true;
      // Whether a file of this folder has been looked at: once one has, the
      // folder is searchable, and an entry the listing calls a regular
      // file, with a name that is not hidden, needs no look of its own
      // (thousands of system calls saved in a folder of thousands).
      bool lookedAt = false;
      for (const auto& [name, type] : others) {
        if (isTildeName(name) || !matches(name)) continue;
        if (lookedAt && type == DT_REG && !isHiddenName(name)) {
          found.push_back(name);
          continue;
        }
        const std::string path = folder + name;
        struct stat self {};
        struct stat st {};
        if (::lstat(path.c_str(), &self) != 0) {
          const int err = errno;
          if (err == EACCES) {
            // Nothing in the folder can be looked at: one report for it.
            if (searchable) onError(shown(folder), std::string("the folder cannot be searched: ") + std::strerror(err));
            searchable = false;
          } else {
            onError(path, reasonOf(err));
          }
          continue;
        }
        lookedAt = true;
        const bool isLink = S_ISLNK(self.st_mode);
        if (isLink && ::stat(path.c_str(), &st) != 0) {
          // A dangling link holds nothing to read; any other failure to
          // follow one is named.
          if (errno != ENOENT && errno != ENOTDIR) onError(path, std::strerror(errno));
          continue;
        }
        if (!isLink) st = self;
        // Only regular files: opening a pipe or device found in a folder
        // could block forever.
        if (!S_ISREG(st.st_mode) || hiddenFileLeftOut(name, st, isLink)) continue;
        found.push_back(name);
      }
      sortNames(found);
      for (const auto& name : found) files.push_back(folder + name);
      for (const auto& sub : subfolders) next.push_back(folder + sub.name + "/");
    }
    level = std::move(next);
  }
}

}  // namespace rules
