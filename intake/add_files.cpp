#include "add_files.h"

#include <QStringList>

#include "platform/error_trap.h"
#include "platform/failure.h"

namespace qng {
namespace {

const QChar kSeparator = QLatin1Char('/');

// The dialog's answer when the chosen names overflow its 30000-character buffer.
constexpr int kBufferTooSmall = 20476;

// Read-only box ticked, multiple selection, Explorer style, long names.
constexpr int kOpenFlags = 2621953;

const QString kEveryFormat = QStringLiteral(
    "Spreadsheets (*.xlsx *.xlsm *.xltx *.xltm *.xlam *.xlsb *.xls *.xlt *.ods *.xml)|"
    "*.xlsx;*.xlsm;*.xltx;*.xltm;*.xlam;*.xlsb;*.xls;*.xlt;*.ods;*.xml|");

}  // namespace

void PushButton1_Click(Context& ctx) {
  ErrorTrap trap(ctx.messages, QStringLiteral("in Quillmark2021/08/31.Form1.PushButton1_Click "));
  auto& dialog = ctx.CommonDialog1;

  trap.run(100, [&] { dialog.setFileName(QString()); });
  trap.run(102, [&] { dialog.setFlags(kOpenFlags); });
  trap.run(104,
           [&] { dialog.setDialogTitle(QStringLiteral("Add File(s) - Use Ctrl & Shift to select multiple files")); });
  // The first entry is the one chosen at first; the second lists every
  // format the built-in reader reads, so an .ods needs no typed name.
  trap.run(106, [&] { dialog.setFilter(QStringLiteral("Excel Files (*.xl*)|*.xl*|") + kEveryFormat); });

  // The overflow is told apart before the error report sees it: it gets its
  // own message and ends the click, since nothing usable came back.
  bool tooMany = false;
  trap.run(108, [&] {
    try {
      dialog.showOpen();
    } catch (const Failure& f) {
      if (f.number() != kBufferTooSmall) throw;
      tooMany = true;
    }
  });
  if (tooMany) {
    ctx.messages.show(
        QStringLiteral("You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button."),
        MsgButtons::Ok, MsgIcon::None, QString());
    return;
  }

  QString chosen;
  if (trap.test(
          110,
          [&] {
            chosen = dialog.fileName();
            return chosen.isEmpty();
          },
          false))
    return;

  QStringList parts;
  trap.run(112, [&] { parts = chosen.split(QChar(0)); });

  if (trap.test(114, [&] { return parts.size() == 1; })) {
    QString path;
    trap.run(116, [&] { path = parts.at(0); });
    trap.run(118, [&] { ctx.ListView1.addRow(path); });
    return;
  }

  // The folder comes first, then each chosen name; a root folder ends in
  // its separator, which the clean-up collapses again.
  if (trap.test(120, [&] { return parts.size() > 1; })) {
    for (qsizetype k = 1; k < parts.size(); ++k) {
      QString path;
      trap.run(128, [&] { path = parts.at(0) + kSeparator + parts.at(k); });
      trap.run(130, [&] { path = RemoveDoubleBackslashes(path); });
      trap.run(132, [&] { ctx.ListView1.addRow(path); });
    }
  }
}

void PushButton7_Click(Context& ctx) {
  ErrorTrap trap(ctx.messages, QStringLiteral("in Quillmark2021/08/31.Form1.PushButton7_Click "));
  // A running extraction or folder walk still reads the list.
  trap.run(100, [&] {
    if (!ctx.form.busy()) ctx.ListView1.clear();
  });
}

QString RemoveDoubleBackslashes(const QString& path) {
  const QString doubled(2, kSeparator);
  if (!path.startsWith(kSeparator)) {
    QString out = path;
    // QString::replace scans once, left to right, without rescanning what it
    // produced: three separators become two, four become two.
    return out.replace(doubled, QString(kSeparator));
  }
  // Linux has no network paths, so a leading run of separators keeps one.
  qsizetype start = 1;
  while (start < path.size() && path.at(start) == kSeparator) ++start;
  QString rest = path.mid(start);
  return kSeparator + rest.replace(doubled, QString(kSeparator));
}

}  // namespace qng
