"""The cell comments (notes) of spreadsheet workbooks, read by the reader of
Quillet Note Gleaner Kit: xlsx, xlsm, xltx, xltm, xlam, xlsb, xls, ods and
XML 2003 spreadsheets, without any spreadsheet application.

    >>> import quillet_notes
    >>> for c in quillet_notes.read("Budget.xlsx"):
    ...     print(c.sheet, c.cell, c.text)

`read` gives one workbook's comments, `read_many` those of many workbooks on
the threads of one machine, and `quillet_notes.dask.read_comments` a Dask
DataFrame for a cluster. The rows are those `note-gleaner-cli --format jsonl`
writes: the same comments in the same order, the texts exactly as stored.

Importing the module sets TZ to ":/etc/localtime" when TZ is not set (the
same zone, looked up once instead of for every workbook).
"""

from __future__ import annotations

import os
from concurrent.futures import ThreadPoolExecutor
from typing import Iterable, NamedTuple, Optional, Union

from . import _reader

__all__ = ["Comment", "ReadError", "read", "read_many"]

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


class Comment(NamedTuple):
    """One cell comment: the workbook's path as given, the sheet's name, the
    cell ("B7", no "$"), the author ("" when none) and the text as stored
    (every line break a line feed)."""

    file: str
    sheet: str
    cell: str
    author: str
    text: str


class ReadError(Exception):
    """A workbook, or one of its sheets, could not be read.

    code    the stable error code, as the command line's jsonl records give
            it: "not-a-workbook", "password-protected", "damaged",
            "missing-part", "too-large" or "io"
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


def _read_raw(path: PathLike) -> tuple[str, list, list]:
    """The path as a string, and the extension's rows and failures as they
    come: what both `read` and the Dask tasks build on."""
    name = os.fsdecode(path)
    encoded = os.fsencode(path)
    if b"\0" in encoded:
        # The system would read the name only up to it: another file.
        raise ValueError(f"embedded null byte in the path {name!r}")
    rows, failures = _reader.read(encoded)
    return name, rows, failures


def _read(path: PathLike) -> tuple[list[Comment], list[ReadError]]:
    name, rows, failures = _read_raw(path)
    comments = [Comment(name, *row) for row in rows]
    errors = [ReadError(code, name, message, sheet=sheet, part=part, offset=offset, comments=comments)
              for code, part, offset, message, sheet in failures]
    return comments, errors


def read(path: PathLike) -> list[Comment]:
    """The comments of the workbook at `path`, in the order of its sheets and,
    within a sheet, the order the workbook keeps them in.

    Raises ReadError when the file cannot be read, or when one of its sheets
    cannot be; then the error's `comments` hold those of the other sheets
    and its `failures` every sheet that failed. The format is found from the
    content, never from the name. The interpreter's lock is released while
    the file is read, so threads read in parallel.
    """
    comments, errors = _read(path)
    if errors:
        first = errors[0]
        first.failures = errors
        raise first
    return comments


def read_many(paths: Iterable[PathLike], jobs: Optional[int] = None) -> list[Union[list[Comment], ReadError]]:
    """Reads every workbook of `paths` on `jobs` threads (default: the number
    of processors this process may use) and gives, in the order of `paths`,
    each one's comments, or the ReadError that `read` would have raised for
    it. Nothing is raised for a workbook that cannot be read."""
    paths = list(paths)
    if jobs is None:
        jobs = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)
    if jobs < 1:
        raise ValueError("jobs must be at least 1")

    def one(path: PathLike) -> Union[list[Comment], ReadError]:
        try:
            return read(path)
        except ReadError as e:
            return e

    if jobs == 1 or len(paths) <= 1:
        return [one(p) for p in paths]
    with ThreadPoolExecutor(max_workers=min(jobs, len(paths))) as pool:
        return list(pool.map(one, paths))
