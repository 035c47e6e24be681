"""The cell comments (notes) of spreadsheet workbooks, read by the reader of
Quillet Note Gleaner Kit: xlsx, xlsm, xltx, xltm, xlam, xlsb, xls, ods and
XML 2003 spreadsheets, without any spreadsheet application.

    >>> import quillet_notes
    >>> for c in quillet_notes.read("Budget.xlsx"):
    ...     print(c.sheet, c.cell, c.text)

`read` gives one workbook's comments, `read_many` those of many workbooks on
the threads of one machine, `read_frame` the same as one pandas DataFrame,
and `quillet_notes.dask.read_comments` a Dask DataFrame for a cluster. The
rows are those `note-gleaner-cli --format jsonl` writes: the same comments
in the same order, the texts exactly as stored (a byte sequence that is
not UTF-8 becomes U+FFFD, as there). In the frames a workbook or sheet
that cannot be read is a row of its own whose `error` column holds the
command line's error code and `message` the sentence that says why (see
`read_frame`); `read` raises it as a ReadError, `read_many` gives it in the
workbook's place. `__version__` is the version of the tools it came with.

Rows are made by the reader's extension as it reads: a workbook's sheets
become rows while its other sheets are still being read, `read_many`
reads on threads of its own that never take the interpreter's lock, and
the strings of a file, a sheet, an author and a cell address are each
made once and shared by every row that names them.

Paths, for `read_many` and `read_comments` (`expand` gives the workbooks
they stand for, in order):

- one path as a str, bytes or os.PathLike (pathlib.Path), or a list (any
  iterable but a dict or set) of them; a single str is never taken apart
  into characters;
- a folder stands for the same workbooks, in the same order, as
  `note-gleaner-cli FOLDER` reads (the walk of the window's folder button;
  see `walk`): level by level, each folder's files in case-blind name
  order, hidden files and "~" names left out, those named "*.EXT" for one
  of `extensions` (by default DEFAULT_EXTENSIONS);
- a str or bytes with a glob character ("*", "?" or "[") that names no
  existing file or folder is a pattern (as `glob.glob` takes it: "**" for
  any depth, hidden names only where the pattern starts with "."), its
  matches sorted as `dask.dataframe.read_csv` sorts them and each taken as
  if named: a matching file is read whatever its name, a matching folder
  walked. A pattern that matches nothing raises FileNotFoundError. A file
  that exists is always taken as named, so "Budget [old].xlsx" is read,
  not matched against;
- a URL ("scheme://...") is opened through fsspec when it is installed
  (Debian: python3-fsspec), with `storage_options` passed to its file
  system, and its bytes handed to the reader; patterns work there too,
  folders only on this machine's own file system ("file://", whose
  workbooks are then named by their plain paths). Without fsspec a URL
  raises ImportError;
- anything else raises TypeError naming the argument.

A file named outright is read whatever its name or extension; one that does
not exist is a ReadError with the code "io" in its place.

`read` takes one workbook: its path as named (no pattern, no folder), or the
workbook itself as bytes, a buffer or a binary file object.

Importing the module sets TZ to ":/etc/localtime" when TZ is not set (the
same zone, looked up once instead of for every workbook).
"""

from __future__ import annotations

import errno
import glob
import os
import re
import warnings
from collections.abc import Mapping, Set
from concurrent.futures import ThreadPoolExecutor
from typing import Any, Callable, Iterable, NamedTuple, Optional, Union

from . import _reader

__all__ = ["Comment", "DEFAULT_EXTENSIONS", "ReadError", "__version__", "expand", "read", "read_frame", "read_many",
           "walk"]

# The version of Quillet Note Gleaner Kit this module was built with, the
# one `note-gleaner-cli --version` gives.
__version__: str = _reader.__version__

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Paths = Union[PathLike, Iterable[PathLike]]

# The extensions a folder's workbooks have when none are asked for: those
# `note-gleaner-cli FOLDER` takes without --extension (the same list).
DEFAULT_EXTENSIONS: tuple[str, ...] = _reader.DEFAULT_EXTENSIONS


