#include "builtin_grid.h"

#include <algorithm>
#include <vector>

#include "builtin_parts.h"
#include "services.h"
#include "workbook/workbook.h"

namespace qng::automation {
namespace {

static_assert(kWorksheetRows == wb::kMaxRows, "the object model's worksheet is the writer's");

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

// "A1", "$B$7" into a 0-based row and column: one cell of a worksheet, as
// the reader reads a cell reference, with blanks around it and "$" signs
// anywhere left out.
bool parseCell(const QString& ref, uint32_t& row, uint32_t& col) {
  QString s = ref.trimmed();
  s.remove(QLatin1Char('$'));
  if (s.contains(QLatin1Char(':'))) return false;
  return wb::parseCellRef(s.toStdString(), row, col) && row < wb::kMaxRows && col < wb::kMaxColumns;
}

class GridRange : public Range {
 public:
  GridRange(std::shared_ptr<Grid> grid, Clipboard* clipboard, uint32_t row, uint32_t col, uint32_t rows, uint32_t cols)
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
      throw Failure(QStringLiteral("The cells could not be placed on the clipboard: another program holds it"), 1004);
  }

  void setValues(std::span<const QStringList> rows) override {
    size_t width = 0;
    for (const QStringList& cells : rows) width = std::max(width, static_cast<size_t>(cells.size()));
    if (row_ + rows.size() > wb::kMaxRows || col_ + width > wb::kMaxColumns)
      throw Failure(QStringLiteral("%1 rows of %2 cells from %3 on do not fit on the worksheet")
                        .arg(rows.size())
                        .arg(width)
                        .arg(address()),
                    1004);
    if (grid_->rows.size() < row_ + rows.size()) grid_->rows.resize(row_ + rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
      const QStringList& cells = rows[r];
      auto& dest = grid_->rows[row_ + r];
      if (dest.size() < col_ + static_cast<size_t>(cells.size())) dest.resize(col_ + static_cast<size_t>(cells.size()));
      for (qsizetype c = 0; c < cells.size(); ++c) dest[col_ + static_cast<size_t>(c)] = cells[c].toStdString();
    }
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
    if (kept.rows && (!clipboard_ || !kept.onClipboard || clipboard_->text() == kept.text)) cells = *kept.rows;
    else if (clipboard_) cells = cellsFromText(clipboard_->text());
    const size_t top = grid_->selectedRow, left = grid_->selectedCol;
    if (top + cells.size() > wb::kMaxRows)
      throw Failure(QStringLiteral("The %1 rows on the clipboard do not fit on the worksheet").arg(cells.size()), 1004);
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

}  // namespace

GridWorkbook::GridWorkbook(QString name, QString sheetName, std::shared_ptr<Grid> grid, Clipboard* clipboard,
                           bool isNew)
    : name_(std::move(name)),
      grid_(std::move(grid)),
      sheet_(std::make_shared<GridSheet>(std::move(sheetName), grid_, clipboard)),
      isNew_(isNew) {}

std::shared_ptr<Worksheets> GridWorkbook::worksheets() { return std::make_shared<GridSheets>(sheet_); }

}  // namespace qng::automation
