// The folder module: "Add All Excel File(s) In Folder" and the pieces of the
// folder walk that the drop and the sample files reuse.
//
// Paths use "/" as separator. Folder-list entries end in "/", so the walk of
// "/" starts from "//"; the path clean-up turns the joined file paths back
// into single separators.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/context.h"

namespace qng {

class ErrorTrap;

void PushButton4_Click(Context& ctx);

// The folder dialog at `initialFolder`: the chosen folder, or "" on cancel or
// when the answer is not an existing folder.
QString BrowseForFolder(Context& ctx, const QString& title, const QString& initialFolder);

// The other entries each walked folder listed (files, links, anything not a
// folder), kept by the walk so that the file loop does not have to list
// every folder a second time. Keyed by folder-list entry.
struct FolderListing {
  using Entry = FileSystem::Entry;
  QHash<QString, std::vector<Entry>> entries;
  // What the walk left out because the names' bytes are not valid in the
  // system's encoding, so no name the list holds could open them: the
  // matching files, and the subfolders (with everything in them).
  int unreadableFiles = 0;
  int unreadableFolders = 0;
};

// The one message after a walk that left files or folders out for their
// names (empty when it left none out), and the box that shows it.
QString UnreadableNamesMessage(int files, int folders);
void ReportUnreadableNames(Context& ctx, int files, int folders);

// Appends to `folders` (entries ending in "/") every usable subfolder below
// them, level by level: all direct subfolders, then the next level, and so
// on. A folder that refuses listing is removed with its files. Within one
// call a folder reached again (through a symbolic link) is walked once.
// With `listing`, what each folder listed besides its subfolders is kept.
void GetSubDirectories2016(Context& ctx, QStringList& folders, bool recurse, FolderListing* listing = nullptr);

// Control characters, codes 127 to 159, "?", and characters the locale's
// encoding cannot represent.
bool HasUnsafeCharacters(const QString& name);

// The names (without folder) of the files in `folder` that match the
// wildcard `pattern` and can be opened, in the case-blind name order.
QStringList ListMatchingFiles(FileSystem& files, const QString& folder, const QString& pattern);

// An existing regular file that can be opened for reading.
bool IsOpenableFile(FileSystem& files, const QString& path);

// An existing folder (a link to a folder counts); false on any failure.
bool IsFolder(FileSystem& files, const QString& path);

// Wildcards as the file dialogs of the original platform read them: "*" any
// run, "?" one character, letters without regard to case; "*.*" matches
// every name, also one without a dot.
bool WildcardMatch(const QString& pattern, const QString& name);

// The file loop shared by the folder button and the drop: for each folder
// of `folders` (entries ending in "/"), every name matching `pattern` that
// does not start with "~", is openable and whose attribute value is not
// exactly 34 (hidden regular file) is appended to ListView1 after the path
// clean-up. With a trap, each statement is reported under the button's
// line labels and the loop goes on; without one a failure propagates.
// A folder found in `listing` is not listed again; its entries are used up.
void AddMatchingFiles(Context& ctx, const QStringList& folders, const QString& pattern, ErrorTrap* trap,
                      FolderListing* listing = nullptr);

}  // namespace qng
