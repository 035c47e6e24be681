#include "text_export.h"

#include <QList>
#include <memory>

#include "platform/error_trap.h"
#include "platform/files.h"
#include "platform/text_file.h"
#include "rules/aligned_table.h"

namespace qng {
namespace {

const QString kSaveTag = QStringLiteral("in Quillmark2021/08/31.ExcelExtract.SaveListviewProperlySpaced ");
const QString kClickTag = QStringLiteral("in Quillmark2021/08/31.Form1.PushButton6_Click ");

// Flags of the save dialog: read-only box ticked, multiple selection,
// Explorer style, long names. No overwrite prompt: the handler asks itself.
constexpr int kSaveFlags = 2621953;

// The cell just appended to `line` after `start` gets blanks up to its
// column's width and a tab; a cell wider than its column stays whole, and a
// cell of the last column gets its tab only.
void padCell(TextLine& line, TextLine::Mark start, int width, bool lastColumn) {
  line.appendBlanksAnd(rules::blanksAfter<qsizetype>(line.units() - start.units, width, lastColumn), rules::kCellEnd);
}

}  // namespace

void SaveListviewProperlySpaced(Context& ctx, ListView& list, const QString& path, ProgressBar* progress) {
  ErrorTrap trap(ctx.messages, kSaveTag);
  QString name;
  trap.run(100, [&] { name = GetFileNameFromPath(path); });
  const QString writing = QStringLiteral("Writing file: ") + name;
  auto step = [&](int label, double value) {
    if (!progress) return;
    trap.run(label + 2, [&] { ctx.events.yield(); });
    trap.run(label + 4, [&] { progress->setValue(value); });
    trap.run(label + 6, [&] { progress->setText(writing); });
    trap.run(label + 8, [&] { ctx.events.yield(); });
  };

  step(100, 1);

  // The widths, complete before anything is written.
  QList<int> widths;
  trap.run(110, [&] { widths.clear(); });
  const int c = trap.value(112, [&] { return list.columnCount(); }).value_or(0);
  for (int j = 1; j <= c; ++j) {
    int m = 0;
    trap.run(114, [&] { m = 0; });
    if (trap.test(116, [&] { return list.columnHeader(j).size() > m; }))
      trap.run(118, [&] { m = static_cast<int>(list.columnHeader(j).size()); });
    const int n = trap.value(120, [&] { return list.rowCount(); }).value_or(0);
    for (int i = 1; i <= n; ++i) {
      trap.run(122, [&] { ctx.events.yield(); });
      // The row's text is column 1, its sub-items the columns after it.
      const int label = j == 1 ? 126 : 130;
      if (trap.test(label, [&] { return list.cell(i, j).size() > m; }))
        trap.run(label + 2, [&] { m = static_cast<int>(list.cell(i, j).size()); });
    }
    trap.run(136, [&] { widths.append(0); });
    trap.run(138, [&] { widths[widths.size() - 1] = m; });
  }
  auto width = [&](int j) {
    if (j < 1 || j > widths.size()) throw Failure(QStringLiteral("Subscript out of range"), 9);
    return widths[j - 1];
  };

  step(142, 10);

  // The file's own statements stop the save at their first failure: one
  // report, not one for every row after it, and the file that was under the
  // name stays as it was. The progress bar still ends idle.
  auto file = std::make_unique<TextFile>();
  [&] {
    TextLine line;
    trap.run(152, [&] { line.clear(); });
    if (trap.run(156, [&] { file->create(path); })) return;

    const int headerColumns = trap.value(158, [&] { return list.columnCount(); }).value_or(0);
    for (int j = 1; j <= headerColumns; ++j) {
      trap.run(160, [&] { ctx.events.yield(); });
      trap.run(162, [&] {
        const TextLine::Mark start = line.mark();
        const QString header = list.columnHeader(j);
        const int w = width(j);
        line.append(header);
        padCell(line, start, w, j == widths.size());
      });
    }
    if (trap.run(170, [&] { file->writeLine(line); })) return;

    step(172, 20);

    const int n = trap.value(182, [&] { return list.rowCount(); }).value_or(0);
    for (int i = 1; i <= n; ++i) {
      trap.run(184, [&] { ctx.events.yield(); });
      trap.run(186, [&] { line.clear(); });
      // A check state that cannot be read writes the row anyway.
      if (!trap.test(188, [&] { return list.checked(i); })) continue;
      const int cols = trap.value(190, [&] { return list.columnCount(); }).value_or(0);
      for (int j = 1; j <= cols; ++j) {
        trap.run(192, [&] { ctx.events.yield(); });
        // A cell that cannot be read is reported and left out with its blanks
        // and tab; the rest of the line is still written. The cell goes into
        // the line as it is read, and out again when its padding fails.
        const int label = j == 1 ? 196 : 202;
        const TextLine::Mark start = line.mark();
        if (!trap.run(label, [&] { line.append(list.cell(i, j)); })) {
          trap.run(label + 2, [&] {
            int w = 0;
            try {
              w = width(j);
            } catch (...) {
              line.rewind(start);
              throw;
            }
            padCell(line, start, w, j == widths.size());
          });
        }
      }
      if (progress) {
        trap.run(212, [&] { ctx.events.yield(); });
        trap.run(214, [&] {
          const int r = list.rowCount();
          if (r == 0) throw Failure(QStringLiteral("Division by zero"), 11);
          progress->setValue((i + r / 2000) / static_cast<double>(r) * 100.0);
        });
        if (i % 1000 == 0)
          trap.run(218,
                   [&] { progress->setText(writing + QStringLiteral(" (") + QString::number(i) + QLatin1Char(')')); });
        trap.run(220, [&] { ctx.events.yield(); });
      }
      if (trap.run(222, [&] { file->writeLine(line); })) return;
    }

    if (progress) {
      trap.run(228, [&] { progress->setValue(100); });
      trap.run(230, [&] { progress->setText(QStringLiteral("Done.")); });
    }
    trap.run(232, [&] { file->close(); });
  }();
  trap.run(234, [&] { file.reset(); });
  if (progress) {
    trap.run(240, [&] { progress->setValue(0); });
    trap.run(242, [&] { progress->setText(QStringLiteral("Progress Bar")); });
  }
}

void PushButton6_Click(Context& ctx) {
  ErrorTrap trap(ctx.messages, kClickTag);
  auto& dlg = ctx.CommonDialog1;
  trap.run(100, [&] { dlg.setFileName(QString()); });
  trap.run(102, [&] { dlg.setFlags(kSaveFlags); });
  trap.run(104, [&] { dlg.setDialogTitle(QStringLiteral("Save")); });
  trap.run(106, [&] { dlg.setFilter(QStringLiteral("Text Files (*.txt)|*.txt|All Files (*.*)|*.*|")); });
  trap.run(108, [&] { dlg.showSave(); });
  QString path;
  trap.run(110, [&] { path = dlg.fileName(); });
  if (trap.test(
          112, [&] { return path.isEmpty(); }, false))
    return;
  MsgResult answer = MsgResult::Yes;
  if (trap.test(114, [&] { return FileExists(path); })) {
    trap.run(116, [&] {
      answer = ctx.messages.show(QStringLiteral("Are you sure you wish to overwrite ") + path + QStringLiteral(" ?"),
                                 MsgButtons::YesNo);
    });
  } else {
    trap.run(118, [&] { answer = MsgResult::Yes; });
  }
  if (trap.test(
          120, [&] { return answer != MsgResult::Yes; }, false))
    return;
  trap.run(122, [&] { ctx.form.setPointer(kPointerHourglass); });
  trap.run(124, [&] { SaveListviewProperlySpaced(ctx, ctx.ListView2, path, &ctx.ProgressBar1); });
  trap.run(126, [&] { ctx.form.setPointer(kPointerDefault); });
}

}  // namespace qng
