#include "clipboard_copy.h"

#include <QList>

#include "platform/error_trap.h"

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
  auto cell = [&](int i, int j) { return j == 1 ? list.text(i) : list.subItem(i, j - 1); };

  // Widths from the cells alone: the header is not copied, so it does not count.
  QList<int> widths;
  const int c = list.columnCount();
  for (int j = 1; j <= c; ++j) {
    int m = 0;
    const int n = list.rowCount();
    for (int i = 1; i <= n; ++i) {
      ctx.events.yield();
      m = std::max(m, static_cast<int>(cell(i, j).size()));
    }
    widths.append(m);
  }

  QString text;
  const int n = list.rowCount();
  for (int i = 1; i <= n; ++i) {
    ctx.events.yield();
    if (!list.checked(i)) continue;
    const int cols = list.columnCount();
    for (int j = 1; j <= cols; ++j) {
      ctx.events.yield();
      const QString v = cell(i, j);
      if (j > widths.size()) throw Failure(QStringLiteral("Subscript out of range"), 9);
      text += v;
      if (widths[j - 1] >= v.size()) text.resize(text.size() + (widths[j - 1] - v.size()), QLatin1Char(' '));
      text += QLatin1Char('\t');
    }
    // The last cell loses its tab and every blank that ends it (a list
    // without columns has no tab to lose, and the line before keeps its end).
    if (cols > 0) text.chop(1);
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == QLatin1Char(' ')) --end;
    text.truncate(end);
    text += QStringLiteral("\r\n");
  }

  ClearClipboard(ctx.clipboard);
  SetClipboardText(ctx.clipboard, text, 0);
}

void PushButton3_Click(Context& ctx) {
  ErrorTrap trap(ctx.messages, QStringLiteral("in Quillmark2021/08/31.Form1.PushButton3_Click "));
  trap.run(106, [&] { CopyListviewToClipboard(ctx, ctx.ListView2); });
  trap.run(108, [&] {
    ctx.messages.show(QStringLiteral("Results have been copied to the clipboard.\r\r"
                                     "Click a text area where you normally type and press Ctrl+V to paste the "
                                     "clipboard."));
  });
}

void PushButton9_Click(Context& ctx) {
  ErrorTrap trap(ctx.messages, QStringLiteral("in Quillmark2021/08/31.Form1.PushButton9_Click "));
  trap.run(100, [&] { ctx.ListView2.clear(); });
}

}  // namespace qng
