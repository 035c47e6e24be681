// quillet_notes._reader: the workbook reader for Python. read(path) and
// read_data(data, name) give a workbook's comments, or the failure of the
// file or of one of its sheets, as plain values; read_many(paths, ...)
// reads many workbooks on threads of its own; quillet_notes/__init__.py
// turns failures into ReadError exceptions. walk(folder, extensions) is the
// folder walk of the command line. The interpreter's lock is let go while a
// file is read or a folder walked, so Python threads work in parallel.
//
// The rows are made here, straight from the reader's comments, each sheet's
// comments freed as soon as they are rows: a row costs its tuple and its
// text; the file, sheet, author and cell address strings are made once per
// workbook and shared by every row that names them.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rules/error_codes.h"
#include "rules/folder_walk.h"
#include "rules/names.h"
#include "rules/row_text.h"
#include "rules/time_zone.h"
#include "workbook/text.h"
#include "workbook/workbook.h"
#include "workbook/worker_threads.h"

#ifndef QNG_VERSION
#define QNG_VERSION "unknown"
#endif

namespace py = pybind11;

namespace {

// Texts reach Python as the command line writes them: a byte sequence that
// is not UTF-8 becomes U+FFFD, as in every output of the program. Valid
// text (nearly all) is decoded at once; only text that fails is mended
// first.
py::str text(std::string_view s, std::string& scratch) {
  PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "strict");
  if (o) return py::reinterpret_steal<py::str>(o);
  PyErr_Clear();
  scratch.clear();
  wb::appendValidUtf8(scratch, s);
  return py::str(scratch.data(), scratch.size());
}

py::tuple failure(const wb::Error& e, const std::optional<std::string>& sheet, std::string& scratch) {
  return py::make_tuple(rules::errorCodeName(e.code), e.part.empty() ? py::object(py::none()) : text(e.part, scratch),
                        e.offset ? py::object(py::int_(*e.offset)) : py::object(py::none()), text(e.message, scratch),
                        sheet ? py::object(text(*sheet, scratch)) : py::object(py::none()));
}

// The shape of the rows made of a workbook's comments.
enum class Shape {
  Plain,    // (sheet, cell, author, text)
  Comment,  // the package's Comment: (file, sheet, cell, author, text)
  Frame,    // (file, sheet, cell, author, text, None, None, None, None), the
            // failures among them as (file, sheet, None, None, None, code,
            // message, part, offset) after the comments
};

// The package's Comment type (a tuple of five), set once on import and
// kept for the life of the process.
PyObject* commentType = nullptr;

// A new tuple of `n` items of `type` (a tuple or a subclass of it without
// fields of its own, such as a named tuple), each item set by `fill` to a
// str, an int or None. Such a tuple can never be part of a reference
// cycle, so the cyclic garbage collector is told not to follow it: a
// million rows would otherwise be walked again at every full collection,
// which for many workbooks took half the time of making them.
template <class Fill>
py::object newTuple(PyTypeObject* type, Py_ssize_t n, Fill&& fill) {
  PyObject* o = type == &PyTuple_Type ? PyTuple_New(n) : type->tp_alloc(type, n);
  if (!o) throw py::error_already_set();
  fill(o);
  PyObject_GC_UnTrack(o);
  return py::reinterpret_steal<py::object>(o);
}

void put(PyObject* tuple, Py_ssize_t i, py::handle item) { PyTuple_SET_ITEM(tuple, i, item.inc_ref().ptr()); }

// Makes the rows of one workbook's comments, sheet by sheet, in the shape
// asked for; holds the interpreter's lock whenever it is called.
class RowMaker {
 public:
  RowMaker(Shape shape, py::object file)
      : shape_(shape),
        file_(std::move(file)),
        type_(shape == Shape::Comment ? reinterpret_cast<PyTypeObject*>(commentType) : &PyTuple_Type),
        width_(shape == Shape::Plain     ? 4
               : shape == Shape::Comment ? 5
                                         : 9),
        at_(shape == Shape::Plain ? 0 : 1) {}

