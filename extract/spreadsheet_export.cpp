#include "spreadsheet_export.h"

#include <ctime>

#include <QDir>
#include <QRegularExpression>
#include <memory>

#include "comment_walk.h"
#include "platform/error_trap.h"
#include "platform/files.h"
#include "platform/text_file.h"

namespace qng {
namespace {

// Removes the temporary file when the export is left before its own
// clean-up ran (the window closed while it yielded).
class TemporaryFileGuard {
 public:
  TemporaryFileGuard(FileSystem& files, const QString& path) : files_(files), path_(path) {}
  ~TemporaryFileGuard() {
    if (armed_ && !path_.isEmpty()) files_.removeFile(path_);
  }
  void release() { armed_ = false; }

 private:
  FileSystem& files_;
  const QString& path_;
  bool armed_ = true;
};

// Leftovers younger than this may belong to an export still under way.
constexpr qint64 kLeftoverAgeSeconds = 10 * 60;

bool oldAndOurs(const FileSystem::FolderEntry& e) {
  return e.ours && qint64(::time(nullptr)) - e.modified >= kLeftoverAgeSeconds;
}

}  // namespace

void RemoveExportLeftovers(FileSystem& files, const QString& folder) {
  static const QRegularExpression textFile(QStringLiteral("^quillet-results-[A-Za-z0-9]{6}\\.txt$"));
  static const QRegularExpression bookFolder(QStringLiteral("^quillet-[A-Za-z0-9]{6}$"));
  static const QRegularExpression book(QStringLiteral("^Book[0-9]+\\.(xltx|xlsx)$"));
  using Entry = FileSystem::FolderEntry;
  const QDir dir(folder);
  for (const Entry& e : files.folderEntries(folder)) {
    if (!e.name.startsWith(QLatin1String("quillet-")) || !oldAndOurs(e)) continue;
    const QString path = dir.filePath(e.name);
    if (e.kind == Entry::File && textFile.match(e.name).hasMatch()) {
      files.removeFile(path);
    } else if (e.kind == Entry::Folder && bookFolder.match(e.name).hasMatch()) {
      // Only a folder that holds nothing but the component's workbooks: a
      // spreadsheet program's lock file, or anything the user put there,
      // keeps it.
      const auto inner = files.folderEntries(path);
      bool onlyBooks = true;
      for (const Entry& f : inner) onlyBooks = onlyBooks && f.kind == Entry::File && book.match(f.name).hasMatch();
      if (!onlyBooks) continue;
      const QDir innerDir(path);
      for (const Entry& f : inner) files.removeFile(innerDir.filePath(f.name));
      files.removeFolder(path);
    }
  }
}

QString TemporaryFolder() {
  const QString temp = qEnvironmentVariable("TEMP");
  return temp.isEmpty() ? QDir::tempPath() : temp;
}

void DeleteFileForced(Context& ctx, const QString& path) {
  ctx.events.yield();
  try {
    ctx.files.deleteFile(path);
  } catch (const ProgramEnding&) {
    throw;
  } catch (...) {
  }
}

void PushButton12_Click(Context& ctx) {
  ErrorTrap trap(ctx.messages, QStringLiteral("in Quillmark2021/08/31.Form1.PushButton12_Click "));
  trap.run(100, [&] { ctx.form.setPointer(kPointerHourglass); });

  // A new file with a name nobody can predict, created exclusively and
  // readable by this user alone: a fixed name in a shared folder could be
  // a link that someone else planted. What earlier exports left there goes.
  QString folder, path;
  trap.run(102, [&] {
    folder = TemporaryFolder();
    RemoveExportLeftovers(ctx.files, folder);
  });
  TemporaryFileGuard guard(ctx.files, path);
  auto file = std::make_unique<TextFile>();

  // The temporary file, ticked rows only. The first failure to create or
  // write it ends the export: a workbook from part of the results would
  // look complete.
  const bool written = [&] {
    const bool notCreated =
        trap.run(104, [&] { file->createTemporary(folder, QStringLiteral("quillet-results-XXXXXX.txt")); });
    path = file->path();  // the file exists even when taking it up failed
    if (notCreated) return false;

    const int n = trap.value(106, [&] { return ctx.ListView2.rowCount(); }).value_or(0);
    for (int i = 1; i <= n; ++i) {
      trap.run(108, [&] { ctx.events.yield(); });
      // A check state that cannot be read exports the row anyway.
      if (!trap.test(110, [&] { return ctx.ListView2.checked(i); })) continue;
      QString line;
      trap.run(110, [&] { line = ctx.ListView2.text(i) + kCommentSeparator + ctx.ListView2.subItem(i, 1); });
      if (trap.run(112, [&] { file->writeLine(line); })) return false;
    }
    return !trap.run(116, [&] { file->close(); });
  }();
  trap.run(118, [&] { ctx.form.setPointer(kPointerDefault); });
  if (!written) {
    file.reset();
    if (FileExists(path)) DeleteFileForced(ctx, path);
    guard.release();
    return;
  }

  std::shared_ptr<automation::Application> first, second;
  trap.run(120, [&] { first = ctx.excel.create(); });
  auto need = [](const std::shared_ptr<automation::Application>& app) -> automation::Application& {
    if (!app) throw Failure(QStringLiteral("Object variable or With block variable not set"), 91);
    return *app;
  };
  trap.run(122, [&] { need(first).setDisplayAlerts(false); });
  trap.run(124, [&] { need(first).workbooks()->openText(path, 6, QString(kCommentSeparator)); });
  trap.run(126, [&] { need(first).activeWorkbook()->activeSheet()->usedRange()->copy(); });
  trap.run(128, [&] { second = ctx.excel.create(); });
  trap.run(130, [&] { need(second).workbooks()->add(); });
  trap.run(132, [&] { need(second).activeWorkbook()->activeSheet()->paste(); });
  trap.run(134, [&] { need(second).activeWorkbook()->activeSheet()->range(QStringLiteral("A1"))->select(); });
  trap.run(136, [&] { need(second).setVisible(true); });
  trap.run(138, [&] { need(first).quit(); });
  trap.run(140, [&] { need(first).setDisplayAlerts(true); });
  if (trap.test(142, [&] { return FileExists(path); })) trap.run(144, [&] { DeleteFileForced(ctx, path); });
  guard.release();
}

}  // namespace qng
