#include "builtin_automation.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringList>
#include <vector>

#include "failure.h"
#include "services.h"
#include "workbook/delimited_text.h"
#include "workbook/workbook.h"
#include "workbook/xlsx_writer.h"

namespace qng::automation {

// Where Workbooks.Open gets its workbooks: read on a worker thread while the
// window goes on through its yield, or taken from a read started ahead for
// the same file when that file has not changed since. Used on the window's
// thread only; the worker touches nothing here.
class WorkbookReads {
 public:
  WorkbookReads(WorkbookReader reader, EventLoop* events)
      : reader_(reader ? std::move(reader) : WorkbookReader(&wb::openWorkbook)), events_(events) {}

  wb::Result<wb::Workbook> read(const std::string& path) {
    if (!events_) return reader_(path);
    std::shared_ptr<BackgroundRead> read;
    if (ahead_ && ahead_->path() == path) {
      read = std::move(ahead_);
      waitFor(*read);
      // Changed since it was read (or not to be looked at): read it again,
      // as reading it only now would have.
      if (!read->stamp().matches(stampOf(path))) read.reset();
    }
    if (!read) read = BackgroundRead::start(reader_, path);
    if (!read) return reader_(path);  // no thread to be had: here, as before
    waitFor(*read);
    return read->take();
  }

  // The workbook as the component holds it; one read on a worker is freed
  // on a worker too.
  std::shared_ptr<const wb::Workbook> keep(wb::Workbook book) {
    if (!events_) return std::make_shared<const wb::Workbook>(std::move(book));
    return std::shared_ptr<const wb::Workbook>(new wb::Workbook(std::move(book)), [](const wb::Workbook* b) {
      freeOnWorker([b] { delete b; });
    });
  }

  void readAhead(const std::string& path) {
    if (!events_) return;
    if (path.empty()) {
      ahead_.reset();
      return;
    }
    if (ahead_ && (ahead_->path() == path || !ahead_->wait(std::chrono::milliseconds(0)))) return;
    ahead_ = BackgroundRead::start(reader_, path);
  }

 private:
  // Yields while the read runs, so the window repaints, takes clicks and
  // can be closed (the yield then throws, and the read ends on its own).
  void waitFor(BackgroundRead& read) {
    if (read.waitBriefly()) return;
    while (!read.wait(std::chrono::milliseconds(5))) events_->yield();
  }

  WorkbookReader reader_;
  EventLoop* events_;
  std::shared_ptr<BackgroundRead> ahead_;  // at most one read ahead
};

namespace {

QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

Failure indexFailure() { return Failure(QStringLiteral("Subscript out of range"), 9); }

class CellRange : public Range {
 public:
  CellRange(uint32_t row, uint32_t col) : row_(row), col_(col) {}
  QString address() override { return q(wb::cellAddress(row_, col_, true)); }
  void copy() override { throw Failure(QStringLiteral("Copying cells is not supported by this component")); }
  void select() override {}

 private:
  uint32_t row_, col_;
};

class BuiltinComment : public Comment {
 public:
  BuiltinComment(std::shared_ptr<const wb::Workbook> book, const wb::Comment* c) : book_(std::move(book)), c_(c) {}
  QString text() override { return q(c_->text); }
  std::shared_ptr<Range> parent() override { return std::make_shared<CellRange>(c_->row, c_->col); }

 private:
  std::shared_ptr<const wb::Workbook> book_;  // keeps c_ alive
  const wb::Comment* c_;
};

class BuiltinComments : public Comments {
 public:
  BuiltinComments(std::shared_ptr<const wb::Workbook> book, const wb::Sheet* s) : book_(std::move(book)), s_(s) {}
  int count() override { return static_cast<int>(s_->comments.size()); }
  std::shared_ptr<Comment> item(int i) override {
    if (i < 1 || i > count()) throw indexFailure();
    return std::make_shared<BuiltinComment>(book_, &s_->comments[static_cast<size_t>(i - 1)]);
  }

 private:
  std::shared_ptr<const wb::Workbook> book_;
  const wb::Sheet* s_;
};

class BuiltinWorksheet : public Worksheet {
 public:
  BuiltinWorksheet(std::shared_ptr<const wb::Workbook> book, const wb::Sheet* s) : book_(std::move(book)), s_(s) {}
  QString name() override { return q(s_->name); }
  // A sheet whose comments could not be read (its part is damaged, say)
  // has a collection that cannot be read, as a workbook that cannot be
  // read fails to open: the reader's sentence names the file, the sheet
  // and the part.
  std::shared_ptr<Comments> comments() override {
    if (s_->error) throw Failure(q(s_->error->message), 1004);
    return std::make_shared<BuiltinComments>(book_, s_);
  }
  std::shared_ptr<Range> usedRange() override {
    throw Failure(QStringLiteral("This component does not give the used range of a workbook it has read"));
  }
  std::shared_ptr<Range> range(const QString&) override {
    throw Failure(QStringLiteral("This component does not give ranges of a workbook it has read"));
  }
  void paste() override { throw Failure(QStringLiteral("A workbook that was read cannot be pasted into")); }