class Comment(NamedTuple):
    """One cell comment: the workbook's path as given, the sheet's name, the
    cell ("B7", no "$"), the author ("" when none) and the text as stored
    (every line break a line feed)."""

    file: str
    sheet: str
    cell: str
    author: str
    text: str


# The extension makes the comments as Comment tuples itself.
_reader.set_comment_type(Comment)

class ReadError(Exception):
    """A workbook, or one of its sheets, could not be read.

    code    the stable error code, as the command line's jsonl records give
            it: "not-a-workbook", "password-protected", "damaged",
            "missing-part", "too-large" or "io"; "folder" for a folder (or
            an entry of one) that the folder walk could not look into
    file    the workbook's path as given
    sheet   the sheet whose comments could not be read, or None when the
            whole file could not be
    part    the part, stream or zip entry where it happened, or None
    offset  the byte offset within that part, or None when not known
    message the sentence a user can act on; it names the file
    comments the comments that were read nonetheless (those of the other
            sheets when one sheet failed; empty when the file failed)
    failures every failure of the workbook as a ReadError, this one first
    """

    def __init__(self, code: str, file: str, message: str, *, sheet: Optional[str] = None,
                 part: Optional[str] = None, offset: Optional[int] = None,
                 comments: Optional[list[Comment]] = None) -> None:
        super().__init__(message)
        self.code = code
        self.file = file
        self.message = message
        self.sheet = sheet
        self.part = part
        self.offset = offset
        self.comments = comments if comments is not None else []
        self.failures: list[ReadError] = [self]

    def __reduce__(self):
        # Pickled whole (Dask sends results between processes).
        return (_rebuild_error, (self.code, self.file, self.message, self.sheet, self.part, self.offset,
                                 self.comments, self.failures[1:]))


def _rebuild_error(code, file, message, sheet, part, offset, comments, others):
    e = ReadError(code, file, message, sheet=sheet, part=part, offset=offset, comments=comments)
    e.failures.extend(others)
    return e


_GLOB = re.compile(r"[*?[]")
_GLOB_BYTES = re.compile(rb"[*?[]")
_URL = re.compile(r"^[A-Za-z][A-Za-z0-9+.\-]*://")
# How a workbook's file begins, of the first bytes the reader tells the
# formats apart by (docs/formats.md): a zip (xlsx, xlsb, ods, ...), a
# compound file (xls) or an XML declaration (XML 2003), with or without a
# byte order mark and blanks before it. Bytes that begin so are a workbook,
# never a path; a plain-text workbook goes in as memoryview(data).
_WORKBOOK_START = re.compile(rb"\A(?:PK\x03\x04|PK\x05\x06|\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"
                             rb"|(?:\xef\xbb\xbf)?[ \t\r\n]*<\?xml)")


def _path(value: Any, argument: str) -> Union[str, bytes]:
    """`value` as one path (str or bytes), or TypeError naming `argument`."""
    if isinstance(value, (str, bytes)):
        path = value
    elif isinstance(value, os.PathLike):
        path = os.fspath(value)
    else:
        raise TypeError(f"{argument} must be a path (str, bytes or os.PathLike), not {type(value).__name__}")
    if (b"\0" if isinstance(path, bytes) else "\0") in path:
        # The system would read the name only up to it: another file.
        raise ValueError(f"embedded null byte in the path {os.fsdecode(path)!r}")
    return path


def _is_url(path: Union[str, bytes]) -> bool:
    return _URL.match(os.fsdecode(path)) is not None


def _fsspec(url: str, storage_options: Optional[dict]):
    """The fsspec file system of `url` and the path on it."""
    try:
        import fsspec.core
    except ImportError:
        raise ImportError(f"'{url}' is a URL: reading URLs needs fsspec (Debian: python3-fsspec), "
                          "which is not installed") from None
    return fsspec.core.url_to_fs(url, **(storage_options or {}))


class _Remote(NamedTuple):
    """A workbook behind a URL: its fsspec file system, its path on it and
    the URL that names it in rows and messages."""

    fs: Any
    path: str
    name: str


