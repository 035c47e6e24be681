// Workbooks the built-in component holds in memory: delimited text it
// opened, or new ones. Their one sheet holds its cells as UTF-8 text; Copy
// and Paste carry cells between them through the clipboard.
#pragma once

#include <QString>
#include <memory>

#include "automation.h"
#include "workbook/delimited_text.h"

namespace qng {
class Clipboard;
}

namespace qng::automation {

struct Grid {
  wb::CellRows rows;
  uint32_t selectedRow = 0, selectedCol = 0;  // 0-based; the active cell too

  size_t width() const {
    size_t w = 0;
    for (const auto& r : rows) w = std::max(w, r.size());
    return w;
  }
};

class GridWorkbook : public Workbook {
 public:
  GridWorkbook(QString name, QString sheetName, std::shared_ptr<Grid> grid, Clipboard* clipboard, bool isNew);
  QString name() override { return name_; }
  std::shared_ptr<Worksheets> worksheets() override;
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

}  // namespace qng::automation