 private:
  std::shared_ptr<const wb::Workbook> book_;
  const wb::Sheet* s_;
};

class BuiltinWorksheets : public Worksheets {
 public:
  explicit BuiltinWorksheets(std::shared_ptr<const wb::Workbook> book) : book_(std::move(book)) {}
  int count() override { return static_cast<int>(book_->sheets.size()); }
  std::shared_ptr<Worksheet> item(int i) override {
    if (i < 1 || i > count()) throw indexFailure();
    return std::make_shared<BuiltinWorksheet>(book_, &book_->sheets[static_cast<size_t>(i - 1)]);
  }

 private:
  std::shared_ptr<const wb::Workbook> book_;
};

class ReadWorkbook : public Workbook {
 public:
  explicit ReadWorkbook(std::shared_ptr<const wb::Workbook> book) : book_(std::move(book)) {}
  QString name() override { return q(book_->fileName); }
  std::shared_ptr<Worksheets> worksheets() override { return std::make_shared<BuiltinWorksheets>(book_); }
  std::shared_ptr<Worksheet> activeSheet() override {
    if (book_->sheets.empty()) throw Failure(QStringLiteral("The workbook has no worksheet"));
    return std::make_shared<BuiltinWorksheet>(book_, &book_->sheets.front());
  }

 private:
  std::shared_ptr<const wb::Workbook> book_;
};


// ---- Workbooks this component makes itself: delimited text it opened, or new
// ones. Their one sheet holds its cells in memory, as UTF-8 text.

struct Grid {
  wb::CellRows rows;
  uint32_t selectedRow = 0, selectedCol = 0;  // 0-based; the active cell too

  size_t width() const {
    size_t w = 0;
    for (const auto& r : rows) w = std::max(w, r.size());
    return w;
  }
};

// What the last Copy put on the clipboard, shared by every instance as the
// system clipboard is. Paste uses these cells while the clipboard still holds
// their text, so cells with tabs or line breaks come back unchanged, and also
// when the clipboard refused them, so a busy clipboard never puts someone
// else's text into the new workbook.
struct CopiedCells {
  std::shared_ptr<const wb::CellRows> rows;
  QString text;
  bool onClipboard = false;  // false: the clipboard refused them, Paste still has them
};
CopiedCells& copiedCells() {
  static CopiedCells kept;
  return kept;
}

// Tab-separated rows, each ending in CR LF, as spreadsheet programs put cells
// on the clipboard; a cell holding a tab or a line break is quoted so the
// text still reads as the same cells.
QString clipboardText(const wb::CellRows& rows, size_t width) {
  std::string out;
  for (const auto& row : rows) {
    for (size_t c = 0; c < width; ++c) {
      if (c) out += '\t';
      if (c >= row.size()) continue;
      const std::string& cell = row[c];
      if (cell.find_first_of("\t\r\n") == std::string::npos) {
        out += cell;
      } else {
        out += '"';
        for (char ch : cell) {
          if (ch == '"') out += '"';
          out += ch;
        }
        out += '"';
      }
    }
    out += "\r\n";
  }
  return QString::fromStdString(out);
}

// Text that some other program put on the clipboard: lines into rows, tabs
// into cells.
wb::CellRows cellsFromText(const QString& text) {
  QString t = text;
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return wb::splitDelimited(t.toStdString(), "\t");
}

// "A1", "$B$7" into a 0-based row and column.
bool parseCell(const QString& ref, uint32_t& row, uint32_t& col) {
  QString s = ref.trimmed().toUpper();
  s.remove(QLatin1Char('$'));
  qsizetype i = 0;
  uint64_t c = 0, r = 0;
  while (i < s.size() && s[i] >= QLatin1Char('A') && s[i] <= QLatin1Char('Z') && i < 3)
    c = c * 26 + static_cast<uint64_t>(s[i++].unicode() - 'A' + 1);
  if (c == 0 || i == s.size()) return false;
  for (; i < s.size(); ++i) {
    if (!s[i].isDigit() || r > wb::kMaxRows) return false;
    r = r * 10 + static_cast<uint64_t>(s[i].digitValue());
  }
  if (r == 0 || r > wb::kMaxRows || c > wb::kMaxColumns) return false;
  row = static_cast<uint32_t>(r - 1);
  col = static_cast<uint32_t>(c - 1);
  return true;
}

class GridRange : public Range {
 public:
  GridRange(std::shared_ptr<Grid> grid, Clipboard* clipboard, uint32_t row, uint32_t col, uint32_t rows,
            uint32_t cols)
      : grid_(std::move(grid)), clipboard_(clipboard), row_(row), col_(col), rows_(rows), cols_(cols) {}