def _extensions(extensions: Union[None, str, Iterable[str]]) -> list[str]:
    """The extensions as the walk takes them: "xlsx", ".xlsx" or
    "xlsx,ods", one or a list."""
    if extensions is None:
        return list(DEFAULT_EXTENSIONS)
    given = [extensions] if isinstance(extensions, str) else list(extensions)
    out = []
    for value in given:
        if not isinstance(value, str):
            raise TypeError(f"extensions must be str values such as 'xlsx', not {type(value).__name__}")
        for part in value.split(","):
            part = part[1:] if part.startswith(".") else part
            if not part:
                raise ValueError(f"extensions must be such as 'xlsx', '.xlsx' or 'xlsx,ods', not {value!r}")
            out.append(part)
    if not out:
        raise ValueError("extensions must name at least one extension")
    return out


def _walk(folder: Union[str, bytes], extensions: list[str]) -> tuple[list, list[tuple[Any, str]]]:
    files, errors = _reader.walk(os.fsencode(folder), extensions)
    if isinstance(folder, str):
        return [os.fsdecode(f) for f in files], [(os.fsdecode(p), reason) for p, reason in errors]
    return files, errors


def walk(folder: PathLike, extensions: Union[None, str, Iterable[str]] = None, *,
         on_error: Optional[Callable[[Any, str], None]] = None) -> list:
    """The workbooks below `folder`, in the order `note-gleaner-cli FOLDER`
    and the window's folder button take them: the folder's own files first,
    then those of its subfolders, then of theirs, level by level; each
    folder's files in case-blind name order and its subfolders likewise.
    Only regular files (links followed) named "*.EXT" for one of
    `extensions` are taken: a str such as "xlsx", ".xlsx" or "xlsx,ods", or a
    list of them, with the wildcards "*" and "?" and letters in any case
    ("*" takes every file); by default DEFAULT_EXTENSIONS. Names starting
    with "~" (lock files), hidden files the user may write and anything
    neither file nor folder are left out; a folder reached again through a
    link is walked once.

    The paths are str, or bytes for a bytes `folder`. Whatever cannot be
    looked into (an unreadable subfolder) is passed to `on_error` as (path,
    reason) and the walk goes on; without `on_error` each is a
    RuntimeWarning. A `folder` that is not one raises NotADirectoryError, or
    FileNotFoundError when it does not exist.
    """
    path = _path(folder, "folder")
    if _is_url(path):
        raise ValueError(f"folder must be a folder of this machine, not the URL '{os.fsdecode(path)}'")
    if not os.path.isdir(path):
        if os.path.exists(path):
            raise NotADirectoryError(errno.ENOTDIR, "not a folder", os.fsdecode(path))
        raise FileNotFoundError(errno.ENOENT, "no such folder", os.fsdecode(path))
    files, errors = _walk(path, _extensions(extensions))
    for where, reason in errors:
        if on_error is None:
            warnings.warn(f"{os.fsdecode(where)}: {reason}", RuntimeWarning, stacklevel=2)
        else:
            on_error(where, reason)
    return files


def _pattern_matches(pattern: Union[str, bytes]) -> list:
    matches = sorted(glob.glob(pattern, recursive=True))
    if not matches:
        raise FileNotFoundError(errno.ENOENT, "no file or folder matches the pattern", os.fsdecode(pattern))
    return matches


def _expand(paths: Any, argument: str, extensions: Union[None, str, Iterable[str]],
            storage_options: Optional[dict]) -> tuple[list, list[tuple[str, str]]]:
    """The workbooks `paths` stand for, each a str path or a _Remote, and the
    (path, reason) of whatever the folder walk could not look into."""
    single = isinstance(paths, (str, bytes, os.PathLike))
    if not single and (isinstance(paths, (Mapping, Set)) or not isinstance(paths, Iterable)):
        raise TypeError(f"{argument} must be a path (str, bytes or os.PathLike) or a list of paths, "
                        f"not {type(paths).__name__}")
    given = [paths] if single else list(paths)
    wanted = None  # the walk's extensions, checked once a folder needs them
    used_url = False
    workbooks: list = []
    failures: list[tuple[str, str]] = []

    def take(path: Union[str, bytes]) -> None:
        nonlocal wanted
        if os.path.isdir(path):
            if wanted is None:
                wanted = _extensions(extensions)
            files, errors = _walk(path, wanted)
            workbooks.extend(os.fsdecode(f) for f in files)
            failures.extend((os.fsdecode(p), reason) for p, reason in errors)
        else:
            # A file named is read whatever its name; one that does not
            # exist is the reader's "io" failure in its place.
            workbooks.append(os.fsdecode(path))

    for k, value in enumerate(given):
        path = _path(value, argument if single else f"{argument}[{k}]")
        if _is_url(path):
            used_url = True
            remote, walked = _expand_url(os.fsdecode(path), extensions, storage_options)
            workbooks.extend(remote)
            failures.extend(walked)
        elif (_GLOB_BYTES if isinstance(path, bytes) else _GLOB).search(path) and not os.path.lexists(path):
            for match in _pattern_matches(path):
                take(match)
        else:
            take(path)
    if storage_options and not used_url:
        raise ValueError("storage_options are for URLs (fsspec), and no path given is one")
    return workbooks, failures


