// The output formats. Each takes the workbooks in input order; tsv, csv and
// jsonl write each workbook's rows at once, the text table keeps every row
// (its location column's width depends on all of them) and writes at the end.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/output_file.h"
#include "workbook/workbook.h"

namespace cli {

// Per sheet of a workbook, by index: its rows made ahead by makeRows, or
// none where they were not.
using MadeRows = std::vector<std::optional<std::string>>;

class RowSink {
 public:
  virtual ~RowSink() = default;
  // Makes the rows of sheet `sheet` of the workbook at `path`, as
  // addWorkbook writes them, into `rows`, so that the thread that read the
  // sheet can make them while others are still read. Safe on several
  // threads at once. False when this format does not make a sheet's rows
  // on their own: the text table's widths depend on every row, and a tsv
  // comment of megabytes is written a piece at a time, never copied whole.
  virtual bool makeRows(const std::string& path, const wb::Sheet& sheet, std::string& rows) const {
    (void)path, (void)sheet, (void)rows;
    return false;
  }
  // `path` is the workbook's path as given or found. A sheet with rows in
  // `made` is written from them; the others from their comments, which
  // may be released while they are written.
  virtual void addWorkbook(const std::string& path, wb::Workbook& workbook, const MadeRows& made) = 0;
  // A file or folder that could not be read, or with `sheet` one sheet of a
  // workbook that was read; only jsonl writes it, and only when asked to.
  virtual void addError(const std::string& path, std::string_view code, const std::string& message,
                        const std::string* sheet = nullptr) {
    (void)path, (void)code, (void)message, (void)sheet;
  }
  virtual void finish() = 0;
};

// With `toTerminal` (the rows go to a terminal), text and tsv show every
// control character a workbook or a path holds visibly (rules::appendVisible)
// rather than let it reach the terminal; csv and jsonl are the same anyway.
std::unique_ptr<RowSink> makeRowSink(OutputFormat format, bool withFileName, bool toTerminal, OutputFile& out);

}  // namespace cli
