#include "qt_services.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/context.h"
#include "platform/failure.h"

namespace qng {

QString messageDisplayText(const QString& text) {
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}

std::unique_ptr<QMessageBox> QtMessageBox::build(const QString& text, MsgButtons buttons, MsgIcon icon,
                                                 const QString& title) const {
  // A box is centred on its parent; before the window has shown (a start-up
  // error) the hidden window sits at the screen's corner, so such a box has
  // none and is centred on the screen, where the window will appear.
  auto box = std::make_unique<QMessageBox>(parent_ && parent_->isVisible() ? parent_ : nullptr);
  box->setWindowTitle(title.isEmpty() && shortTitle_ ? shortTitle_() : title);
  box->setTextFormat(Qt::PlainText);
  box->setText(messageDisplayText(text));
  box->setIcon(icon == MsgIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon);
  if (buttons == MsgButtons::YesNo) {
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::Yes);
  } else {
    box->setStandardButtons(QMessageBox::Ok);
  }
  return box;
}

MsgResult QtMessageBox::show(const QString& text, MsgButtons buttons, MsgIcon icon, const QString& title) {
  auto box = build(text, buttons, icon, title);
  const int answer = box->exec();
  if (buttons == MsgButtons::Ok) return MsgResult::Ok;
  return answer == QMessageBox::Yes ? MsgResult::Yes : MsgResult::No;
}

QString QtInputPrompt::ask(const QString& prompt, const QString& title, const QString& defaultAnswer) {
  bool ok = false;
  const QString answer =
      QInputDialog::getText(parent_, title, messageDisplayText(prompt), QLineEdit::Normal, defaultAnswer, &ok);
  return ok ? answer : QString();
}

QString dialogFilterForQt(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList entries;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    const QString label = parts.at(i).trimmed();
    QString patterns = parts.at(i + 1).trimmed();
    if (label.isEmpty() && patterns.isEmpty()) continue;
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    const QString suffix = QStringLiteral("(") + patterns + QStringLiteral(")");
    // Qt takes the patterns from the label's last brackets; a label that
    // already shows them needs no second copy.
    entries << (label.endsWith(suffix) ? label : (label + QLatin1Char(' ') + suffix).trimmed());
  }
  return entries.join(QStringLiteral(";;"));
}

QString openDialogResult(const QStringList& chosenPaths, bool multiSelect, int capacity) {
  QString result;
  if (chosenPaths.isEmpty()) return result;
  if (chosenPaths.size() == 1 || !multiSelect) {
    result = chosenPaths.first();
  } else {
    result = QFileInfo(chosenPaths.first()).absolutePath();
    for (const QString& p : chosenPaths) result += QChar(u'\0') + QFileInfo(p).fileName();
  }
  if (result.size() > capacity)
    throw Failure(QStringLiteral("The chosen file names do not fit the dialog's buffer"), 20476);
  return result;
}

namespace {

// The folder a dialog opens at, from the preset file name.
QString startingPoint(const QString& fileName) { return fileName.isEmpty() ? QString() : fileName; }

}  // namespace

void QtCommonDialog::showOpen() {
  const bool multi = (flags_ & kDialogAllowMultiselect) != 0;
  QStringList chosen;
  if (multi) {
    chosen = QFileDialog::getOpenFileNames(parent_, title_, startingPoint(fileName_), dialogFilterForQt(filter_));
  } else {
    const QString one =
        QFileDialog::getOpenFileName(parent_, title_, startingPoint(fileName_), dialogFilterForQt(filter_));
    if (!one.isEmpty()) chosen << one;
  }
  fileName_ = openDialogResult(chosen, multi);
}

void QtCommonDialog::showSave() {
  // The handlers ask about an existing file themselves.
  fileName_ = QFileDialog::getSaveFileName(parent_, title_, startingPoint(fileName_), dialogFilterForQt(filter_),
                                           nullptr, QFileDialog::DontConfirmOverwrite);
}

QString QtFolderDialog::browseForFolder(const QString& title, const QString& initialFolder) {
  return QFileDialog::getExistingDirectory(parent_, messageDisplayText(title), initialFolder,
                                           QFileDialog::ShowDirsOnly);
}

namespace {

QSettings& store() {
  static QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Brackwell"), kProductTitle);
  return settings;
}

}  // namespace

QString QtSettingsStore::get(const QString& name, const QString& defaultText) {
  QSettings& s = store();
  if (s.status() == QSettings::FormatError)
    throw Failure(QStringLiteral("The settings file '%1' is damaged").arg(s.fileName()));
  return s.contains(name) ? s.value(name).toString() : defaultText;
}

void QtSettingsStore::save(const QString& name, const QString& text) {
  QSettings& s = store();
  s.setValue(name, text);
  s.sync();
  if (s.status() == QSettings::AccessError)
    throw Failure(QStringLiteral("The setting \"%1\" cannot be saved in '%2'").arg(name, s.fileName()), 70);
}

QString QtSettingsStore::location() const { return store().fileName(); }