def _expand_url(url: str, extensions: Union[None, str, Iterable[str]],
                storage_options: Optional[dict]) -> tuple[list, list[tuple[str, str]]]:
    fs, path = _fsspec(url, storage_options)
    if "file" in (fs.protocol if isinstance(fs.protocol, (tuple, list)) else (fs.protocol,)):
        # This machine's own files: the same rules as a plain path.
        return _expand(path, "paths", extensions, None)
    if _GLOB.search(path) and not fs.exists(path):
        matches = sorted(fs.glob(path))
        if not matches:
            raise FileNotFoundError(errno.ENOENT, "no file matches the pattern", url)
    else:
        matches = [path]
    out = []
    for m in matches:
        if fs.isdir(m):
            raise IsADirectoryError(errno.EISDIR, "folders are walked only on this machine's file system; "
                                    "a pattern such as 'DIR/*.xlsx' lists a folder behind a URL", url)
        out.append(_Remote(fs, m, url if m == path else fs.unstrip_protocol(m)))
    return out, []


def expand(paths: Paths, extensions: Union[None, str, Iterable[str]] = None, *,
           storage_options: Optional[dict] = None) -> list[str]:
    """The workbooks `read_many` and `read_comments` read for `paths`, in
    their order, as the names their rows carry (see the module's help for
    what a path may be). Whatever a folder walk could not look into is a
    RuntimeWarning here; `read_many` gives it as a ReadError."""
    workbooks, failures = _expand(paths, "paths", extensions, storage_options)
    for where, reason in failures:
        warnings.warn(f"{where}: {reason}", RuntimeWarning, stacklevel=2)
    return [w.name if isinstance(w, _Remote) else w for w in workbooks]


def _jobs(jobs: Optional[int]) -> int:
    if jobs is None:
        return len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)
    if isinstance(jobs, bool) or not isinstance(jobs, int):
        raise TypeError(f"jobs must be an int, not {type(jobs).__name__}")
    if jobs < 1:
        raise ValueError("jobs must be at least 1")
    return jobs


def _read_remote(source: _Remote, frame: bool) -> tuple[list, list]:
    """The rows and failures of a workbook behind a URL, as
    `_reader.read_data` gives them."""
    # Messages name the file as the reader names a local one: by its last
    # component.
    base = source.name.rstrip("/").rsplit("/", 1)[-1]
    try:
        with source.fs.open(source.path, "rb") as f:
            data = f.read()
    except (OSError, ValueError) as e:
        if isinstance(e, FileNotFoundError):
            detail = "the file does not exist"
        else:
            detail = e.strerror if isinstance(e, OSError) and e.strerror else str(e) or type(e).__name__
        message = f"'{base}' could not be read: {detail}"
        if frame:
            return [(source.name, None, None, None, None, "io", message, None, None)], []
        return [], [("io", None, None, message, None)]
    return _reader.read_data(data, os.fsencode(base), source.name, frame)


