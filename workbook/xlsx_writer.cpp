#include "xlsx_writer.h"

#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "xml_util.h"

namespace wb {
namespace {

Error writeError(ErrorCode code, const std::string& path, const std::string& what) {
  return Error{code, {}, std::nullopt, "The new workbook '" + baseName(path) + "' could not be written: " + what};
}

// Bytes of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// A template's workbook part has its own content type; everything else in
// the package is the same as in a workbook.
Result<void> markAsTemplate(const std::string& path) {
  int code = 0;
  zip_t* zip = zip_open(path.c_str(), 0, &code);
  if (!zip) return writeError(ErrorCode::Io, path, "it could not be reopened to mark it as a template");
  auto fail = [&](const char* what) {
    zip_discard(zip);
    return writeError(ErrorCode::Io, path, what);
  };
  const char* name = "[Content_Types].xml";
  zip_stat_t st;
  zip_stat_init(&st);
  const zip_int64_t index = zip_name_locate(zip, name, 0);
  if (index < 0 || zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &st) != 0)
    return fail("its list of content types is missing");
  std::string types(static_cast<size_t>(st.size), '\0');
  zip_file_t* in = zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0);
  const bool read = in && zip_fread(in, types.data(), st.size) == static_cast<zip_int64_t>(st.size);
  if (in) zip_fclose(in);
  if (!read) return fail("its list of content types could not be read");
  const std::string sheet = "spreadsheetml.sheet.main+xml", templ = "spreadsheetml.template.main+xml";
  const size_t at = types.find(sheet);
  if (at == std::string::npos) return fail("its list of content types names no workbook");
  types.replace(at, sheet.size(), templ);
  zip_source_t* src = zip_source_buffer(zip, types.data(), types.size(), 0);
  if (!src) return fail("out of memory");
  if (zip_file_replace(zip, static_cast<zip_uint64_t>(index), src, 0) != 0) {
    zip_source_free(src);
    return fail(zip_strerror(zip));
  }
  if (zip_close(zip) != 0) {
    std::string why = zip_strerror(zip);
    zip_discard(zip);
    return writeError(ErrorCode::Io, path, why);
  }
  return {};
}

}  // namespace

std::string cellTextForXlsx(const std::string& text, bool& cut) {
  cut = false;
  std::string out;
  out.reserve(text.size());
  // The limit counts the text in 16-bit units and, for the library that
  // writes the file, its written form in characters.
  size_t units = 0, written = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = std::min(sequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
    // What the reader would take for an escaped character.
    const bool escape = detail::escapedUnit(text, i) >= 0;
    const size_t u = n == 4 ? 2 : 1, w = escape ? 7 : 1;
    if (units + u > kMaxCellCharacters || written + w > kMaxCellCharacters) {
      cut = true;
      break;
    }
    if (escape) out += "_x005F_";
    else out.append(text, i, n);
    units += u;
    written += w;
    i += n;
  }
  return out;
}

// Whether the file at `path` is the whole package that was written, with
// `rows` rows in its worksheet. The library does not see every failed
// write: a disk that fills up or a file size limit can cut its temporary
// copy of the worksheet, or the package itself, and it still reports
// success for a workbook that lacks rows. So every entry is read to its end
// (the checksums are compared then), and the worksheet must hold every row
// and end as a worksheet ends. `writeErrno` is what the failed write left,
// for the reason.
Result<void> checkWritten(const std::string& path, size_t rows, int writeErrno) {
  const auto cut = [&] {
    std::remove(path.c_str());
    const bool known = writeErrno == ENOSPC || writeErrno == EFBIG || writeErrno == EDQUOT || writeErrno == EIO;
    return writeError(ErrorCode::Io, path,
                      known ? std::strerror(writeErrno) : "the file was cut short while it was written");
  };
  int code = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!zip) return cut();
  const zip_int64_t sheetIndex = zip_name_locate(zip, "xl/worksheets/sheet1.xml", 0);
  bool whole = sheetIndex >= 0;
  const std::string_view rowTag = "<row ", end = "</worksheet>";
  size_t rowsFound = 0;
  std::string tail;  // the last bytes read, where a tag can lie across two reads
  char buffer[1 << 16];
  const zip_int64_t entries = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; whole && i < entries; ++i) {
    zip_file_t* in = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    if (!in) {
      whole = false;
      break;
    }
    zip_int64_t n;
    while ((n = zip_fread(in, buffer, sizeof buffer)) > 0) {
      if (i != sheetIndex) continue;
      const size_t kept = tail.size();
      tail.append(buffer, static_cast<size_t>(n));
      // Each tag counted once: only those ending in what was just read.
      for (size_t at = tail.find(rowTag); at != std::string::npos; at = tail.find(rowTag, at + 1))
        if (at + rowTag.size() > kept) ++rowsFound;
      if (tail.size() > 64) tail.erase(0, tail.size() - 64);
    }
    whole = n == 0;
    zip_fclose(in);
  }
  zip_discard(zip);
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' ')) tail.pop_back();
  if (!whole || rowsFound != rows || !tail.ends_with(end)) return cut();
  return {};
}