  // The rows of one sheet's comments, appended to `out`; the comments are
  // freed as they become rows.
  void sheet(const std::string& name, std::vector<wb::Comment>& comments, py::list& out) {
    const py::str sheetName = text(name, scratch_);
    for (const auto& c : comments) {
      const py::object address = cellOf(c.row, c.col);
      const py::object author = authorOf(c.author);
      const py::str body = text(c.text, scratch_);
      out.append(newTuple(type_, width_, [&](PyObject* t) {
        if (at_) put(t, 0, file_);
        put(t, at_, sheetName);
        put(t, at_ + 1, address);
        put(t, at_ + 2, author);
        put(t, at_ + 3, body);
        for (Py_ssize_t i = at_ + 4; i < width_; ++i) put(t, i, Py_None);
      }));
    }
    std::vector<wb::Comment>().swap(comments);
  }

  // (rows, failures) as read() documents them, of the workbook `result`
  // whose sheets' rows `made` holds (index by index; a sheet without its
  // rows there has them made now, from its comments).
  py::tuple finish(wb::Result<wb::Workbook>& result, std::vector<std::optional<py::list>>& made) {
    py::list rows, failures;
    if (!result.ok()) {
      failures.append(failure(result.error(), std::nullopt, scratch_));
    } else {
      auto& sheets = result.value().sheets;
      for (size_t i = 0; i < sheets.size(); ++i) {
        if (i < made.size() && made[i]) {
          rows.attr("extend")(*made[i]);
          made[i].reset();
        }
        sheet(sheets[i].name, sheets[i].comments, rows);
        if (sheets[i].error) failures.append(failure(*sheets[i].error, sheets[i].name, scratch_));
      }
    }
    if (shape_ != Shape::Frame) return py::make_tuple(rows, failures);
    for (const auto& f : failures) {
      const auto t = f.cast<py::tuple>();  // (code, part, offset, message, sheet)
      rows.append(newTuple(&PyTuple_Type, 9, [&](PyObject* row) {
        const py::handle items[] = {file_, t[4], Py_None, Py_None, Py_None, t[0], t[3], t[1], t[2]};
        for (Py_ssize_t i = 0; i < 9; ++i) put(row, i, items[i]);
      }));
    }
    return py::make_tuple(rows, py::list());
  }

 private:
  // One str per cell address: sheets made from one template have their
  // comments in the same cells, and each address is then held once.
  py::object cellOf(uint32_t row, uint32_t col) {
    auto [it, added] = cells_.try_emplace((uint64_t{row} << 32) | col);
    if (added) {
      cell_.clear();
      wb::appendCellAddress(cell_, row, col);
      it->second = py::str(cell_);
    }
    return it->second;
  }

  // One str per author: a workbook names few, and every comment of one
  // refers to the same text. Looked up by the text itself (the address of
  // a text freed may be that of the next one).
  py::object authorOf(const wb::SharedText& a) {
    const std::string& name = a.str();
    if (lastAuthor_ && *lastAuthorName_ == name) return lastAuthor_;
    auto it = authors_.find(name);
    if (it == authors_.end()) it = authors_.emplace(name, text(name, scratch_)).first;
    lastAuthorName_ = &it->first;
    lastAuthor_ = it->second;
    return lastAuthor_;
  }

  Shape shape_;
  py::object file_;
  PyTypeObject* type_;
  Py_ssize_t width_, at_;  // the row's items, and where the sheet goes
  std::string scratch_, cell_;
  std::unordered_map<std::string, py::object> authors_;
  std::unordered_map<uint64_t, py::object> cells_;
  const std::string* lastAuthorName_ = nullptr;
  py::object lastAuthor_;
};

