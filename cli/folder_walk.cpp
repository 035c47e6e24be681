#include "folder_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace cli {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Wildcard match with backtracking to the last "*"; linear enough for names.
bool wildcardMatch(std::string_view s, std::string_view p) {
  size_t si = 0, pi = 0, starP = std::string_view::npos, starS = 0;
  while (si < s.size()) {
    if (pi < p.size() && (p[pi] == '?' || lower(p[pi]) == lower(s[si]))) {
      ++si;
      ++pi;
    } else if (pi < p.size() && p[pi] == '*') {
      starP = pi++;
      starS = si;
    } else if (starP != std::string_view::npos) {
      pi = starP + 1;
      si = ++starS;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

struct Walker {
  const std::string& extension;
  const std::function<void(const std::string&, const std::string&)>& onError;
  std::vector<std::string>& out;
  std::set<std::pair<dev_t, ino_t>> seen;

  void walk(const std::string& folder, const struct stat& st) {
    if (!seen.emplace(st.st_dev, st.st_ino).second) return;
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
      onError(folder, std::string("the folder cannot be read: ") + std::strerror(errno));
      return;
    }
    std::vector<std::string> files, folders;
    bool searchable = true;
    for (;;) {
      errno = 0;
      const dirent* e = readdir(dir);
      if (!e) {
        if (errno != 0) onError(folder, std::string("the folder cannot be read to its end: ") + std::strerror(errno));
        break;
      }
      const std::string name = e->d_name;
      if (name == "." || name == ".." || name.starts_with("~")) continue;
      const std::string path = joinPath(folder, name);
      struct stat s {};
      // stat, not lstat: links to files and folders are followed, like the
      // file dialog does; the seen-set keeps a link loop from walking forever.
      if (stat(path.c_str(), &s) != 0) {
        const int err = errno;
        struct stat self {};
        if (err == EACCES && lstat(path.c_str(), &self) != 0) {
          // Nothing in the folder can be looked at: one report for it.
          if (searchable) onError(folder, std::string("the folder cannot be searched: ") + std::strerror(err));
          searchable = false;
        } else if (lstat(path.c_str(), &self) != 0) {
          onError(path, err == ENOENT ? std::string("vanished during the folder walk") : std::strerror(err));
        } else if (!S_ISLNK(self.st_mode) || (err != ENOENT && err != ENOTDIR)) {
          onError(path, std::strerror(err));
        }
        // else a dangling link: nothing to read, and nothing lost.
        continue;
      }
      if (S_ISDIR(s.st_mode)) {
        folders.push_back(name);
      } else if (S_ISREG(s.st_mode)) {
        // Only regular files: opening a pipe or device found in a folder
        // could block forever.
        if (extension.empty() || matchesExtension(name, extension)) files.push_back(name);
      }
    }
    closedir(dir);
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const auto& f : files) out.push_back(joinPath(folder, f));
    for (const auto& f : folders) {
      const std::string path = joinPath(folder, f);
      struct stat s {};
      if (stat(path.c_str(), &s) == 0) walk(path, s);
      else onError(path, errno == ENOENT ? std::string("vanished during the folder walk") : std::strerror(errno));
    }
  }
};

}  // namespace

bool matchesExtension(std::string_view name, std::string_view pattern) {
  if (pattern == "*") return true;
  std::string full = "*.";
  full += pattern;
  return wildcardMatch(name, full);
}

std::vector<std::string> collectInputs(
    const std::vector<std::string>& paths, const std::string& extension,
    const std::function<void(const std::string& path, const std::string& reason)>& onError) {
  std::vector<std::string> out;
  Walker walker{extension, onError, out, {}};
  for (const auto& p : paths) {
    struct stat s {};
    if (stat(p.c_str(), &s) == 0 && S_ISDIR(s.st_mode)) {
      walker.walk(p, s);
    } else {
      // A file named on the command line is always read; one that does not
      // exist is reported by the reader, in its place in the output order.
      out.push_back(p);
    }
  }
  return out;
}

}  // namespace cli
