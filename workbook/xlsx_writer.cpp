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
  for (size_t r = 0; r < rows.size(); ++r) {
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
  lxw_error e = workbook_close(book);
  if (e != LXW_NO_ERROR) return writeError(ErrorCode::Io, path, lxw_strerror(e));
  if (options.asTemplate)
    if (auto marked = markAsTemplate(path); !marked) return marked.error();
  return cuts;
}

}  // namespace wb