  QString address() override {
    QString a = q(wb::cellAddress(row_, col_, true));
    if (rows_ > 1 || cols_ > 1) a += QLatin1Char(':') + q(wb::cellAddress(row_ + rows_ - 1, col_ + cols_ - 1, true));
    return a;
  }

  void copy() override {
    auto cells = std::make_shared<wb::CellRows>();
    for (uint32_t r = row_; r < row_ + rows_ && r < grid_->rows.size(); ++r) {
      const auto& src = grid_->rows[r];
      std::vector<std::string> line;
      for (uint32_t c = col_; c < col_ + cols_ && c < src.size(); ++c) line.push_back(src[c]);
      cells->push_back(std::move(line));
    }
    // An empty sheet copies as nothing rather than as one empty cell.
    bool empty = true;
    for (const auto& r : *cells)
      for (const auto& c : r) empty = empty && c.empty();
    if (empty) cells->clear();
    QString text = clipboardText(*cells, empty ? 0 : cols_);
    // Another program may hold the clipboard for a moment: try again, as the
    // program's own clipboard copy does.
    bool placed = false;
    for (int attempt = 0; clipboard_ && !placed && attempt < 1000; ++attempt)
      placed = clipboard_->clear() && clipboard_->setText(text);
    copiedCells() = CopiedCells{std::move(cells), text, placed};
    if (clipboard_ && !placed)
      throw Failure(QStringLiteral("The cells could not be placed on the clipboard: another program holds it"),
                    1004);
  }

  void select() override {
    grid_->selectedRow = row_;
    grid_->selectedCol = col_;
  }

 private:
  std::shared_ptr<Grid> grid_;
  Clipboard* clipboard_;
  uint32_t row_, col_, rows_, cols_;
};

class NoComments : public Comments {
 public:
  int count() override { return 0; }
  std::shared_ptr<Comment> item(int) override { throw indexFailure(); }
};

class GridSheet : public Worksheet {
 public:
  GridSheet(QString name, std::shared_ptr<Grid> grid, Clipboard* clipboard)
      : name_(std::move(name)), grid_(std::move(grid)), clipboard_(clipboard) {}
  QString name() override { return name_; }
  std::shared_ptr<Comments> comments() override { return std::make_shared<NoComments>(); }

  // The block from A1 to the last used row and column; A1 alone on an
  // empty sheet.
  std::shared_ptr<Range> usedRange() override {
    auto rows = static_cast<uint32_t>(std::max<size_t>(grid_->rows.size(), 1));
    auto cols = static_cast<uint32_t>(std::max<size_t>(grid_->width(), 1));
    return std::make_shared<GridRange>(grid_, clipboard_, 0, 0, rows, cols);
  }

  std::shared_ptr<Range> range(const QString& reference) override {
    uint32_t r = 0, c = 0;
    if (!parseCell(reference, r, c))
      throw Failure(QStringLiteral("'%1' is not a cell reference this component knows").arg(reference), 1004);
    return std::make_shared<GridRange>(grid_, clipboard_, r, c, 1, 1);
  }

  void paste() override {
    const CopiedCells& kept = copiedCells();
    wb::CellRows cells;
    if (kept.rows && (!clipboard_ || !kept.onClipboard || clipboard_->text() == kept.text))
      cells = *kept.rows;
    else if (clipboard_)
      cells = cellsFromText(clipboard_->text());
    const size_t top = grid_->selectedRow, left = grid_->selectedCol;
    if (top + cells.size() > wb::kMaxRows)
      throw Failure(QStringLiteral("The %1 rows on the clipboard do not fit on the worksheet").arg(cells.size()),
                    1004);
    for (size_t r = 0; r < cells.size(); ++r) {
      if (grid_->rows.size() <= top + r) grid_->rows.resize(top + r + 1);
      auto& dest = grid_->rows[top + r];
      if (dest.size() < left + cells[r].size()) dest.resize(left + cells[r].size());
      for (size_t c = 0; c < cells[r].size(); ++c) dest[left + c] = std::move(cells[r][c]);
    }
  }

