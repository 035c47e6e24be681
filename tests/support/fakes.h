// Fakes of the window's controls and the platform services, so the logic
// layers can be driven without widgets. Each records what was asked of it.
#pragma once

#include <QFile>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "platform/context.h"
#include "platform/failure.h"

namespace qng::testing {

class FakeListView : public ListView {
 public:
  // subItems[k - 1] holds the text of sub-item k, so column 1 of the list is the row's text and
  // sub-items start at 1.
  struct Row {
    QString text;
    QStringList subItems;
    bool checked = true;
  };

  int columnCount() const override { return static_cast<int>(headers.size()); }
  QString columnHeader(int c) const override { return headers.at(check(c, columnCount())); }
  // Each header gets a width of 0, so widths stays the same length as headers and setColumnWidth
  // can index both with one check.
  void addColumn(const QString& h) override {
    headers << h;
    widths << 0;
  }
  void setColumnWidth(int c, int twips) override { widths[check(c, columnCount())] = twips; }

  int rowCount() const override { return static_cast<int>(rows.size()); }
  // The returned index is the new count, which is the new row's 1-based index; the first row added
  // returns 1.
  int addRow(const QString& text) override {
    rows.push_back(Row{text, {}, true});
    return rowCount();
  }
  QString text(int r) const override { return rows.at(rowIndex(r)).text; }
  void setText(int r, const QString& t) override { rows[rowIndex(r)].text = t; }
  // Only the row index is checked here; a sub-item index below 1 or past those set gives an empty
  // string rather than a Failure.
  QString subItem(int r, int k) const override {
    const auto& row = rows.at(rowIndex(r));
    return k >= 1 && k <= row.subItems.size() ? row.subItems.at(k - 1) : QString();
  }
  // Pads with empty strings up to k, so setting k = 3 on a row without sub-items leaves {"", "",
  // t}.
  void setSubItem(int r, int k, const QString& t) override {
    auto& row = rows[rowIndex(r)];
    while (row.subItems.size() < k) row.subItems << QString();
    row.subItems[k - 1] = t;
  }
  bool checked(int r) const override { return rows.at(rowIndex(r)).checked; }
  void setChecked(int r, bool on) override { rows[rowIndex(r)].checked = on; }
  // check() throws before anything changes. The selection follows the rows: removing the selected
  // row leaves none selected (0), and removing an earlier row moves it down, so selected 3 becomes
  // 2 after row 1 goes.
  void removeRow(int r) override {
    rows.erase(rows.begin() + check(r, rowCount()));
    if (selected == r) selected = 0;
    else if (selected > r) --selected;
  }
  void clear() override {
    rows.clear();
    selected = 0;
  }
  // 0 means no row is selected; setSelectedRow stores any value without checking it.
  int selectedRow() const override { return selected; }
  void setSelectedRow(int r) override { selected = r; }
  void ensureVisible(int r) override { visibleRequests << r; }

  QStringList texts() const {
    QStringList out;
    for (const auto& r : rows) out << r.text;
    return out;
  }

  QStringList headers;
  QList<int> widths;
  std::vector<Row> rows;
  int selected = 0;
  QList<int> visibleRequests;

 private:
  // Turns a 1-based index into a 0-based one. With n = 0 every index fails, so an empty list
  // rejects all rows.
  static int check(int i, int n) {
    if (i < 1 || i > n) throw Failure(QStringLiteral("Index out of bounds"), 35600);
    return i - 1;
  }
  size_t rowIndex(int r) const { return static_cast<size_t>(check(r, rowCount())); }
};

// Every set is also appended to values or texts, so a test sees the whole sequence of updates and
// not just the last one.
class FakeProgressBar : public ProgressBar {
 public:
  double value() const override { return v; }
  void setValue(double x) override {
    v = x;
    values << x;
  }
  QString text() const override { return t; }
  void setText(const QString& x) override {
    t = x;
    texts << x;
  }
  double v = 0;
  QString t = QStringLiteral("Progress Bar");
  QList<double> values;
  QStringList texts;
};

class FakeCheckBox : public CheckBox {
 public:
  int value() const override { return v; }
  void setValue(int x) override { v = x; }
  int v = 0;
};

// Each pointer set is kept in order in pointers, and repaint only counts calls.
class FakeWindow : public Window {
 public:
  int pointer() const override { return p; }
  void setPointer(int x) override {
    p = x;
    pointers << x;
  }
  void repaint() override { ++repaints; }
  int p = kPointerDefault;
  QList<int> pointers;
  int repaints = 0;
};

class FakeMessageBox : public MessageBox {
 public:
  struct Shown {
    QString text;
    MsgButtons buttons;
    MsgIcon icon;
    QString title;
  };
  // The call is recorded and onShow sees it before any answer is chosen, so a test can act while
  // the box is up.
  MsgResult show(const QString& text, MsgButtons b, MsgIcon i, const QString& title) override {
    shown.push_back({text, b, i, title});
    if (onShow) onShow(shown.back());
    // An Ok-only box answers Ok without taking from answers, so the queue holds answers for the
    // other boxes only.
    if (b == MsgButtons::Ok) return MsgResult::Ok;
    if (answers.empty()) return MsgResult::No;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
  QStringList texts() const {
    QStringList out;
    for (const auto& s : shown) out << s.text;
    return out;
  }
  // Texts of the "Application Error" reports only.
  QStringList reports() const {
    QStringList out;
    for (const auto& s : shown)
      if (s.title == QStringLiteral("Application Error")) out << s.text;
    return out;
  }
  std::vector<Shown> shown;
  std::deque<MsgResult> answers;  // for Yes/No boxes, in order; No when empty
  std::function<void(const Shown&)> onShow;
};

class FakePrompt : public InputPrompt {
 public:
  // Records the prompt, title and default, then returns the next queued answer. When none is
  // queued it returns an empty string, not the default.
  QString ask(const QString& prompt, const QString& title, const QString& def) override {
    asked << prompt;
    titles << title;
    defaults << def;
    if (answers.isEmpty()) return QString();
    return answers.takeFirst();
  }
  QStringList asked, titles, defaults, answers;
};

// Each show first counts itself and then answers. With failWith set it throws a Failure with that
// number and leaves name unchanged; otherwise fileName() returns result afterwards.
class FakeCommonDialog : public CommonDialog {
 public:
  void setFileName(const QString& n) override { name = n; }
  QString fileName() const override { return name; }
  void setFlags(int f) override { flags = f; }
  void setDialogTitle(const QString& t) override { title = t; }
  void setFilter(const QString& f) override { filter = f; }
  void showOpen() override {
    ++opens;
    answer();
  }
  void showSave() override {
    ++saves;
    answer();
  }