// The rows of a workbook the reader gave whole.
py::tuple rowsOf(wb::Result<wb::Workbook>& result, Shape shape, const py::object& file) {
  std::vector<std::optional<py::list>> none;
  return RowMaker(shape, file).finish(result, none);
}

// Reads a workbook with `read` on a thread of its own (and the sheet
// threads it starts) while this thread, holding the interpreter's lock
// only then, makes each sheet's rows as soon as the reader hands the sheet
// over: making the rows costs about what reading does, and this way they
// overlap instead of adding up. A read that fails keeps none.
py::tuple readStreamed(const std::function<wb::Result<wb::Workbook>(const wb::ReadOptions&)>& read, unsigned threads,
                       Shape shape, const py::object& file) {
  struct Handed {
    size_t index;
    std::string name;
    std::vector<wb::Comment> comments;
  };
  std::mutex m;
  std::condition_variable came;
  std::vector<Handed> handed;
  std::optional<wb::Result<wb::Workbook>> result;
  bool done = false;
  wb::ReadOptions options{std::max(1u, threads)};
  options.onSheetRead = [&](size_t index, wb::Sheet& sheet) {
    Handed h{index, sheet.name, {}};
    h.comments.swap(sheet.comments);
    std::lock_guard lock(m);
    handed.push_back(std::move(h));
    came.notify_one();
  };
  std::thread reader;
  {
    py::gil_scoped_release unlocked;
    auto body = [&] {
      auto r = read(options);
      std::lock_guard lock(m);
      result.emplace(std::move(r));
      done = true;
      came.notify_one();
    };
    try {
      reader = std::thread(body);
    } catch (const std::system_error&) {
      body();  // no thread to be had: read here, then make the rows
    }
  }
  RowMaker maker(shape, file);
  std::vector<std::optional<py::list>> made;
  std::vector<Handed> taken;
  bool interrupted = false;
  auto joinReader = [&] {
    if (!reader.joinable()) return;
    py::gil_scoped_release unlocked;
    reader.join();
  };
  try {
    for (;;) {
      bool finished = false;
      {
        py::gil_scoped_release unlocked;
        taken.clear();  // the comments made into rows are already freed
        std::unique_lock lock(m);
        came.wait_for(lock, std::chrono::milliseconds(50), [&] { return done || !handed.empty(); });
        taken.swap(handed);
        finished = done && taken.empty();
      }
      if (finished) break;
      if (!interrupted && PyErr_CheckSignals() != 0) interrupted = true;  // raised once the read is over
      if (interrupted) continue;
      for (auto& h : taken) {
        if (made.size() <= h.index) made.resize(h.index + 1);
        made[h.index].emplace();
        maker.sheet(h.name, h.comments, *made[h.index]);
      }
    }
  } catch (...) {
    // The reader still writes to what this frame holds: it must be done
    // before the frame goes.
    joinReader();
    throw;
  }
  joinReader();
  if (interrupted) throw py::error_already_set();
  return maker.finish(*result, made);
}

Shape shapeOf(const py::object& file, bool frame) {
  if (file.is_none()) {
    if (frame) throw py::value_error("frame rows need the file's name");
    return Shape::Plain;
  }
  if (!frame && commentType == nullptr) throw py::value_error("the Comment type is not set");
  return frame ? Shape::Frame : Shape::Comment;
}

// read(path: bytes, file: str | None = None, threads: int = 1, frame: bool =
//      False) -> (rows, failures)
//   rows: the comments in the reader's order, as (sheet, cell, author, text),
//   or as Comment(file, ...) when `file` is given, or as the frame's rows
//   (failures among them) when `frame` is true;
//   failures: list of (code, part, offset, message, sheet): the file's own
//   failure (sheet None, then no comments), or each sheet that could not be
//   read while the others could.
//   `threads`: the threads the workbook's sheets are read on.
py::tuple readWorkbook(const py::bytes& path, const py::object& file, unsigned threads, bool frame) {
  const Shape shape = shapeOf(file, frame);
  const std::string name = path;
  return readStreamed([&](const wb::ReadOptions& options) { return wb::openWorkbook(name, options); }, threads, shape,
                      file);
}

