// Form_Load and the small procedures only it calls.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QPointer>
#include <QStringDecoder>
#include <random>
#include <vector>

#include "extract/is_installed.h"
#include "form1.h"
#include "intake/samples.h"
#include "platform/error_trap.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/qt/qt_controls.h"
#include "rules/aligned_table.h"

namespace qng {

namespace {

const QString kFormLoadTag = QStringLiteral("in Quillmark2021/08/31.Form1.Form_Load ");

// The stored "Check1" text as a whole number; anything else is refused the
// way a failed conversion is.
int wholeNumber(const QString& name, const QString& text) {
  bool ok = false;
  const int n = text.trimmed().toInt(&ok, 10);
  if (!ok)
    throw Failure(
        QStringLiteral("Type mismatch: the setting \"%1\" holds \"%2\", which is not a whole number").arg(name, text),
        13);
  return n;
}

// Style sheet problems surface only as warnings while widgets are polished;
// collect them while the sheet is applied.
QStringList* g_sheetWarnings = nullptr;
QtMessageHandler g_previousHandler = nullptr;

void collectSheetWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (g_sheetWarnings && type == QtWarningMsg && message.contains(QLatin1String("stylesheet"), Qt::CaseInsensitive))
    g_sheetWarnings->append(message);
  else if (g_previousHandler) g_previousHandler(type, context, message);
}

}  // namespace

QString ShortTitleOf(const QString& productTitle) {
  QString s = productTitle;
  do {
    const qsizetype blank = s.lastIndexOf(QLatin1Char(' '));
    if (blank < 0) break;
    s.truncate(blank);
  } while (s.size() > 40);
  return s;
}

int VendorPageDraw(int secondsSinceMidnight) {
  std::mt19937 generator(static_cast<std::mt19937::result_type>(secondsSinceMidnight));
  const double r = std::generate_canonical<double, 32>(generator);
  return static_cast<int>(r * 100) + 1;
}

bool Form1::Form_Load() {
  Context& ctx = *ctx_;
  ErrorTrap trap(ctx.messages, kFormLoadTag);

  trap.run(100, [&] { ApplySkin(); });
  const QString handPath = ctx.programFolder + QStringLiteral("/HAND-M.CUR");
  if (trap.test(104, [&] { return FileExists(handPath); }))
    trap.run(106, [&] { window_->setCustomPointer(loadPointerPicture(handPath)); });

  trap.run(108, [&] { OpenVendorPageByChance(); });
  if (trap.test(108, [&] { return ctx.settings.get(QStringLiteral("Snapshot"), QString()).isEmpty(); }))
    trap.run(108, [&] { SaveSampleList(ctx); });

  trap.run(126, [&] { setWindowTitle(kProductTitle); });
  trap.run(126, [&] {
    const QIcon icon(QStringLiteral(":/qng/note-gleaner.png"));
    if (icon.isNull()) throw Failure(QStringLiteral("The program's icon is missing from the program"));
    setWindowIcon(icon);
  });
  trap.run(126, [&] { SetShortTitle(); });

  trap.run(128, [&] { ctx.ListView1.addColumn(QStringLiteral("Excel File(s)")); });
  trap.run(130, [&] { ctx.ListView1.setColumnWidth(1, 7000); });
  // The results' columns, named as the saved table's header names them.
  const auto header = [](int k) {
    return QLatin1String(rules::kResultsHeaders[k].data(), qsizetype(rules::kResultsHeaders[k].size()));
  };
  trap.run(132, [&] { ctx.ListView2.addColumn(header(0)); });
  trap.run(134, [&] { ctx.ListView2.addColumn(header(1)); });
  trap.run(136, [&] { ctx.ListView2.setColumnWidth(1, 3500); });
  trap.run(138, [&] { ctx.ListView2.setColumnWidth(2, 3500); });

  // Changing the box fires its notification, which stores the value again.
  trap.run(140, [&] {
    ctx.Check1.setValue(
        wholeNumber(QStringLiteral("Check1"), ctx.settings.get(QStringLiteral("Check1"), QStringLiteral("0"))));
  });

  bool goOn = true;
  trap.run(142, [&] { goOn = CheckExcelInstalled(ctx); });
  return goOn;
}

void Form1::ApplySkin() {
  const QString path = ctx_->programFolder + QStringLiteral("/x/o.cjs");
  if (!QFileInfo(path).isFile()) return;

  const QColor face = QApplication::palette().color(QPalette::Button);
  for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(Frame1), static_cast<QWidget*>(Check1)}) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, face);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
  }

  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw Failure(QStringLiteral("The skin file '%1' cannot be read: %2").arg(path, file.errorString()), 75);
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString sheet = utf8(file.readAll());
  if (utf8.hasError()) throw Failure(QStringLiteral("The skin file '%1' is not a style sheet").arg(path));

  // A sheet that is refused must leave the window as it was: taking a sheet
  // off again does not give the controls back the fonts they had, so each
  // control's own font, or its inheriting the window's, is noted first.
  struct OwnFont {
    QPointer<QWidget> widget;
    bool set;
    QFont font;
  };
  std::vector<OwnFont> fonts;
  for (QWidget* w : findChildren<QWidget*>()) fonts.push_back({w, w->testAttribute(Qt::WA_SetFont), w->font()});
  const QFont windowFont = font();

  QStringList warnings;
  g_sheetWarnings = &warnings;
  g_previousHandler = qInstallMessageHandler(collectSheetWarnings);
  setStyleSheet(sheet);
  ensurePolished();
  for (QWidget* child : findChildren<QWidget*>()) child->ensurePolished();
  qInstallMessageHandler(g_previousHandler);
  g_sheetWarnings = nullptr;
  if (!warnings.isEmpty()) {
    setStyleSheet(QString());
    setFont(windowFont);
    for (const OwnFont& f : fonts)
      if (f.widget) f.widget->setFont(f.set ? f.font : QFont());
    throw Failure(QStringLiteral("The skin file '%1' is not a valid style sheet").arg(path));
  }
}

void Form1::OpenVendorPageByChance() {
  if (VendorPageDraw(secondsSinceMidnight_()) == kVendorPageNumber) ctx_->shell.openUrl(kVendorPageAddress);
}

void Form1::SetShortTitle() { ctx_->shortTitle = ShortTitleOf(kProductTitle); }

}  // namespace qng