  // What the next showing returns as FileName ("" = cancel), or a failure number to throw.
  QString result;
  int failWith = 0;
  QString name, title, filter;
  int flags = 0, opens = 0, saves = 0;

 private:
  void answer() {
    if (failWith) throw Failure(QStringLiteral("The dialog failed"), failWith);
    name = result;
  }
};

class FakeFolderDialog : public FolderDialog {
 public:
  // Records the title and the initial folder, then returns queued answers in order, or an empty
  // string when none are left.
  QString browseForFolder(const QString& title, const QString& initial) override {
    titles << title;
    initials << initial;
    return answers.isEmpty() ? QString() : answers.takeFirst();
  }
  QStringList titles, initials, answers;
};

// With failing set, both get and save throw, and save stores and counts nothing. get gives def for
// a name never saved; saves counts the saves per name.
class FakeSettings : public SettingsStore {
 public:
  QString get(const QString& name, const QString& def) override {
    if (failing) throw Failure(QStringLiteral("The settings store cannot be read"));
    return values.contains(name) ? values.value(name) : def;
  }
  void save(const QString& name, const QString& text) override {
    if (failing) throw Failure(QStringLiteral("The settings store cannot be written"));
    values.insert(name, text);
    ++saves[name];
  }
  QHash<QString, QString> values;
  QHash<QString, int> saves;
  bool failing = false;
};

class FakeClipboard : public Clipboard {
 public:
  // clear and setText share failuresLeft: with 2 left, a failing clear and then a failing setText
  // use both up, and the next attempt succeeds. The attempt counters grow on every call.
  bool clear() override {
    ++clearAttempts;
    if (failuresLeft > 0) {
      --failuresLeft;
      return false;
    }
    content.clear();
    return true;
  }
  bool setText(const QString& t) override {
    ++setAttempts;
    if (failuresLeft > 0) {
      --failuresLeft;
      return false;
    }
    content = t;
    return true;
  }
  QString text() const override { return content; }
  // Starts non-empty so a test can tell whether the clipboard was cleared or overwritten.
  QString content = QStringLiteral("(previous clipboard)");
  int failuresLeft = 0;  // attempts that fail before one succeeds
  int clearAttempts = 0, setAttempts = 0;
};

class FakeShell : public Shell {
 public:
  bool openUrl(const QString& u) override {
    urls << u;
    return ok;
  }
  // Also noted in waitedFor. openPathWatched notes the path only in paths and calls `ended` with
  // ok before it returns.
  bool openPath(const QString& p) override {
    paths << p;
    waitedFor << p;
    return ok;
  }
  void openPathWatched(const QString& p, std::function<void(bool opened)> ended) override {
    paths << p;
    ended(ok);
  }
  QStringList urls, paths;
  QStringList waitedFor;  // the paths whose opener the window waited for
  bool ok = true;
};

class FakeEventLoop : public EventLoop {
 public:
  // onYield gets the count including this call, so the first yield passes 1.
  void yieldNow() override {
    ++yields;
    if (onYield) onYield(yields);
  }
  int yields = 0;
  std::function<void(int)> onYield;  // lets a test act "during" a long handler
};

// Both ways of reaching the component throw, so a procedure that needs it meets a Failure.
class NoAutomation : public automation::Factory {
 public:
  std::shared_ptr<automation::Application> create() override {
    throw Failure(QStringLiteral("No spreadsheet component"));
  }
  std::shared_ptr<automation::Application> attach() override {
    throw Failure(QStringLiteral("No spreadsheet component"));
  }
};

// The disk's file system, with the attribute values a test gives chosen
// paths: this platform never has the system attribute, so the values that
// leave a folder out of the walk (22, 1046) come only from here. Folders
// put in `listings` exist only here: their entries are listed and removed
// without the disk, so a test can have files of another user, of any age,
// or that refuse to go.
class FakeFileSystem : public FileSystem {
 public:
  // The value for `path`, or none to ask the disk.
  std::function<std::optional<int>(const QString& path)> attributesOf;
  // Folders of the test's own, by path (no "/" at the end), and their entries.
  std::map<QString, std::vector<FolderEntry>> listings;
  // Entries of those folders that stay when removed.
  QSet<QString> unremovable;
  // What was removed from them, in order.
  QStringList removed;