// read_data(data: bytes, name: bytes, file=None, frame=False) -> as read()
// gives them, of the workbook whose whole file is `data`; `name` names it in
// messages.
py::tuple readData(const py::bytes& data, const py::bytes& name, const py::object& file, bool frame) {
  const Shape shape = shapeOf(file, frame);
  const std::string bytes = data;
  const std::string fileName = name;
  return readStreamed([&](const wb::ReadOptions& options) { return wb::readWorkbook(bytes, fileName, options); }, 1,
                      shape, file);
}

// Workbooks read on threads that never touch the interpreter, a few ahead
// of the one whose rows are made.
class ReadAhead {
 public:
  ReadAhead(const std::vector<std::string>& paths, unsigned jobs)
      : paths_(paths), window_(2 * static_cast<size_t>(jobs)), slots_(window_) {}

  // A reading thread's part: the next workbook while there is a free slot.
  void work() {
    std::unique_lock lock(m_);
    for (;;) {
      freed_.wait(lock, [&] { return stop_ || next_ >= paths_.size() || next_ < handed_ + window_; });
      if (stop_ || next_ >= paths_.size()) return;
      const size_t i = next_++;
      lock.unlock();
      auto r = wb::openWorkbook(paths_[i], wb::ReadOptions{});
      lock.lock();
      slots_[i % window_].emplace(std::move(r));
      came_.notify_all();
    }
  }

  void stop() {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    freed_.notify_all();
  }

  // Workbook `i`, once read: waits for it a moment at most, the
  // interpreter's lock let go meanwhile; nothing when it is not there yet.
  std::optional<wb::Result<wb::Workbook>> take(size_t i) {
    std::optional<wb::Result<wb::Workbook>> r;
    {
      py::gil_scoped_release unlocked;
      std::unique_lock lock(m_);
      came_.wait_for(lock, std::chrono::milliseconds(50), [&] { return slots_[i % window_].has_value(); });
      if (!slots_[i % window_]) return r;
      r = std::move(slots_[i % window_]);
      slots_[i % window_].reset();
      ++handed_;
    }
    freed_.notify_all();
    return r;
  }

 private:
  const std::vector<std::string>& paths_;
  // How far the readers may run ahead of the rows made: enough that they
  // rarely wait, few enough that the workbooks held stay a handful.
  const size_t window_;
  std::vector<std::optional<wb::Result<wb::Workbook>>> slots_;
  std::mutex m_;
  std::condition_variable came_, freed_;
  size_t next_ = 0, handed_ = 0;
  bool stop_ = false;
};

