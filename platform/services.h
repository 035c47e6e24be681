// Platform services the logic reaches only through these interfaces:
// message boxes, prompts, the common dialogs, settings, clipboard, shell and
// the event-loop yield. platform/qt/ holds the real ones; tests use fakes.
#pragma once

#include <QString>
#include <atomic>
#include <functional>

namespace qng {

enum class MsgButtons { Ok, YesNo };
enum class MsgIcon { None, Warning };
enum class MsgResult { Ok, Yes, No };

class MessageBox {
 public:
  virtual ~MessageBox() = default;
  // `title` empty: the short title. Bare CRs in `text` start new lines.
  virtual MsgResult show(const QString& text, MsgButtons buttons = MsgButtons::Ok, MsgIcon icon = MsgIcon::None,
                         const QString& title = {}) = 0;
};

class InputPrompt {
 public:
  virtual ~InputPrompt() = default;
  // Returns "" on cancel.
  virtual QString ask(const QString& prompt, const QString& title, const QString& defaultAnswer) = 0;
};

// The open and save dialog, kept as a set of properties and a show call.
// FileName after showOpen(): one full path, or the folder followed by each
// chosen name after a NUL. "" on cancel. A selection that does not fit the
// 30000-character buffer throws Failure number 20476.
class CommonDialog {
 public:
  virtual ~CommonDialog() = default;
  virtual void setFileName(const QString& name) = 0;
  virtual QString fileName() const = 0;
  virtual void setFlags(int flags) = 0;
  virtual void setDialogTitle(const QString& title) = 0;
  // "Label|pattern|Label|pattern|"
  virtual void setFilter(const QString& filter) = 0;
  virtual void showOpen() = 0;
  virtual void showSave() = 0;
};

class FolderDialog {
 public:
  virtual ~FolderDialog() = default;
  // The chosen folder, or "" on cancel.
  virtual QString browseForFolder(const QString& title, const QString& initialFolder) = 0;
};

// Per-user text values under "Brackwell" / "Quillet Note Gleaner Kit".
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual QString get(const QString& name, const QString& defaultText) = 0;
  virtual void save(const QString& name, const QString& text) = 0;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual bool clear() = 0;  // false when the attempt failed
  virtual bool setText(const QString& text) = 0;
  virtual QString text() const = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // Opens a web address in the user's browser; false when it could not.
  virtual bool openUrl(const QString& url) = 0;
  // Opens a file or folder with the desktop's default application.
  virtual bool openPath(const QString& path) = 0;
  // Hands a file to the desktop's opener and watches it without holding up
  // the window: `ended` is called once, on the window's thread, with true
  // when the opener started an application for the file (or is still
  // running when the watch ends) and false when there is no opener or it
  // failed; never after this shell is gone. Here: openPath, waited for.
  virtual void openPathWatched(const QString& path, std::function<void(bool opened)> ended) { ended(openPath(path)); }
};

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Processes pending window events, then returns. Throws ProgramEnding once
  // the window has been closed. Long handlers yield per row and per cell,
  // millions of times, and nearly always nothing is due: a loop that knows
  // so keeps its `quiet` flag raised, and such a yield returns at once.
  void yield() {
    if (quiet_ && quiet_->load(std::memory_order_relaxed)) return;
    yieldNow();
  }
  // The window has been closed: from now on every yield throws.
  virtual void windowClosed() {}

 protected:
  virtual void yieldNow() = 0;
  // Raised while a yield has nothing to do; set up by the loop itself.
  const std::atomic<bool>* quiet_ = nullptr;
};

}  // namespace qng
