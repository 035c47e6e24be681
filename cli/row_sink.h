// The three output formats. Each takes the workbooks in input order; tsv and
// jsonl write each workbook's rows at once, the text table keeps every row
// (its column widths depend on all of them) and writes at the end.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/output_file.h"
#include "workbook/workbook.h"

namespace cli {

class RowSink {
 public:
  virtual ~RowSink() = default;
  // `path` is the workbook's path as given or found. The workbook's comments
  // may be released while it is written.
  virtual void addWorkbook(const std::string& path, wb::Workbook& workbook) = 0;
  // A file or folder that could not be read, or with `sheet` one sheet of a
  // workbook that was read; only jsonl writes it, and only when asked to.
  virtual void addError(const std::string& path, std::string_view code, const std::string& message,
                        const std::string* sheet = nullptr) {
    (void)path, (void)code, (void)message, (void)sheet;
  }
  virtual void finish() = 0;
};

std::unique_ptr<RowSink> makeRowSink(OutputFormat format, bool withFileName, OutputFile& out);

}  // namespace cli
