// quillet_notes._reader: the workbook reader for Python. One function,
// read(path), gives a workbook's comments, or the failure of the file or of
// one of its sheets, as plain values; quillet_notes/__init__.py turns them
// into Comment tuples and ReadError exceptions. The interpreter's lock is let
// go while the file is read, so Python threads read workbooks in parallel.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rules/error_codes.h"
#include "rules/row_text.h"
#include "workbook/workbook.h"

namespace py = pybind11;

namespace {

// Texts reach Python as the command line writes them: a byte sequence that
// is not UTF-8 becomes U+FFFD, as in every output of the program.
py::str text(std::string_view s, std::string& scratch) {
  scratch.clear();
  rules::appendValidUtf8(scratch, s);
  return py::str(scratch.data(), scratch.size());
}

py::tuple failure(const wb::Error& e, const std::optional<std::string>& sheet, std::string& scratch) {
  return py::make_tuple(rules::errorCodeName(e.code), e.part.empty() ? py::object(py::none()) : text(e.part, scratch),
                        e.offset ? py::object(py::int_(*e.offset)) : py::object(py::none()), text(e.message, scratch),
                        sheet ? py::object(text(*sheet, scratch)) : py::object(py::none()));
}

// read(path: bytes) -> (comments, failures)
//   comments: list of (sheet, cell, author, text), in the reader's order;
//   failures: list of (code, part, offset, message, sheet): the file's own
//   failure (sheet None, then no comments), or each sheet that could not be
//   read while the others could.
py::tuple readWorkbook(const py::bytes& path) {
  const std::string name = path;
  std::optional<wb::Result<wb::Workbook>> result;
  {
    py::gil_scoped_release unlocked;
    result.emplace(wb::openWorkbook(name));
  }
  py::list comments, failures;
  std::string scratch, cell;
  if (!result->ok()) {
    failures.append(failure(result->error(), std::nullopt, scratch));
    return py::make_tuple(comments, failures);
  }
  for (auto& sheet : result->value().sheets) {
    const py::str sheetName = text(sheet.name, scratch);
    for (const auto& c : sheet.comments) {
      cell.clear();
      wb::appendCellAddress(cell, c.row, c.col);
      comments.append(py::make_tuple(sheetName, py::str(cell), text(c.author, scratch), text(c.text, scratch)));
    }
    std::vector<wb::Comment>().swap(sheet.comments);
    if (sheet.error) failures.append(failure(*sheet.error, sheet.name, scratch));
  }
  return py::make_tuple(comments, failures);
}

}  // namespace

PYBIND11_MODULE(_reader, m) {
  wb::initialiseReader();
  m.doc() = "The workbook reader of quillet_notes; use the functions of the package itself.";
  m.def("read", &readWorkbook, py::arg("path"),
        "read(path: bytes) -> (comments, failures): the comments of one workbook as "
        "(sheet, cell, author, text) tuples, and its failures as (code, part, offset, message, sheet).");
}