// read_many(paths: list[bytes], files: list[str], jobs: int, frame=False)
//   -> list of (rows, failures) as read() gives them with `file`, in the
//   order of `paths`. The workbooks are read on `jobs` threads that never
//   touch the interpreter, a few ahead of the one this thread makes rows of;
//   the interpreter's lock is let go while this thread waits, and a signal
//   (Ctrl+C) stops the reads and raises.
py::list readMany(const std::vector<std::string>& paths, const py::list& files, unsigned jobs, bool frame) {
  const size_t n = paths.size();
  if (files.size() != n) throw py::value_error("paths and files differ in length");
  const Shape shape = shapeOf(n ? py::object(files[0]) : py::object(py::str("-")), frame);
  py::list out;
  // One workbook: its sheets are read on the threads there are. One
  // thread: the workbooks one after another on this one.
  auto inTurn = [&](unsigned sheetThreads) {
    for (size_t i = 0; i < n; ++i) {
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      out.append(readWorkbook(py::bytes(paths[i]), files[i], sheetThreads, frame));
    }
    return out;
  };
  if (n <= 1 || jobs <= 1) return inTurn(std::max(1u, jobs));
  jobs = static_cast<unsigned>(std::min<size_t>(jobs, n));

  ReadAhead ahead(paths, jobs);
  // The workbooks are read on `jobs` threads, this one making the rows.
  // However this thread leaves (a signal raises), the readers are stopped
  // and joined first, the interpreter's lock let go meanwhile: they never
  // touch the interpreter, and one may be inside a slow workbook.
  std::optional<wb::WorkerThreads> threads;
  struct Joiner {
    std::optional<wb::WorkerThreads>& threads;
    ~Joiner() {
      py::gil_scoped_release unlocked;
      threads.reset();
    }
  } joiner{threads};
  {
    py::gil_scoped_release unlocked;
    threads.emplace(
        jobs, [&](size_t) { ahead.work(); }, [&] { ahead.stop(); });
  }
  // With no thread to be had, this thread reads alone.
  if (threads->size() == 0) return inTurn(1);
  for (size_t i = 0; i < n; ++i) {
    // Between any two workbooks: the rows are made more slowly than the
    // workbooks are read, so the next one is nearly always there.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    std::optional<wb::Result<wb::Workbook>> r;
    while (!(r = ahead.take(i)))
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    out.append(rowsOf(*r, shape, files[i]));
  }
  return out;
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

void setCommentType(const py::object& type) {
  if (!PyType_Check(type.ptr()) || !PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(type.ptr()), &PyTuple_Type) ||
      reinterpret_cast<PyTypeObject*>(type.ptr())->tp_basicsize != PyTuple_Type.tp_basicsize ||
      reinterpret_cast<PyTypeObject*>(type.ptr())->tp_dictoffset != 0)
    throw py::type_error("the Comment type must be a named tuple");
  if (!commentType) commentType = type.inc_ref().ptr();
}

}  // namespace

PYBIND11_MODULE(_reader, m) {
  rules::readTimeZoneOnce();
  m.doc() = "The workbook reader of quillet_notes; use the functions of the package itself.";
  m.attr("__version__") = QNG_VERSION;
  m.def("read", &readWorkbook, py::arg("path"), py::arg("file") = py::none(), py::arg("threads") = 1,
        py::arg("frame") = false,
        "read(path: bytes, file=None, threads=1, frame=False) -> (rows, failures): the comments of one workbook "
        "as (sheet, cell, author, text) tuples, as Comment tuples when file is given, or as the frame's rows; "
        "its failures as (code, part, offset, message, sheet). threads: the threads its sheets are read on.");
  m.def("read_data", &readData, py::arg("data"), py::arg("name"), py::arg("file") = py::none(),
        py::arg("frame") = false,
        "read_data(data: bytes, name: bytes, file=None, frame=False) -> (rows, failures): as read, for the "
        "workbook whose whole file is data; name names it in messages.");
  m.def("read_many", &readMany, py::arg("paths"), py::arg("files"), py::arg("jobs"), py::arg("frame") = false,
        "read_many(paths: list[bytes], files: list[str], jobs: int, frame=False) -> [(rows, failures)]: read "
        "with each file, in order, the workbooks read on jobs threads of the reader's own.");
  m.def("set_comment_type", &setCommentType, py::arg("type"), "The named tuple read gives comments as.");
  py::tuple defaults(rules::defaultExtensions().size());
  for (size_t i = 0; i < rules::defaultExtensions().size(); ++i) defaults[i] = py::str(rules::defaultExtensions()[i]);
  m.attr("DEFAULT_EXTENSIONS") = defaults;
  m.def("walk", &walkFolder, py::arg("folder"), py::arg("extensions"),
        "walk(folder: bytes, extensions: list[str]) -> (files, errors): the folder walk of the command line: "
        "the files named *.EXT below folder as bytes paths, and (path, reason) for what could not be looked into.");
}
