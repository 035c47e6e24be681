#include "extraction_run.h"

#include <QStringList>
#include <memory>

#include "comment_walk.h"
#include "excel_instances.h"
#include "platform/error_trap.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "rules/row_text.h"

namespace qng {
namespace {

// Clears the run's flag on every way out, the window closing included.
struct RunningFlag {
  explicit RunningFlag(bool& f) : flag(f) { flag = true; }
  ~RunningFlag() { flag = false; }
  bool& flag;
};

// The location as the results list shows it: the address without "$", a
// line break or tab in the sheet name one blank.
QString locationWithoutDollars(QStringView location) {
  QString out = location.toString();
  rules::toRowLocation(out);
  rules::toOneLine(out);
  return out;
}

// A workbook's path, or a comment's text, as a results row shows it: a line
// break or tab one blank, so that the row is one line wherever it is copied
// or saved.
QString oneLine(QString s) {
  rules::toOneLine(s);
  return s;
}

Failure subscriptOutOfRange() { return Failure(QStringLiteral("Subscript out of range"), 9); }

}  // namespace

void PushButton2_Click(Context& ctx, bool& ExtractionRunning) {
  ErrorTrap trap(ctx.messages, QStringLiteral("in Quillmark2021/08/31.Form1.PushButton2_Click "));

  if (ExtractionRunning) return;           // 100
  RunningFlag running(ExtractionRunning);  // 102

  if (trap.test(104, [&] { return ctx.ListView1.rowCount() == 0; })) {
    trap.run(176, [&] { ctx.messages.show(QStringLiteral("No files added.")); });
    return;
  }

  if (trap.test(
          106, [&] { return WarnIfExcelOpen(ctx); }, false))
    return;

  int n = 0;
  trap.run(108, [&] { n = ctx.ListView1.rowCount(); });
  for (int i = 1; i <= n; ++i) {
    trap.run(110, [&] { ctx.form.setPointer(kPointerHourglass); });
    trap.run(112, [&] { ctx.events.yield(); });
    // The count is read again: rows added during the run move the target.
    trap.run(114, [&] {
      const int m = ctx.ListView1.rowCount();
      if (m == 0) throw Failure(QStringLiteral("Division by zero"), 11);
      ctx.ProgressBar1.setValue(static_cast<double>(i) / m * 100.0);
    });
    QString path;
    trap.run(116, [&] { path = ctx.ListView1.text(i); });
    trap.run(118, [&] { ctx.ProgressBar1.setText(QStringLiteral("Processing: ") + GetFileNameFromPath(path)); });
    trap.run(120, [&] { ctx.events.yield(); });

    // A workbook that cannot be opened is reported once, here; the steps that
    // would only fail again for want of it are skipped, so ten damaged files
    // make ten reports, not dozens.
    std::shared_ptr<automation::Application> app;
    std::shared_ptr<automation::Workbook> book;
    trap.run(122, [&] { app = OpenExcelWorkbook(ctx, path); });
    if (app) {
      trap.run(124, [&] {
        auto books = app->workbooks();
        book = books->item(books->count());
      });
    }

    // The next workbook may be read while this one's rows are added. Where
    // the list changes meanwhile, the hint misses and the next workbook is
    // read when it is opened, as without it.
    ExpectNextWorkbook(ctx, i + 1);

    if (book) {
      QStringList rows;
      QList<qsizetype> separators;
      trap.run(126, [&] { rows = ExtractCommentsReturnArray(ctx, book.get(), &separators); });
      const qsizetype last = rows.size() - 1;  // 134
      for (qsizetype j = 0; j <= last; ++j) {
        trap.run(138, [&] { ctx.events.yield(); });
        trap.run(140, [&] { ctx.ProgressBar1.setText(QStringLiteral("Processing: row ") + QString::number(j)); });

        // The row is cut in two at the separator the walk put after the
        // address, not at the first cedilla: a sheet name or a comment text
        // that holds one keeps it, and the text shows whole in column 2.
        // An empty element (a comment the walk could not read) has no parts
        // at all, so it makes no row and its reports name lines 146/148 and 150.
        // The element is taken out of the array as it is used, so the array
        // shrinks while the results list grows. Parts are views into it.
        const QString element = std::move(rows[j]);
        QList<QStringView> parts;
        trap.run(142, [&] {
          const qsizetype at = j < separators.size() ? separators[j] : -1;
          if (!element.isEmpty() && at >= 0 && at < element.size())
            parts = {QStringView(element).left(at), QStringView(element).mid(at + 1)};
        });
        const auto part = [&](qsizetype k) -> QStringView {
          if (k >= parts.size()) throw subscriptOutOfRange();
          return parts.at(k);
        };
        // Read for every row: ticking the box mid-run changes the rows after it.
        if (trap.test(144, [&] { return ctx.Check1.value() == 0; })) {
          trap.run(146, [&] { ctx.ListView2.addRow(locationWithoutDollars(part(0))); });
        } else {
          trap.run(148,
                   [&] { ctx.ListView2.addRow(oneLine(path) + kLocationSeparator + locationWithoutDollars(part(0))); });
        }
        trap.run(150, [&] {
          const QString text = oneLine(part(1).toString());
          ctx.ListView2.setSubItem(ctx.ListView2.rowCount(), 1, text);
        });
      }
    }

    if (app) {
      trap.run(154, [&] { app->setDisplayAlerts(true); });
      trap.run(156, [&] { app->quit(); });
    }
    book.reset();  // 158
    app.reset();   // 160
  }

  ExpectNextWorkbook(ctx, 0);  // nothing more: a read ahead that was not used is let go

  trap.run(164, [&] { ctx.form.setPointer(kPointerDefault); });
  trap.run(166, [&] { ctx.ProgressBar1.setValue(0); });
  trap.run(168, [&] { ctx.ProgressBar1.setText(QStringLiteral("Progress Bar")); });
  trap.run(174, [&] { ctx.messages.show(QStringLiteral("Done.")); });
}  // 178: the flag is cleared as `running` goes

}  // namespace qng
