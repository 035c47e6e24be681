// Reads workbooks on several threads and hands them back in input order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/row_sink.h"
#include "workbook/workbook.h"

namespace cli {

// A workbook read, with the rows its sheets were made into on the threads
// that read them.
struct WorkbookRead {
  wb::Result<wb::Workbook> result;
  MadeRows made;
};

// Makes one sheet's rows (see RowSink::makeRows); null or false leaves the
// sheet's comments as they are.
using MakeRows = std::function<bool(const std::string& path, const wb::Sheet& sheet, std::string& rows)>;

// Opens every path with `jobs` threads, the calling one among them, and
// calls `done` on the calling thread for each result, in the order of
// `paths`, once it and all before it are read (the calling thread hands
// back what is ready before it reads another). At most about four results
// per thread wait to be handed back, so memory stays bounded however many
// files there are. A single workbook is read with its sheets on the `jobs`
// threads. Each sheet, once read, is made into rows by `makeRows` on the
// thread that read it, and its comments are then freed there.
void readInOrder(const std::vector<std::string>& paths, unsigned jobs, const MakeRows& makeRows,
                 const std::function<void(size_t index, WorkbookRead& read)>& done);

}  // namespace cli
