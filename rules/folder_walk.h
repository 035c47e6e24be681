// The folder walk both front ends share: which entries of a folder are its
// subfolders and its candidate files, in which order, and the walk of a
// whole tree level by level. Names are the file system's bytes.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rules {

struct ListedEntry {
  std::string name;    // as the file system spells it
  unsigned char type;  // the listing's entry type (DT_REG, DT_LNK, ...)
};

// Lists the folder `folder` (ending in "/"): its subfolders, links to
// folders included, in the case-blind name order; with `others`, every
// other entry in the listing's order. Returns 0, or the errno of a listing
// that failed (at its start or part way).
int listFolder(const std::string& folder, std::vector<ListedEntry>& subfolders, std::vector<ListedEntry>* others);

// Read-only for the running user: the write bit of the permission class
// (owner, group, others) the user falls in; root counts as the owner.
bool readOnlyFor(const struct stat& st);

// File attribute bits, as the walk and the window's handlers compare them.
enum FileAttribute : int {
  kAttrReadOnly = 1,
  kAttrHidden = 2,
  kAttrSystem = 4,
  kAttrFolder = 16,
  kAttrArchive = 32,
  kAttrReparsePoint = 1024,
};

// The attribute value of what has the status `st` (a link's target's when
// `isLink`) on this platform: read-only by readOnlyFor; hidden when its
// name is (`hidden`); folder; archive for every regular file; reparse point
// for a symbolic link. System never occurs here.
int attributesOf(const struct stat& st, bool isLink, bool hidden);

// The attribute value of the files the walk leaves out: a hidden regular
// file of its own (not a link) that the user may write. A read-only hidden
// file or a hidden link to a file is taken, as the window always did.
inline constexpr int kHiddenFileLeftOut = kAttrHidden | kAttrArchive;

// A hidden file the walk leaves out (kHiddenFileLeftOut), by its name and
// status.
bool hiddenFileLeftOut(std::string_view name, const struct stat& st, bool isLink);

// Sorts names (UTF-8) in the case-blind name order.
void sortNames(std::vector<std::string>& names);

// The whole walk of the command line: every folder below `root` (a folder)
// level by level, the root first, then all its subfolders, then theirs, each
// level in the order its parents came and each parent's subfolders in name
// order; a folder reached again through a link is walked once. Each
// folder's files in name order are appended to `files`: regular files
// (links followed) whose name `matches`, without "~" names and left-out
// hidden files. Whatever cannot be looked into goes to `onError` (path and
// reason); dangling links and entries that are neither file nor folder
// are left out quietly.
void walkTree(const std::string& root, const std::function<bool(std::string_view name)>& matches,
              std::vector<std::string>& files,
              const std::function<void(const std::string& path, const std::string& reason)>& onError);

}  // namespace rules
