#include "drop_intake.h"

#include <QFile>
#include <QSet>

#include "intake/add_folder.h"
#include "platform/error_trap.h"
#include "platform/failure.h"

namespace qng {

namespace {

const QString kDropTag = QStringLiteral("in Quillmark2021/08/31.Form1.ListView1_OLEDragDrop ");

}  // namespace

bool ListView1_OLEDragOver(bool hasFileList) { return hasFileList; }

void ListView1_OLEDragDrop(Context& ctx, const QStringList& paths) {
  // A path that vanished between drag and drop is shown in the error box
  // under this handler's name and skipped; the other paths still go in.
  ErrorTrap trap(ctx.messages, kDropTag);
  int unreadableFiles = 0, unreadableFolders = 0;
  for (const QString& path : paths) {
    bool isFolder = false;
    const bool vanished = trap.run(100, [&] { isFolder = (ctx.files.attributes(path) & kAttrFolder) != 0; });
    if (vanished) continue;
    if (!isFolder) {
      ctx.ListView1.addRow(path);
      continue;
    }
    QStringList folders{path + u'/'};
    FolderListing listing;
    GetSubDirectories2016(ctx, folders, true, &listing);
    AddMatchingFiles(ctx, folders, QStringLiteral("*.*"), nullptr, &listing);
    unreadableFiles += listing.unreadableFiles;
    unreadableFolders += listing.unreadableFolders;
  }
  // Said once for the whole drop, after every folder was walked.
  ReportUnreadableNames(ctx, unreadableFiles, unreadableFolders);
}

StartNames SortStartNames(const QStringList& names, const QList<QByteArray>& raw) {
  const QSet<QByteArray> given(raw.begin(), raw.end());
  StartNames sorted;
  for (const QString& name : names)
    (given.contains(QFile::encodeName(name)) ? sorted.readable : sorted.unreadable) << name;
  return sorted;
}

QString UnreadableStartNamesMessage(const QStringList& names) {
  if (names.isEmpty()) return {};
  // File names are read as UTF-8 on this system whatever the locale says.
  if (names.size() == 1)
    return QStringLiteral("'%1' cannot be opened: its name cannot be read in this system's encoding (UTF-8).")
        .arg(names.first());
  QString message =
      QStringLiteral("%1 files cannot be opened: their names cannot be read in this system's encoding (UTF-8):")
          .arg(names.size());
  for (const QString& name : names) message += QStringLiteral("\n'") + name + u'\'';
  return message;
}

}  // namespace qng