def _read_all(sources: list, jobs: int, frame: bool) -> list[tuple[str, list, list]]:
    """(name, rows, failures) of each workbook, in order: Comment rows, or
    the frame's rows with the failures among them. Workbooks of this
    machine are read on the reader's own threads, without the interpreter's
    lock; those behind URLs on Python threads, fsspec opening them."""
    names = [s.name if isinstance(s, _Remote) else s for s in sources]
    if not any(isinstance(s, _Remote) for s in sources):
        read = _reader.read_many([os.fsencode(s) for s in sources], names, jobs, frame)
        return [(name, rows, failures) for name, (rows, failures) in zip(names, read)]

    def one(source: Union[str, _Remote]) -> tuple[list, list]:
        if isinstance(source, _Remote):
            return _read_remote(source, frame)
        return _reader.read(os.fsencode(source), source, 1, frame)

    if jobs == 1 or len(sources) <= 1:
        read = [one(s) for s in sources]
    else:
        with ThreadPoolExecutor(max_workers=min(jobs, len(sources))) as pool:
            read = list(pool.map(one, sources))
    return [(name, rows, failures) for name, (rows, failures) in zip(names, read)]


def _made(name: str, comments: list[Comment], failures: list) -> tuple[list[Comment], list[ReadError]]:
    errors = [ReadError(code, name, message, sheet=sheet, part=part, offset=offset, comments=comments)
              for code, part, offset, message, sheet in failures]
    return comments, errors


def _raised(comments: list[Comment], errors: list[ReadError]) -> list[Comment]:
    if errors:
        first = errors[0]
        first.failures = errors
        raise first
    return comments


def _data_of(source: Any) -> Optional[bytes]:
    """The workbook's bytes when `source` is the workbook itself rather than
    its path, else None."""
    if isinstance(source, (bytearray, memoryview)):
        return bytes(source)
    if isinstance(source, bytes):
        return source if _WORKBOOK_START.match(source) else None
    if not isinstance(source, (str, os.PathLike)) and callable(getattr(source, "read", None)):
        data = source.read()
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError(f"path is a file object that gives {type(data).__name__}, not bytes: "
                            "open the workbook in binary mode ('rb')")
        return bytes(data)
    return None


def read(path: Union[PathLike, bytes, bytearray, memoryview, Any], *, name: Optional[str] = None,
         storage_options: Optional[dict] = None) -> list[Comment]:
    """The comments of one workbook, in the order of its sheets and, within
    a sheet, the order the workbook keeps them in.

    `path` is the workbook's path (str, bytes or os.PathLike), taken as it
    is: no pattern is expanded, and a folder raises IsADirectoryError
    (`read_many` and `walk` take folders). A URL ("scheme://...") is read
    through fsspec when it is installed, with `storage_options`. The
    workbook itself may be given instead: bytearray, memoryview, a binary
    file object (io.BytesIO, a file opened with "rb"; read from where it
    stands) or bytes that begin as a workbook's file does (a zip, a compound
    file or "<?xml", after a byte order mark and blanks if any; any other
    bytes are a path, so a plain-text workbook goes in as memoryview(data)).
    Then `name` (default "-") is its `file` in the rows and messages.

    Raises ReadError when the workbook cannot be read, or when one of its
    sheets cannot be; then the error's `comments` hold those of the other
    sheets and its `failures` every sheet that failed. The format is found
    from the content, never from the name. The interpreter's lock is
    released while the file is read, so threads read in parallel.
    """
    data = _data_of(path)
    if data is not None:
        if storage_options:
            raise ValueError("storage_options are for URLs, not for a workbook given as its bytes")
        label = "-" if name is None else name
        if not isinstance(label, str):
            raise TypeError(f"name must be a str, not {type(label).__name__}")
        return _raised(*_made(label, *_reader.read_data(data, os.fsencode(label), label)))
    if name is not None:
        raise TypeError("name is for a workbook given as its bytes or a file object, not for a path")
    if isinstance(path, bytes) and b"\0" in path:
        raise ValueError(f"embedded null byte in the path {os.fsdecode(path)!r}; a workbook's own bytes that do not "
                         "begin as a zip, a compound file or XML are read from memoryview(data) or io.BytesIO(data)")
    one = _path(path, "path")
    if _is_url(one):
        url = os.fsdecode(one)
        fs, inner = _fsspec(url, storage_options)
        return _raised(*_made(url, *_read_remote(_Remote(fs, inner, url), False)))
    if storage_options:
        raise ValueError("storage_options are for URLs (fsspec), not for a path of this machine")
    source = os.fsdecode(one)
    # One workbook: its sheets are read on the processors there are but
    # one, which makes the rows meanwhile (making them is the longer part,
    # and only the thread holding the interpreter's lock can do it).
    comments, errors = _made(source, *_reader.read(os.fsencode(one), source, max(1, _jobs(None) - 1)))
    if errors and errors[0].code == "io" and errors[0].sheet is None and os.path.isdir(one):
        raise IsADirectoryError(errno.EISDIR, "read takes one workbook; read_many, quillet_notes.dask."
                                "read_comments and walk take a folder", source)
    return _raised(comments, errors)