 private:
  QString name_;
  std::shared_ptr<Grid> grid_;
  Clipboard* clipboard_;
};

class GridSheets : public Worksheets {
 public:
  explicit GridSheets(std::shared_ptr<Worksheet> sheet) : sheet_(std::move(sheet)) {}
  int count() override { return 1; }
  std::shared_ptr<Worksheet> item(int i) override {
    if (i != 1) throw indexFailure();
    return sheet_;
  }

 private:
  std::shared_ptr<Worksheet> sheet_;
};

class GridWorkbook : public Workbook {
 public:
  GridWorkbook(QString name, QString sheetName, std::shared_ptr<Grid> grid, Clipboard* clipboard, bool isNew)
      : name_(std::move(name)),
        grid_(std::move(grid)),
        sheet_(std::make_shared<GridSheet>(std::move(sheetName), grid_, clipboard)),
        isNew_(isNew) {}
  QString name() override { return name_; }
  std::shared_ptr<Worksheets> worksheets() override { return std::make_shared<GridSheets>(sheet_); }
  std::shared_ptr<Worksheet> activeSheet() override { return sheet_; }

  const Grid& grid() const { return *grid_; }
  // Made by Workbooks.add and not yet handed to the user.
  bool unshown() const { return isNew_ && !shown_; }
  void markShown() { shown_ = true; }

 private:
  QString name_;
  std::shared_ptr<Grid> grid_;
  std::shared_ptr<Worksheet> sheet_;
  bool isNew_;
  bool shown_ = false;
};

// The folder for files this component leaves for the user: "TEMP" when set,
// else the platform's temporary folder.
QString temporaryFolder() {
  QString t = qEnvironmentVariable("TEMP");
  return t.isEmpty() ? QDir::tempPath() : t;
}

// A new folder only this user can enter, so nobody else can swap the
// workbook before the desktop opens it.
QString newPrivateFolder() {
  QByteArray pattern = QFile::encodeName(temporaryFolder() + QStringLiteral("/quillet-XXXXXX"));
  if (!::mkdtemp(pattern.data()))
    throw Failure(QStringLiteral("No folder for the new workbook could be made in '%1': %2")
                      .arg(temporaryFolder(), QString::fromLocal8Bit(strerror(errno))),
                  75);
  return QFile::decodeName(pattern);
}

// Saves a new workbook as a template and hands it to the desktop, whose
// spreadsheet program opens it as a new, untitled workbook; when nothing
// opens it the user is told where it is, so the results are not lost. Cells
// cut to a cell's limit are counted in the same message, after the opening.
void showWorkbook(GridWorkbook& book, const BuiltinServices& services) {
  const QString folder = newPrivateFolder();
  const QString path = folder + QLatin1Char('/') + book.name() + QStringLiteral(".xltx");
  const Grid& g = book.grid();
  wb::XlsxOptions options;
  options.selectedRow = g.selectedRow;
  options.selectedCol = g.selectedCol;
  options.asTemplate = true;
  size_t cut = 0;
  if (auto err = wb::writeXlsx(QFile::encodeName(path).toStdString(), g.rows, options, &cut)) {
    QFile::remove(path);
    QDir().rmdir(folder);
    throw Failure(q(err->message), 1004);
  }
  book.markShown();
  QStringList text;
  if (cut > 0)
    text << (cut == 1 ? QStringLiteral("1 cell was longer than the %2 characters a cell can hold and was cut to "
                                       "that length.")
                      : QStringLiteral("%1 cells were longer than the %2 characters a cell can hold and were cut "
                                       "to that length."))
                .arg(cut)
                .arg(wb::kMaxCellCharacters);
  if (!services.shell || !services.shell->openPath(path))
    text << QStringLiteral("No application on this computer opened the new workbook.\r\r"
                           "It has been saved as:\r") +
                path;
  if (text.isEmpty()) return;
  if (!services.messages) throw Failure(text.join(QStringLiteral("\r\r")), 1004);
  services.messages->show(text.join(QStringLiteral("\r\r")));
}

class BuiltinWorkbooks : public Workbooks {
 public:
  BuiltinWorkbooks(Clipboard* clipboard, std::shared_ptr<WorkbookReads> reads)
      : clipboard_(clipboard), reads_(std::move(reads)) {}
  int count() override { return static_cast<int>(open_.size()); }
  std::shared_ptr<Workbook> item(int i) override {
    if (i < 1 || i > count()) throw indexFailure();
    return open_[static_cast<size_t>(i - 1)];
  }
  std::shared_ptr<Workbook> open(const QString& path) override {
    auto r = reads_->read(QFile::encodeName(path).toStdString());
    if (!r) throw Failure(q(r.error().message), 1004);
    auto book = std::make_shared<ReadWorkbook>(reads_->keep(std::move(r.value())));
    open_.push_back(book);
    return book;
  }
  // The text is in the system's code page, as the program writes its files.
  std::shared_ptr<Workbook> openText(const QString& path, int format, const QString& delimiter) override {
    if (format != 6)
      throw Failure(QStringLiteral("Text format %1 is not one this component reads; only delimited text (6)")
                        .arg(format),
                    1004);
    if (path.isEmpty()) throw Failure(QStringLiteral("No file name was given to open"), 1004);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
      throw Failure(QStringLiteral("'%1' could not be opened: %2").arg(path, file.errorString()), 1004);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
      throw Failure(QStringLiteral("'%1' could not be read: %2").arg(path, file.errorString()), 1004);
    QStringDecoder decode(QStringConverter::System);
    const QString text = decode(bytes);
    auto grid = std::make_shared<Grid>();
    grid->rows = wb::splitDelimited(text.toStdString(), delimiter.toStdString());
    const QString fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    QString sheetName = fileName.left(fileName.lastIndexOf(QLatin1Char('.')) > 0 ? fileName.lastIndexOf(QLatin1Char('.'))
                                                                                   : fileName.size());
    auto book = std::make_shared<GridWorkbook>(fileName, sheetName.left(31), std::move(grid), clipboard_, false);
    open_.push_back(book);
    return book;
  }
  std::shared_ptr<Workbook> add() override {
    auto book = std::make_shared<GridWorkbook>(QStringLiteral("Book%1").arg(++added_), QStringLiteral("Sheet1"),
                                               std::make_shared<Grid>(), clipboard_, true);
    open_.push_back(book);
    return book;
  }
  std::shared_ptr<Workbook> last() { return open_.empty() ? nullptr : open_.back(); }
  void closeAll() { open_.clear(); }
  void showNew(const BuiltinServices& services) {
    for (auto& b : open_)
      if (auto* g = dynamic_cast<GridWorkbook*>(b.get()); g && g->unshown()) showWorkbook(*g, services);
  }