bool QtClipboard::clear() {
  QClipboard* c = QGuiApplication::clipboard();
  if (!c) return false;
  c->clear();
  return true;
}

bool QtClipboard::setText(const QString& text) {
  QClipboard* c = QGuiApplication::clipboard();
  if (!c) return false;
  c->setText(text);
  return c->text() == text;
}

QString QtClipboard::text() const {
  QClipboard* c = QGuiApplication::clipboard();
  return c ? c->text() : QString();
}

bool QtShell::openUrl(const QString& url) { return QDesktopServices::openUrl(QUrl(url)); }

namespace {

// The desktop's opener for `path`, not started yet, with nothing to read
// and its output thrown away. Owned by the application, so an opener that
// outlives the watch, or the window, is not stopped; it goes once it ends.
QProcess* openerProcess(const QString& opener, const QString& path) {
  auto* process = new QProcess(QCoreApplication::instance());
  process->setProgram(opener);
  process->setArguments({path});
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  return process;
}

}  // namespace

bool QtShell::openPath(const QString& path) {
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  auto* process = openerProcess(opener, path);
  QEventLoop watch;
  QObject::connect(process, &QProcess::finished, &watch, &QEventLoop::quit);
  QObject::connect(process, &QProcess::errorOccurred, &watch, &QEventLoop::quit);
  QTimer::singleShot(watchMs_, &watch, &QEventLoop::quit);
  process->start();
  // The window repaints meanwhile but takes no clicks or keys.
  if (process->state() != QProcess::NotRunning) watch.exec(QEventLoop::ExcludeUserInputEvents);
  if (process->state() != QProcess::NotRunning) {
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    return true;
  }
  const bool opened = process->error() == QProcess::UnknownError && process->exitStatus() == QProcess::NormalExit &&
                      process->exitCode() == 0;
  process->deleteLater();
  return opened;
}

QtShell::~QtShell() { *alive_ = false; }

void QtShell::openPathWatched(const QString& path, std::function<void(bool opened)> ended) {
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) {
    ended(QDesktopServices::openUrl(QUrl::fromLocalFile(path)));
    return;
  }
  auto* process = openerProcess(opener, path);
  // Told once: at the opener's end, its failure to start, or the watch's end.
  auto answer = [alive = alive_, ended = std::move(ended), told = std::make_shared<bool>(false)](bool opened) {
    if (*told || !*alive) return;
    *told = true;
    ended(opened);
  };
  QObject::connect(process, &QProcess::finished, process, [process, answer](int code, QProcess::ExitStatus status) {
    answer(status == QProcess::NormalExit && code == 0);
    process->deleteLater();
  });
  QObject::connect(process, &QProcess::errorOccurred, process, [process, answer](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    answer(false);
    process->deleteLater();
  });
  // Still running at the end of the watch: taken to be opening the file.
  QTimer::singleShot(openerWatchMs_, process, [answer] { answer(true); });
  process->start();
}

// Tells the yield when its next event processing is due. A thread sleeps
// until the deadline and lowers the loop's quiet flag, so a yield in between
// only reads that flag: on this kind of machine reading the clock costs far
// more than the work between two yields of an export.
class QtEventLoop::Ticker {
 public:
  ~Ticker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // Raised while nothing is due; lowered at the deadline or for good once
  // the window is closed.
  std::atomic<bool> quiet{false};

  // Raises the flag and lowers it again `ms` from now.
  void arm(qint64 ms) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closed_) return;
      quiet.store(true, std::memory_order_relaxed);
      deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      armed_ = true;
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
  }

  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    armed_ = false;
    quiet.store(false, std::memory_order_relaxed);
  }
  bool closed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      wake_.wait(lock, [&] { return armed_ || stop_; });
      while (armed_ && !stop_) {
        const auto deadline = deadline_;
        // Woken early by a new deadline or the end: look again.
        if (wake_.wait_until(lock, deadline, [&] { return stop_ || !armed_ || deadline_ != deadline; })) continue;
        armed_ = false;
        quiet.store(false, std::memory_order_relaxed);
      }
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::chrono::steady_clock::time_point deadline_;
  bool armed_ = false;
  bool closed_ = false;
  bool stop_ = false;
  std::thread thread_;
};

QtEventLoop::QtEventLoop() : ticker_(std::make_unique<Ticker>()) { quiet_ = &ticker_->quiet; }

QtEventLoop::~QtEventLoop() = default;

void QtEventLoop::windowClosed() { ticker_->close(); }

void QtEventLoop::yieldNow() {
  if (ticker_->closed()) throw ProgramEnding{};
  // A handler started by a click in this processing yields too; it gets its
  // turn 15 ms on, as any other would.
  ticker_->arm(kMinimumInterval);
  QElapsedTimer spent;
  spent.start();
  QCoreApplication::processEvents();
  // Waiting twice as long as the last processing took keeps a long run at
  // two thirds of its pace or better when painting is slow.
  ticker_->arm(std::max<qint64>(kMinimumInterval, 2 * spent.elapsed()));
  if (ticker_->closed()) throw ProgramEnding{};
}

}  // namespace qng
