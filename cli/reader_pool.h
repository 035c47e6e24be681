// Reads workbooks on several threads and hands them back in input order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "workbook/workbook.h"

namespace cli {

// Opens every path with `jobs` threads, the calling one among them, and
// calls `done` on the calling thread for each result, in the order of
// `paths`, once it and all before it are read (the calling thread hands
// back what is ready before it reads another). At most about four results
// per thread wait to be handed back, so memory stays bounded however many
// files there are. A single workbook is read with its sheets on the `jobs`
// threads.
void readInOrder(const std::vector<std::string>& paths, unsigned jobs,
                 const std::function<void(size_t index, wb::Result<wb::Workbook>& result)>& done);

}  // namespace cli