 private:
  Clipboard* clipboard_;
  std::shared_ptr<WorkbookReads> reads_;
  std::vector<std::shared_ptr<Workbook>> open_;
  int added_ = 0;
};

class BuiltinApplication : public Application {
 public:
  BuiltinApplication(const BuiltinServices& s, std::shared_ptr<WorkbookReads> reads)
      : services_(s), books_(std::make_shared<BuiltinWorkbooks>(s.clipboard, std::move(reads))) {}
  QString defaultValue() override { return QStringLiteral("Quillet Note Gleaner Kit spreadsheet component"); }
  std::shared_ptr<Workbooks> workbooks() override { check(); return books_; }
  std::shared_ptr<Workbook> activeWorkbook() override {
    check();
    auto b = books_->last();
    if (!b) throw Failure(QStringLiteral("There is no active workbook"), 91);
    return b;
  }
  bool displayAlerts() override { check(); return alerts_; }
  // Also accepted after Quit: the export switches alerts back on after
  // quitting its hidden instance, which must not count as a failure.
  void setDisplayAlerts(bool on) override { alerts_ = on; }
  // Made visible, the instance hands its new workbooks to the user.
  void setVisible(bool on) override {
    check();
    if (on) books_->showNew(services_);
  }
  void quit() override {
    books_->closeAll();
    quit_ = true;
  }

 private:
  void check() const {
    if (quit_) throw Failure(QStringLiteral("The spreadsheet component has already quit"), 462);
  }
  BuiltinServices services_;
  std::shared_ptr<BuiltinWorkbooks> books_;
  bool alerts_ = true;
  bool quit_ = false;
};

}  // namespace

BuiltinFactory::BuiltinFactory(BuiltinServices services)
    : services_(std::move(services)), reads_(std::make_shared<WorkbookReads>(services_.reader, services_.events)) {}

BuiltinFactory::~BuiltinFactory() = default;

std::shared_ptr<Application> BuiltinFactory::create() {
  return std::make_shared<BuiltinApplication>(services_, reads_);
}

void BuiltinFactory::readAhead(const QString& path) {
  reads_->readAhead(path.isEmpty() ? std::string() : QFile::encodeName(path).toStdString());
}

std::shared_ptr<Application> BuiltinFactory::attach() {
  throw Failure(QStringLiteral("No spreadsheet application is running to attach to"), 429);
}

}  // namespace qng::automation