Result<size_t> writeXlsx(const std::string& path, const CellRows& rows, const XlsxOptions& options) {
  // Checked before anything is written, so a refused workbook leaves no
  // half-written file behind.
  if (rows.size() > kMaxRows)
    return writeError(
        ErrorCode::TooLarge, path,
        std::to_string(rows.size()) + " rows are more than the " + std::to_string(kMaxRows) + " a worksheet can hold");
  for (size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].size() > kMaxColumns)
      return writeError(ErrorCode::TooLarge, path,
                        "row " + std::to_string(r + 1) + " has " + std::to_string(rows[r].size()) +
                            " cells, more than the " + std::to_string(kMaxColumns) + " columns of a worksheet");
  }

  // The library only tries the path when it closes the workbook, and then
  // prints its complaint; finding out first keeps the error ours.
  if (std::FILE* probe = std::fopen(path.c_str(), "wb")) {
    std::fclose(probe);
  } else {
    return writeError(ErrorCode::Io, path, std::strerror(errno));
  }

  // Row by row with little memory: a results list can have a million rows.
  lxw_workbook_options lxw{};
  lxw.constant_memory = LXW_TRUE;
  lxw_workbook* book = workbook_new_opt(path.c_str(), &lxw);
  if (!book) return writeError(ErrorCode::Io, path, "the file could not be created");
  lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
  if (!sheet) {
    workbook_close(book);
    return writeError(ErrorCode::Io, path, "no worksheet could be added");
  }
  size_t cuts = 0;
  size_t rowsWritten = 0;  // rows with a cell that is not empty
  for (size_t r = 0; r < rows.size(); ++r) {
    rowsWritten += std::any_of(rows[r].begin(), rows[r].end(), [](const std::string& cell) { return !cell.empty(); });
    for (size_t c = 0; c < rows[r].size(); ++c) {
      if (rows[r][c].empty()) continue;
      bool cut = false;
      const std::string cell = cellTextForXlsx(rows[r][c], cut);
      cuts += cut;
      lxw_error e =
          worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), cell.c_str(), nullptr);
      if (e != LXW_NO_ERROR) {
        workbook_close(book);
        return writeError(
            ErrorCode::Io, path,
            "cell " + cellAddress(static_cast<uint32_t>(r), static_cast<uint32_t>(c), false) + ": " + lxw_strerror(e));
      }
    }
  }
  worksheet_set_selection(sheet, options.selectedRow, static_cast<lxw_col_t>(options.selectedCol), options.selectedRow,
                          static_cast<lxw_col_t>(options.selectedCol));
  errno = 0;
  lxw_error e = workbook_close(book);
  const int writeErrno = errno;
  if (e != LXW_NO_ERROR) {
    std::remove(path.c_str());
    return writeError(ErrorCode::Io, path, lxw_strerror(e));
  }
  if (auto whole = checkWritten(path, rowsWritten, writeErrno); !whole) return whole.error();
  if (options.asTemplate) {
    if (auto marked = markAsTemplate(path); !marked) {
      std::remove(path.c_str());
      return marked.error();
    }
    if (auto whole = checkWritten(path, rowsWritten, 0); !whole) return whole.error();
  }
  return cuts;
}

}  // namespace wb
