// "Save Results As Excel File": the results handed to the spreadsheet
// component as a new workbook.
#pragma once

#include <cstddef>

#include "platform/context.h"

namespace qng {

// Exports the ticked rows as they stand when it starts, each row's cells
// as the results list holds them. `ExportRunning` is set while it runs: a
// second start is refused then, as is "Clear Results" (by the window).
// More ticked rows than `rowLimit` (a worksheet's rows) are refused before
// anything is made. See docs/exports.md.
void PushButton12_Click(Context& ctx, bool& ExportRunning, size_t rowLimit = automation::kWorksheetRows);

// Deletes a file through the context's file system, by force where a plain
// deletion fails (FileSystem::deleteFile); never reports and leaves the file
// when even that fails.
void DeleteFileForced(Context& ctx, const QString& path);

// Removes from `folder` what earlier exports left there: their temporary
// text files and the private folders that held their new workbooks, once
// these are a while old (a workbook just handed to the desktop may still
// be loading) and only when the desktop took the workbook (a workbook a
// message named stays). Anything else, or anything not this user's, stays; never
// reports; one that cannot be removed stays and the export goes on. All of
// it goes through `files`. See docs/exports.md.
void RemoveExportLeftovers(FileSystem& files, const QString& folder);

// Where the temporary file goes: "TEMP" when set, else the platform's
// temporary folder.
QString TemporaryFolder();

}  // namespace qng
