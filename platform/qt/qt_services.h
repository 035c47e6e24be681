// The real platform services: Qt's boxes and dialogs, QSettings, the system
// clipboard, the desktop's opener and the event-loop yield.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>

#include "platform/services.h"

class QMessageBox;
class QWidget;

namespace qng {

// Qt breaks lines only at line feeds; the program's texts use bare CRs as
// well. Only the shown text is converted; callers keep what they built.
QString messageDisplayText(const QString& text);

class QtMessageBox : public MessageBox {
 public:
  QtMessageBox(QWidget* parent, std::function<QString()> shortTitle)
      : parent_(parent), shortTitle_(std::move(shortTitle)) {}
  MsgResult show(const QString& text, MsgButtons buttons, MsgIcon icon, const QString& title) override;
  // The box as it would be shown, for tests and for show().
  std::unique_ptr<QMessageBox> build(const QString& text, MsgButtons buttons, MsgIcon icon, const QString& title) const;

 private:
  QWidget* parent_;
  std::function<QString()> shortTitle_;
};

class QtInputPrompt : public InputPrompt {
 public:
  explicit QtInputPrompt(QWidget* parent) : parent_(parent) {}
  QString ask(const QString& prompt, const QString& title, const QString& defaultAnswer) override;

 private:
  QWidget* parent_;
};

// Flag bit that allows choosing several files in the open dialog.
inline constexpr int kDialogAllowMultiselect = 0x200;
// Room for the chosen names, fixed with the window's design.
inline constexpr int kDialogNameCapacity = 30000;

// "Label|pattern|Label|pattern|" as Qt's "Label (pattern);;..." filter.
QString dialogFilterForQt(const QString& filter);
// What FileName holds after an open: "" for none, the full path for one
// file, else the folder then each name after a NUL. Throws Failure 20476
// when that does not fit the capacity.
QString openDialogResult(const QStringList& chosenPaths, bool multiSelect, int capacity = kDialogNameCapacity);

class QtCommonDialog : public CommonDialog {
 public:
  explicit QtCommonDialog(QWidget* parent) : parent_(parent) {}
  void setFileName(const QString& name) override { fileName_ = name; }
  QString fileName() const override { return fileName_; }
  void setFlags(int flags) override { flags_ = flags; }
  void setDialogTitle(const QString& title) override { title_ = title; }
  void setFilter(const QString& filter) override { filter_ = filter; }
  void showOpen() override;
  void showSave() override;

 private:
  QWidget* parent_;
  QString fileName_, title_, filter_;
  int flags_ = 0;
};

class QtFolderDialog : public FolderDialog {
 public:
  explicit QtFolderDialog(QWidget* parent) : parent_(parent) {}
  QString browseForFolder(const QString& title, const QString& initialFolder) override;

 private:
  QWidget* parent_;
};

// QSettings (an INI file in the user's configuration folder) under
// "Brackwell" / "Quillet Note Gleaner Kit".
class QtSettingsStore : public SettingsStore {
 public:
  QString get(const QString& name, const QString& defaultText) override;
  void save(const QString& name, const QString& text) override;
  // The file that holds the values.
  QString location() const;
};

class QtClipboard : public Clipboard {
 public:
  bool clear() override;
  bool setText(const QString& text) override;
  QString text() const override;
};

// Hands addresses and paths to the desktop's opener, never to a command line.
class QtShell : public Shell {
 public:
  // `watchMs`: how long openPath waits for the opener to report a failure;
  // `openerWatchMs`: how long openPathWatched keeps watching, the window
  // going on meanwhile. A desktop's opener that finds nothing for a file
  // may take a dozen seconds to say so.
  explicit QtShell(int watchMs = 3000, int openerWatchMs = 60000) : watchMs_(watchMs), openerWatchMs_(openerWatchMs) {}
  ~QtShell() override;
  bool openUrl(const QString& url) override;
  // False when the desktop has no opener, or the opener reports within the
  // watch time that it could not open the file (nothing on this desktop
  // opens that kind of file). An opener still running by then is taken to
  // be opening it: some stay until the program they started ends.
  bool openPath(const QString& path) override;
  // The same answer, given when the opener ends (or the watch does), while
  // the window goes on.
  void openPathWatched(const QString& path, std::function<void(bool opened)> ended) override;

 private:
  int watchMs_, openerWatchMs_;
  // Lowered when the shell goes: an opener that ends later tells no one.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Lets the window breathe during long handlers. Processing runs at most
// every ~15 ms (longer while processing itself is slow), so a handler that
// yields per row and per cell stays fast: a yield in between reads one flag.
// Once the window has been closed (the window calls windowClosed()) the
// yield throws ProgramEnding.
class QtEventLoop : public EventLoop {
 public:
  QtEventLoop();
  ~QtEventLoop() override;
  void windowClosed() override;

  static constexpr qint64 kMinimumInterval = 15;  // ms

 private:
  void yieldNow() override;
  class Ticker;
  std::unique_ptr<Ticker> ticker_;
};

}  // namespace qng
