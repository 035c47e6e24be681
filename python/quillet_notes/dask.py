"""The comments of many workbooks as a Dask DataFrame, read wherever the
caller's Dask scheduler runs its tasks: threads, processes, or the workers of
a `distributed` cluster on many hosts that see the same file system.

    >>> from dask.distributed import Client
    >>> from quillet_notes.dask import read_comments
    >>> client = Client("tcp://scheduler:8786")
    >>> df = read_comments(paths, files_per_partition=200)
    >>> df.to_parquet("notes.parquet")

Nothing is read until the DataFrame is computed. A task reads its files one
after another; a worker lost during the run has its tasks run again
elsewhere by Dask, so the result is still complete.

To bring the whole frame into the calling process, `df.compute()` (with the
cluster's Client as Dask's scheduler) gathers the partitions from the
workers and puts them together there; `client.compute(df).result()` puts
them together on one worker first and then sends the whole frame on, so the
rows read elsewhere travel twice, which costs more.
"""

from __future__ import annotations

import os
from typing import Iterable, Optional

import dask.dataframe as dd
import pandas as pd

from . import _expand, _path, _read_raw

__all__ = ["COLUMNS", "read_comments", "read_partition"]

# One row per comment; a workbook that cannot be read is one row with its
# file, its error code, the sentence that says why and, where known, the
# part and the byte offset within it; a sheet that cannot be read one row
# with its file, its sheet and the same, after the rows of the workbook's
# other sheets (the order of `note-gleaner-cli --format jsonl
# --errors-inline`). Whatever the folder walk could not look into is a row
# with the path, the error "folder" and the reason, before every workbook's
# rows, as the command line writes it first.
COLUMNS = ["file", "sheet", "cell", "author", "text", "error", "message", "part", "offset"]


def _empty() -> pd.DataFrame:
    return pd.DataFrame({name: pd.Series(dtype="object") for name in COLUMNS})


def _frame(rows: list) -> pd.DataFrame:
    if not rows:
        return _empty()
    # Every column an object column, as in the frame's description: an
    # offset column of numbers and None would otherwise become floats.
    return pd.DataFrame(rows, columns=COLUMNS, dtype=object)


def _rows(sources: Iterable, rows: list) -> None:
    for source in sources:
        # Straight from the extension's tuples: no Comment or ReadError is
        # made only to be taken apart again.
        name, comments, failures = _read_raw(source)
        rows.extend((name, sheet, cell, author, text, None, None, None, None)
                    for sheet, cell, author, text in comments)
        rows.extend((name, sheet, None, None, None, code, message, part, offset)
                    for code, part, offset, message, sheet in failures)


def read_partition(paths: Iterable) -> pd.DataFrame:
    """The rows of the workbooks `paths` (each one workbook's path), read one
    after another in this process."""
    rows: list = []
    _rows([os.fsdecode(_path(p, f"paths[{k}]")) for k, p in enumerate(paths)], rows)
    return _frame(rows)


def _partition(part: tuple) -> pd.DataFrame:
    """The body of each task of `read_comments`: the walk's failures that go
    first, then the rows of the workbooks."""
    walk_failures, sources = part
    rows = [(where, None, None, None, None, "folder", reason, None, None) for where, reason in walk_failures]
    _rows(sources, rows)
    return _frame(rows)


def read_comments(paths, files_per_partition: int = 100, *, label: Optional[str] = None,
                  extensions=None, storage_options: Optional[dict] = None) -> dd.DataFrame:
    """A lazy Dask DataFrame of the comments of every workbook `paths` stand
    for, with the columns of COLUMNS, in the order `quillet_notes.expand`
    gives the workbooks: one partition, and so one task, per
    `files_per_partition` workbooks.

    `paths` is one path (str, bytes or os.PathLike: one path, never its
    characters) or a list of them; a folder stands for the workbooks below
    it in the order of `note-gleaner-cli FOLDER` (see `quillet_notes.walk`;
    `extensions` as there), a str with "*", "?" or "[" that names no
    existing file is a pattern whose matches are taken sorted, and a URL is
    read through fsspec with `storage_options`. Folders are walked and
    patterns expanded here, when the frame is made; a pattern that matches
    nothing raises FileNotFoundError and anything that is not a path
    TypeError. The `error` column holds the command line's error code
    ("io", "damaged", ...; "folder" for what the walk could not look into)
    and `message` the sentence that says why."""
    if files_per_partition < 1:
        raise ValueError("files_per_partition must be at least 1")
    sources, walk_failures = _expand(paths, "paths", extensions, storage_options)
    chunks = [sources[i:i + files_per_partition] for i in range(0, len(sources), files_per_partition)]
    if not chunks:
        if not walk_failures:
            return dd.from_pandas(_empty(), npartitions=1)
        chunks = [[]]
    parts = [(walk_failures if k == 0 else [], chunk) for k, chunk in enumerate(chunks)]
    return dd.from_map(_partition, parts, meta=_empty(), label=label or "read-comments", enforce_metadata=False)
