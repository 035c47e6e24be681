// quillet_notes._reader: the workbook reader for Python. read(path) and
// read_data(data, name) give a workbook's comments, or the failure of the
// file or of one of its sheets, as plain values; quillet_notes/__init__.py
// turns them into Comment tuples and ReadError exceptions. walk(folder,
// extensions) is the folder walk of the command line. The interpreter's lock
// is let go while a file is read or a folder walked, so Python threads work
// in parallel.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rules/error_codes.h"
#include "rules/folder_walk.h"
#include "rules/names.h"
#include "rules/row_text.h"
#include "workbook/text.h"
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

// The rows of a workbook the reader gave: (comments, failures) as read()
// documents them.
py::tuple rowsOf(wb::Result<wb::Workbook>& result) {
  py::list comments, failures;
  std::string scratch, cell;
  if (!result.ok()) {
    failures.append(failure(result.error(), std::nullopt, scratch));
    return py::make_tuple(comments, failures);
  }
  for (auto& sheet : result.value().sheets) {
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
  return rowsOf(*result);
}

// read_data(data: bytes, name: bytes) -> (comments, failures), as read()
// gives them, of the workbook whose whole file is `data`; `name` names it
// in messages.
py::tuple readData(const py::bytes& data, const py::bytes& name) {
  const std::string bytes = data;
  const std::string fileName = name;
  std::optional<wb::Result<wb::Workbook>> result;
  {
    py::gil_scoped_release unlocked;
    result.emplace(wb::readWorkbook(bytes, fileName));
  }
  return rowsOf(*result);
}

// walk(folder: bytes, extensions: list[str]) -> (files, errors)
//   files: the paths (bytes) of the folder's files named "*.EXT" for one
//   of `extensions`, in the command line's order; errors: (path, reason)
//   for whatever the walk could not look into, in the order met.
py::tuple walkFolder(const py::bytes& folder, const std::vector<std::string>& extensions) {
  const std::string root = folder;
  const rules::ExtensionMatcher matches(extensions);
  std::vector<std::string> files;
  std::vector<std::pair<std::string, std::string>> errors;
  {
    py::gil_scoped_release unlocked;
    rules::walkTree(root, matches, files,
                    [&](const std::string& path, const std::string& reason) { errors.emplace_back(path, reason); });
  }
  py::list paths, failures;
  std::string scratch;
  for (const auto& f : files) paths.append(py::bytes(f));
  for (const auto& [path, reason] : errors) failures.append(py::make_tuple(py::bytes(path), text(reason, scratch)));
  return py::make_tuple(paths, failures);
}

}  // namespace

PYBIND11_MODULE(_reader, m) {
  wb::initialiseReader();
  m.doc() = "The workbook reader of quillet_notes; use the functions of the package itself.";
  m.def("read", &readWorkbook, py::arg("path"),
        "read(path: bytes) -> (comments, failures): the comments of one workbook as "
        "(sheet, cell, author, text) tuples, and its failures as (code, part, offset, message, sheet).");
  m.def("read_data", &readData, py::arg("data"), py::arg("name"),
        "read_data(data: bytes, name: bytes) -> (comments, failures): as read, for the workbook whose whole "
        "file is data; name names it in messages.");
  py::tuple defaults(rules::defaultExtensions().size());
  for (size_t i = 0; i < rules::defaultExtensions().size(); ++i) defaults[i] = py::str(rules::defaultExtensions()[i]);
  m.attr("DEFAULT_EXTENSIONS") = defaults;
  m.def("walk", &walkFolder, py::arg("folder"), py::arg("extensions"),
        "walk(folder: bytes, extensions: list[str]) -> (files, errors): the folder walk of the command line: "
        "the files named *.EXT below folder as bytes paths, and (path, reason) for what could not be looked into.");
}