  // Only an exact folder path in listings is answered here; any other folder is listed from the
  // disk.
  std::vector<FolderEntry> folderEntries(const QString& folder) override {
    const auto it = listings.find(folder);
    return it != listings.end() ? it->second : disk().folderEntries(folder);
  }
  // A path whose parent folder is in listings is removed only from that listing and never touches
  // the disk.
  bool removeFile(const QString& path) override {
    if (auto* entries = listingOf(path)) return removeEntry(*entries, path, false);
    return disk().removeFile(path);
  }
  bool removeFolder(const QString& path) override {
    if (auto* entries = listingOf(path)) return removeEntry(*entries, path, true);
    return disk().removeFolder(path);
  }

  // attributesOf is asked first, and a nullopt answer falls through to the disk.
  int attributes(const QString& path) override {
    if (attributesOf)
      if (const auto a = attributesOf(path)) return *a;
    return disk().attributes(path);
  }
  // These calls go to the disk; neither listings nor attributesOf affect them.
  bool folder(const QString& path, FolderId* id) override { return disk().folder(path, id); }
  int listFolder(const QByteArray& folder, std::vector<Entry>& subfolders, std::vector<Entry>* others) override {
    return disk().listFolder(folder, subfolders, others);
  }
  // The disk fills in the attributes first. Only entries it gave a value of 0 or more are then
  // overridden, so folders and missing files stay at -1 whatever attributesOf says. The path asked
  // for is the folder bytes followed by the entry name.
  void checkReadable(const QByteArray& folder, std::vector<FileCheck>& files) override {
    disk().checkReadable(folder, files);
    if (!attributesOf) return;
    for (auto& f : files)
      if (f.attributes >= 0)
        if (const auto a = attributesOf(QFile::decodeName(folder + f.name))) f.attributes = *a;
  }
  void deleteFile(const QString& path) override { disk().deleteFile(path); }

 private:
  static FileSystem& disk() { return diskFileSystem(); }

  // The entries of the test's folder that holds `path`, or null.
  std::vector<FolderEntry>* listingOf(const QString& path) {
    // The parent folder is the text before the last '/', so "/t/a.xls" is looked up under "/t".
    const auto it = listings.find(path.left(path.lastIndexOf(u'/')));
    return it != listings.end() ? &it->second : nullptr;
  }
  bool removeEntry(std::vector<FolderEntry>& entries, const QString& path, bool folder) {
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const auto e = std::find_if(entries.begin(), entries.end(), [&](const FolderEntry& f) { return f.name == name; });
    // Removal fails when the name is not listed, when a file is removed as a folder or a folder as
    // a file, or when the path is in unremovable.
    if (e == entries.end() || (e->kind == FolderEntry::Folder) != folder || unremovable.contains(path)) return false;
    // A folder counts as non-empty only if it has a listing of its own with entries; a folder
    // without a listing can be removed.
    if (folder) {
      const auto inner = listings.find(path);
      if (inner != listings.end() && !inner->second.empty()) return false;
    }
    // Success erases the entry and appends the path to removed, so a second removal of the same
    // path fails.
    entries.erase(e);
    removed << path;
    return true;
  }
};

// Everything a procedure may reach, as fakes. `excel` can be replaced.
struct FakeContext {
  FakeListView ListView1, ListView2;
  FakeProgressBar ProgressBar1;
  FakeCheckBox Check1;
  FakeWindow form;
  FakeMessageBox messages;
  FakePrompt prompt;
  FakeCommonDialog dialog;
  FakeFolderDialog folders;
  FakeSettings settings;
  FakeClipboard clipboard;
  FakeShell shell;
  FakeEventLoop events;
  NoAutomation noExcel;
  // Points at noExcel until a test points it at another Factory.
  automation::Factory* excel = &noExcel;
  QString programFolder = QStringLiteral("/opt/quillet");
  QString shortTitle = QStringLiteral("Quillet Note Gleaner");
  FakeFileSystem files;

  // excel is dereferenced here, so a test must replace it before calling context() for the Context
  // to use the new Factory.
  Context context() {
    return Context{ListView1, ListView2, ProgressBar1, Check1, form,   messages,      prompt,     dialog, folders,
                   settings,  clipboard, shell,        events, *excel, programFolder, shortTitle, files};
  }
};

}  // namespace qng::testing
