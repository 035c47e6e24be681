// "Save Results As Excel File": the results handed to the spreadsheet
// component as a new workbook.
#pragma once

#include "platform/context.h"

namespace qng {

void PushButton12_Click(Context& ctx);

// Deletes a file, by force when a plain deletion fails; never reports and
// leaves the file when even that fails.
void DeleteFileForced(Context& ctx, const QString& path);
// The forced deletion: makes a read-only file and its folder writable where
// that is what stands in the way, then deletes. Throws when it cannot.
void FsoDeleteFile(const QString& path);

// Where the temporary file goes: "TEMP" when set, else the platform's
// temporary folder.
QString TemporaryFolder();

}  // namespace qng
