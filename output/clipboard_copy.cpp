#include "clipboard_copy.h"

#include <QList>

#include "output/text_builder.h"
#include "platform/error_trap.h"
#include "rules/aligned_table.h"

namespace qng {
namespace {

constexpr int kClipboardAttempts = 1000;

template <class F>
bool retry(F&& attempt) {
  for (int n = 0; n < kClipboardAttempts; ++n) {
    try {
      if (attempt()) return true;
    } catch (const ProgramEnding&) {
      throw;
    } catch (...) {
    }
  }
  return false;
}

}  // namespace

void ClearClipboard(Clipboard& clipboard) {
  retry([&] { return clipboard.clear(); });
}

bool SetClipboardText(Clipboard& clipboard, const QString& text, int /*format*/) {
  return retry([&] { return clipboard.setText(text); });
}

void CopyListviewToClipboard(Context& ctx, ListView& list) {
  if (list.rowCount() <= 0) return;

  // Widths from the cells alone: the header is not copied, so it does not count.
  QList<int> widths;
  qint64 lastColumn = 0;  // the last column's cells together: they are not padded
  const int c = list.columnCount();
  for (int j = 1; j <= c; ++j) {
    int m = 0;
    const int n = list.rowCount();
    for (int i = 1; i <= n; ++i) {
      ctx.events.yield();
      const qsizetype length = list.cell(i, j).size();
      m = std::max(m, static_cast<int>(length));
      if (j == c) lastColumn += length;
    }
    widths.append(m);
  }

  // Room for every row as it will be copied, so the text grows in place; a
  // list too large for that grows as it goes.
  TextBuilder text;
  const int n = list.rowCount();
  qint64 padded = 2;
  for (int j = 1; j < widths.size(); ++j) padded += widths[j - 1] + 1;
  if (const qint64 need = padded * n + lastColumn; need < (qint64{1} << 30)) text.reserve(static_cast<qsizetype>(need));
  for (int i = 1; i <= n; ++i) {
    ctx.events.yield();
    if (!list.checked(i)) continue;
    const int cols = list.columnCount();
    for (int j = 1; j <= cols; ++j) {
      ctx.events.yield();
      const qsizetype start = text.size();
      text.append(list.cell(i, j));
      if (j > widths.size()) throw Failure(QStringLiteral("Subscript out of range"), 9);
      text.appendBlanks(rules::blanksAfter<qsizetype>(text.size() - start, widths[j - 1], j == widths.size()));
      text.append(QLatin1Char(rules::kCellEnd));
    }
    // The last cell loses its tab and every blank that ends it (a list
    // without columns has no tab to lose, and the line before keeps its end).
    if (cols > 0) text.truncate(text.size() - 1);
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' ')) --end;
    text.truncate(end);
    text.append(QStringLiteral("\r\n"));
  }

  ClearClipboard(ctx.clipboard);
  SetClipboardText(ctx.clipboard, text.take(), 0);
}

void PushButton3_Click(Context& ctx) {
  ErrorTrap trap(ctx.messages, QStringLiteral("in Quillmark2021/08/31.Form1.PushButton3_Click "));
  trap.run(106, [&] { CopyListviewToClipboard(ctx, ctx.ListView2); });
  trap.run(108, [&] {
    ctx.messages.show(
        QStringLiteral("Results have been copied to the clipboard.\r\r"
                       "Click a text area where you normally type and press Ctrl+V to paste the "
                       "clipboard."));
  });
}

void PushButton9_Click(Context& ctx) {
  ErrorTrap trap(ctx.messages, QStringLiteral("in Quillmark2021/08/31.Form1.PushButton9_Click "));
  trap.run(100, [&] { ctx.ListView2.clear(); });
}

}  // namespace qng
