// "Save Results As Text File": the results as an aligned text table.
#pragma once

#include "platform/context.h"

namespace qng {

void PushButton6_Click(Context& ctx);

// Writes any report-mode list to `path`: the header line, then one line per
// ticked row, every cell padded with blanks to its column's widest text
// (headers and all rows count) and followed by a tab; CR LF ends each line.
// `progress` may be null. Failures are reported in the error box and never
// reach the caller. The file is written beside `path` and takes its place
// at the end; the first failure to create or write it is reported once and
// ends the save, leaving what was at `path` untouched.
void SaveListviewProperlySpaced(Context& ctx, ListView& list, const QString& path, ProgressBar* progress);

}  // namespace qng
