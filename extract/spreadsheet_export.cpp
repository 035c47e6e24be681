#include "spreadsheet_export.h"

#include <algorithm>
#include <ctime>
#include <span>
#include <vector>

#include <QDir>
#include <QRegularExpression>
#include <QStringList>
#include <memory>

#include "platform/builtin_automation.h"
#include "platform/error_trap.h"
#include "platform/files.h"

namespace qng {
namespace {

// Clears the export's flag on every way out, the window closing included.
struct RunningFlag {
  explicit RunningFlag(bool& f) : flag(f) { flag = true; }
  ~RunningFlag() { flag = false; }
  bool& flag;
};

// Rows handed to the workbook between two yields.
constexpr size_t kRowsPerBlock = 10000;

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
      // Only a folder whose workbook the desktop's opener took (its mark)
      // and that holds nothing but the mark and the component's workbooks,
      // or nothing at all: one the user was told about has no mark, and a
      // spreadsheet program's lock file, or anything the user put there,
      // keeps it.
      const auto inner = files.folderEntries(path);
      bool onlyBooks = true, handedOver = false;
      for (const Entry& f : inner) {
        const bool mark = f.kind == Entry::File && f.name == QLatin1String(automation::kHandedOverMark);
        handedOver = handedOver || mark;
        onlyBooks = onlyBooks && f.kind == Entry::File && (mark || book.match(f.name).hasMatch());
      }
      if (!onlyBooks || (!handedOver && !inner.empty())) continue;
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

void PushButton12_Click(Context& ctx, bool& ExportRunning, size_t rowLimit) {
  ErrorTrap trap(ctx.messages, QStringLiteral("in Quillmark2021/08/31.Form1.PushButton12_Click "));
  // A second press while the export runs does nothing.
  if (ExportRunning) return;
  RunningFlag running(ExportRunning);
  trap.run(100, [&] { ctx.form.setPointer(kPointerHourglass); });
  bool progressShown = false;
  // Every way out of a started export gives the window back idle.
  const auto finish = [&] {
    if (progressShown) {
      trap.run(142, [&] { ctx.ProgressBar1.setValue(0); });
      trap.run(144, [&] { ctx.ProgressBar1.setText(QStringLiteral("Progress Bar")); });
    }
    trap.run(146, [&] { ctx.form.setPointer(kPointerDefault); });
  };

  // What earlier exports left in the temporary folder goes first.
  trap.run(102, [&] { RemoveExportLeftovers(ctx.files, TemporaryFolder()); });

  // The snapshot: the rows ticked now, each row's cells as the list holds
  // them (the place, with the file name in front when the list shows it,
  // then the text). It is taken without yielding, so nothing the user does
  // meanwhile can change it; the cells share the list's texts, not copies.
  // A check state that cannot be read exports the row anyway.
  const int n = trap.value(104, [&] { return ctx.ListView2.rowCount(); }).value_or(0);
  std::vector<int> ticked;
  for (int i = 1; i <= n; ++i)
    if (trap.test(106, [&] { return ctx.ListView2.checked(i); })) ticked.push_back(i);
  if (ticked.size() > rowLimit) {
    trap.run(108, [&] {
      ctx.messages.show(QStringLiteral("%1 rows are ticked, more than the %2 rows a worksheet can hold.\r\r"
                                       "No workbook was made. Untick rows until no more than %2 are left, or save "
                                       "the results as a text file.")
                            .arg(ticked.size())
                            .arg(rowLimit));
    });
    finish();
    return;
  }
  std::vector<QStringList> rows;
  rows.reserve(ticked.size());
  for (int i : ticked) {
    QStringList cells;
    if (!trap.run(110, [&] { cells = {ctx.ListView2.text(i), ctx.ListView2.subItem(i, 1)}; }))
      rows.push_back(std::move(cells));
  }
  ticked = {};

  // One instance of the component with a new workbook, filled a block of
  // rows at a time while the progress bar counts them, then shown to the
  // user. Without an instance or a workbook the export ends at the one
  // report: every later step would only fail again.
  std::shared_ptr<automation::Application> app;
  std::shared_ptr<automation::Worksheet> sheet;
  trap.run(120, [&] { app = ctx.excel.create(); });
  if (app) {
    trap.run(122, [&] { app->setDisplayAlerts(false); });
    trap.run(124, [&] { sheet = app->workbooks()->add()->activeSheet(); });
  }
  // A workbook that could not take every row is not shown: made from part
  // of the results, it would look complete.
  bool filled = sheet != nullptr;
  if (sheet) {
    progressShown = true;
    const size_t total = rows.size();
    for (size_t at = 0; at < total; at += kRowsPerBlock) {
      trap.run(126, [&] {
        ctx.ProgressBar1.setValue(static_cast<double>(at) / static_cast<double>(total) * 100.0);
        ctx.ProgressBar1.setText(QStringLiteral("Writing workbook: row %1 of %2").arg(at + 1).arg(total));
      });
      trap.run(128, [&] { ctx.events.yield(); });
      const size_t count = std::min(kRowsPerBlock, total - at);
      if (trap.run(130, [&] {
            sheet->range(QStringLiteral("A%1").arg(at + 1))
                ->setValues(std::span<const QStringList>(rows.data() + at, count));
          })) {
        filled = false;
        break;
      }
    }
    rows = {};
  }
  if (filled) {
    trap.run(132, [&] {
      ctx.ProgressBar1.setValue(100);
      ctx.ProgressBar1.setText(QStringLiteral("Saving workbook"));
    });
    trap.run(134, [&] { ctx.events.yield(); });
    trap.run(136, [&] { sheet->range(QStringLiteral("A1"))->select(); });
    trap.run(138, [&] { app->setDisplayAlerts(true); });
    trap.run(140, [&] { app->setVisible(true); });
  }
  finish();
}

}  // namespace qng
