#include "builtin_automation.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringList>
#include <vector>

#include "builtin_grid.h"
#include "builtin_parts.h"
#include "builtin_reading.h"
#include "services.h"
#include "workbook/delimited_text.h"
#include "workbook/workbook.h"
#include "workbook/xlsx_writer.h"

namespace qng::automation {
namespace {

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

// The message for a workbook nothing opened: where it is, so the results
// are not lost.
QString notOpenedText(const QString& path) {
  return QStringLiteral(
             "No application on this computer opened the new workbook.\r\r"
             "It has been saved as:\r") +
         path;
}

// Saves a new workbook as a template and hands it to the desktop, whose
// spreadsheet program opens it as a new, untitled workbook. Cells cut to a
// cell's limit are counted in a message at once; the opener is watched
// while the window goes on, and when nothing opens the workbook the user is
// told where it is. Only a folder whose workbook the desktop took gets the
// mark that lets a later export remove it (docs/exports.md).
void showWorkbook(GridWorkbook& book, const BuiltinServices& services) {
  const QString folder = newPrivateFolder();
  const QString path = folder + QLatin1Char('/') + book.name() + QStringLiteral(".xltx");
  const Grid& g = book.grid();
  wb::XlsxOptions options;
  options.selectedRow = g.selectedRow;
  options.selectedCol = g.selectedCol;
  options.asTemplate = true;
  const auto written = wb::writeXlsx(QFile::encodeName(path).toStdString(), g.rows, options);
  if (!written) {
    QFile::remove(path);
    QDir().rmdir(folder);
    throw Failure(q(written.error().message), 1004);
  }
  const size_t cut = written.value();
  book.markShown();
  if (cut > 0) {
    const QString text =
        cut == 1
            ? QStringLiteral("1 cell was longer than the %1 characters a cell can hold and was cut to that length.")
                  .arg(wb::kMaxCellCharacters)
            : QStringLiteral(
                  "%1 cells were longer than the %2 characters a cell can hold and were cut to that "
                  "length.")
                  .arg(cut)
                  .arg(wb::kMaxCellCharacters);
    if (!services.messages) throw Failure(text, 1004);
    services.messages->show(text);
  }
  if (!services.shell) {
    if (!services.messages) throw Failure(notOpenedText(path), 1004);
    services.messages->show(notOpenedText(path));
    return;
  }
  services.shell->openPathWatched(path, [messages = services.messages, folder, path](bool opened) {
    if (opened) {
      QFile mark(folder + QLatin1Char('/') + QLatin1String(kHandedOverMark));
      (void)mark.open(QIODevice::WriteOnly);  // without it the folder only stays
      return;
    }
    if (messages) messages->show(notOpenedText(path));
  });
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
    auto book = makeReadWorkbook(reads_->keep(std::move(r.value())));
    open_.push_back(book);
    return book;
  }
  // The text is in the system's code page, as the program writes its files.
  std::shared_ptr<Workbook> openText(const QString& path, int format, const QString& delimiter) override {
    if (format != 6)
      throw Failure(
          QStringLiteral("Text format %1 is not one this component reads; only delimited text (6)").arg(format), 1004);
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
    QString sheetName = fileName.left(
        fileName.lastIndexOf(QLatin1Char('.')) > 0 ? fileName.lastIndexOf(QLatin1Char('.')) : fileName.size());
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
  std::shared_ptr<Workbooks> workbooks() override {
    check();
    return books_;
  }
  std::shared_ptr<Workbook> activeWorkbook() override {
    check();
    auto b = books_->last();
    if (!b) throw Failure(QStringLiteral("There is no active workbook"), 91);
    return b;
  }
  bool displayAlerts() override {
    check();
    return alerts_;
  }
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
