#include "comment_walk.h"

#include <memory>

#include "platform/error_trap.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "rules/row_text.h"

namespace qng {
namespace {

// A workbook whose opening failed reaches the walk as no workbook at all;
// every statement that touches it fails the way an unset reference does.
automation::Workbook& need(automation::Workbook* workbook) {
  if (!workbook) throw Failure(QStringLiteral("Object variable or With block variable not set"), 91);
  return *workbook;
}

}  // namespace

QStringList ExtractCommentsReturnArray(Context& ctx, automation::Workbook* workbook, QList<qsizetype>* separators) {
  ErrorTrap trap(ctx.messages, QStringLiteral("in Quillmark2021/08/31.ExcelExtract.ExtractCommentsReturnArray "));

  QString bookName;
  trap.run(100, [&] { bookName = need(workbook).name(); });
  trap.run(102, [&] { ctx.ProgressBar1.setText(QStringLiteral("Processing: ") + bookName); });
  trap.run(104, [&] { ctx.form.repaint(); });

  QStringList rows;
  if (separators) separators->clear();
  int counter = 0;

  // A collection that cannot be read is reported once and its loop skipped,
  // rather than reported again for every member it would have had.
  std::shared_ptr<automation::Worksheets> sheets;
  int sheetCount = 0;
  if (trap.run(108, [&] {
        sheets = need(workbook).worksheets();
        sheetCount = sheets->count();
      }))
    sheetCount = 0;

  for (int s = 1; s <= sheetCount; ++s) {
    std::shared_ptr<automation::Worksheet> sheet;
    std::shared_ptr<automation::Comments> notes;
    int noteCount = 0;
    if (trap.run(108, [&] { sheet = sheets->item(s); })) continue;
    if (trap.run(110, [&] {
          notes = sheet->comments();
          noteCount = notes->count();
        }))
      continue;

    for (int c = 1; c <= noteCount; ++c) {
      std::shared_ptr<automation::Comment> note;
      if (trap.run(110, [&] { note = notes->item(c); })) continue;

      // The element exists before its row is built, so a comment that cannot
      // be read still leaves its (empty) place in the array.
      trap.run(112, [&] {
        rows.append(QString());
        if (separators) separators->append(-1);
      });
      trap.run(114, [&] {
        QString text = note->text();
        rules::toRowText(text);
        const QString sheetName = sheet->name();
        const QString address = note->parent()->address();
        QString& row = rows.last();
        row.reserve(sheetName.size() + 3 + address.size() + 1 + text.size());
        row += sheetName;
        row += kLocationSeparator;
        row += address;
        if (separators) separators->last() = row.size();
        row += kCommentSeparator;
        row += text;
      });
      ++counter;                  // 116
      if (counter % 1000 == 0) {  // 118
        trap.run(120, [&] {
          ctx.ProgressBar1.setText(QStringLiteral("Processing: row ") + QString::number(counter) +
                                   QStringLiteral(" in ") + GetFileNameFromPath(bookName));
        });
        trap.run(122, [&] { ctx.form.repaint(); });
      }
    }
  }
  return rows;  // 128
}

}  // namespace qng
