#include "xlsx_writer.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace wb {
namespace {

// Counts characters the way the cell limit counts them (UTF-8 lead bytes).
size_t characterCount(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

Error writeError(ErrorCode code, const std::string& path, const std::string& what) {
  return Error{code, {}, 0, "The new workbook '" + baseName(path) + "' could not be written: " + what};
}

}  // namespace

std::optional<Error> writeXlsx(const std::string& path, const CellRows& rows, uint32_t selectedRow,
                               uint32_t selectedCol) {
  // Checked before anything is written, so a refused workbook leaves no
  // half-written file behind.
  if (rows.size() > kMaxRows)
    return writeError(ErrorCode::TooLarge, path,
                      std::to_string(rows.size()) + " rows are more than the " + std::to_string(kMaxRows) +
                          " a worksheet can hold");
  for (size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].size() > kMaxColumns)
      return writeError(ErrorCode::TooLarge, path,
                        "row " + std::to_string(r + 1) + " has " + std::to_string(rows[r].size()) +
                            " cells, more than the " + std::to_string(kMaxColumns) + " columns of a worksheet");
    for (size_t c = 0; c < rows[r].size(); ++c)
      if (rows[r][c].size() > kMaxCellCharacters && characterCount(rows[r][c]) > kMaxCellCharacters)
        return writeError(ErrorCode::TooLarge, path,
                          "cell " + cellAddress(static_cast<uint32_t>(r), static_cast<uint32_t>(c), false) +
                              " holds more than the " + std::to_string(kMaxCellCharacters) +
                              " characters a cell can take");
  }

  // The library only tries the path when it closes the workbook, and then
  // prints its complaint; finding out first keeps the error ours.
  if (std::FILE* probe = std::fopen(path.c_str(), "wb")) {
    std::fclose(probe);
  } else {
    return writeError(ErrorCode::Io, path, std::strerror(errno));
  }

  // Row by row with little memory: a results list can have a million rows.
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
  if (!book) return writeError(ErrorCode::Io, path, "the file could not be created");
  lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
  if (!sheet) {
    workbook_close(book);
    return writeError(ErrorCode::Io, path, "no worksheet could be added");
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) {
      const std::string& cell = rows[r][c];
      if (cell.empty()) continue;
      lxw_error e = worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                                           cell.c_str(), nullptr);
      if (e != LXW_NO_ERROR) {
        workbook_close(book);
        return writeError(ErrorCode::Io, path,
                          "cell " + cellAddress(static_cast<uint32_t>(r), static_cast<uint32_t>(c), false) + ": " +
                              lxw_strerror(e));
      }
    }
  }
  worksheet_set_selection(sheet, selectedRow, static_cast<lxw_col_t>(selectedCol), selectedRow,
                          static_cast<lxw_col_t>(selectedCol));
  lxw_error e = workbook_close(book);
  if (e != LXW_NO_ERROR) return writeError(ErrorCode::Io, path, lxw_strerror(e));
  return std::nullopt;
}

}  // namespace wb