def read_many(paths: Paths, jobs: Optional[int] = None, *, extensions: Union[None, str, Iterable[str]] = None,
              storage_options: Optional[dict] = None) -> list[Union[list[Comment], ReadError]]:
    """Reads every workbook `paths` stand for (see the module's help: one
    path, a list of them, folders walked as the command line walks them,
    patterns, URLs) on `jobs` threads (default: the number of processors
    this process may use) and gives, in the order `expand(paths)` gives the
    workbooks, each one's comments, or the ReadError that `read` would have
    raised for it. Whatever a folder walk could not look into comes first,
    each a ReadError with the code "folder", as the command line reports it
    first. Nothing is raised for a workbook that cannot be read; TypeError,
    and FileNotFoundError for a pattern that matches nothing, are raised
    before anything is read."""
    jobs = _jobs(jobs)
    workbooks, walk_failures = _expand(paths, "paths", extensions, storage_options)
    results: list[Union[list[Comment], ReadError]] = [
        ReadError("folder", where, f"{where}: {reason}") for where, reason in walk_failures]
    for name, comments, failures in _read_all(workbooks, jobs, False):
        try:
            results.append(_raised(*_made(name, comments, failures)))
        except ReadError as e:
            results.append(e)
    return results


def read_frame(paths: Paths, jobs: Optional[int] = None, *, extensions: Union[None, str, Iterable[str]] = None,
               storage_options: Optional[dict] = None):
    """The comments of every workbook `paths` stand for as a pandas
    DataFrame, read at once on `jobs` threads of this process (default: the
    number of processors it may use), without Dask: the same frame as
    `quillet_notes.dask.read_comments(paths).compute()`, with the same
    columns (`quillet_notes.dask.COLUMNS`, every one of dtype object) and a
    RangeIndex.

    `paths` as for `read_many`: one path or a list of them, folders walked
    in the order of `note-gleaner-cli FOLDER` (`extensions` as for `walk`),
    patterns expanded and sorted, URLs read through fsspec with
    `storage_options`.

    The rows are those of `note-gleaner-cli --format jsonl --errors-inline`
    in its order, one per comment:

    file     the workbook's path as given (or the URL)
    sheet    the sheet's name
    cell     the cell, such as "B7"
    author   the author, "" when none
    text     the text as stored, every line break a line feed
    error    None for a comment. A row for each failure has the code the
             command line gives: "not-a-workbook", "password-protected",
             "damaged", "missing-part", "too-large" or "io" for a workbook
             that could not be read (sheet None) or one of its sheets (then
             after the rows of its other sheets); "folder" for what a folder
             walk could not look into, before every workbook's rows, its
             path in `file`
    message  the sentence that says why, naming the file (None for a comment)
    part     the part, stream or zip entry where it happened, or None
    offset   the byte offset within that part (an int), or None

    Needs pandas, imported only when this is called: ImportError without
    it. Raises TypeError for what is not a path and FileNotFoundError for a
    pattern that matches nothing; nothing for a workbook that cannot be
    read, which is its row.
    """
    try:
        from ._frame import rows_frame
    except ImportError as e:
        raise ImportError(f"read_frame needs pandas (Debian: python3-pandas), which cannot be imported ({e}); "
                          "read_many gives the same comments without it") from e
    jobs = _jobs(jobs)
    workbooks, walk_failures = _expand(paths, "paths", extensions, storage_options)
    rows: list = [(where, None, None, None, None, "folder", reason, None, None) for where, reason in walk_failures]
    for _, made, _ in _read_all(workbooks, jobs, True):
        rows.extend(made)
    return rows_frame(rows)
