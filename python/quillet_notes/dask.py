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

from . import _expand, _path, _read_all
from ._frame import COLUMNS, empty_frame, rows_frame

__all__ = ["COLUMNS", "read_comments", "read_partition"]


def _rows(sources: list, rows: list) -> None:
    # Straight from the extension's rows, one after another on this task's
    # thread: no Comment or ReadError is made only to be taken apart again.
    for _, made, _ in _read_all(sources, 1, True):
        rows.extend(made)


def read_partition(paths: Iterable) -> pd.DataFrame:
    """The rows of the workbooks `paths` (each one workbook's path), read one
    after another in this process."""
    rows: list = []
    _rows([os.fsdecode(_path(p, f"paths[{k}]")) for k, p in enumerate(paths)], rows)
    return rows_frame(rows)


def _partition(part: tuple) -> pd.DataFrame:
    """The body of each task of `read_comments`: the walk's failures that go
    first, then the rows of the workbooks."""
    walk_failures, sources = part
    rows = [(where, None, None, None, None, "folder", reason, None, None) for where, reason in walk_failures]
    _rows(sources, rows)
    return rows_frame(rows)


def _chunks(sources: list, files_per_partition: Optional[int], npartitions: Optional[int]) -> list[list]:
    """`sources` cut into the partitions' shares, in order."""
    if files_per_partition is not None and npartitions is not None:
        raise ValueError("give files_per_partition or npartitions, not both")
    for name, value in (("files_per_partition", files_per_partition), ("npartitions", npartitions)):
        if value is not None and (isinstance(value, bool) or not isinstance(value, int)):
            raise TypeError(f"{name} must be an int, not {type(value).__name__}")
        if value is not None and value < 1:
            raise ValueError(f"{name} must be at least 1")
    if npartitions is None:
        step = files_per_partition or 100
        return [sources[i:i + step] for i in range(0, len(sources), step)]
    # As even as can be: the first len % n shares one workbook more. Never
    # more partitions than workbooks, so none is empty.
    n = min(npartitions, len(sources))
    if n == 0:
        return []
    size, more = divmod(len(sources), n)
    bounds = [k * size + min(k, more) for k in range(n + 1)]
    return [sources[bounds[k]:bounds[k + 1]] for k in range(n)]


def read_comments(paths, files_per_partition: Optional[int] = None, *, npartitions: Optional[int] = None,
                  label: Optional[str] = None, extensions=None,
                  storage_options: Optional[dict] = None) -> dd.DataFrame:
    """A lazy Dask DataFrame of the comments of every workbook `paths` stand
    for, with the columns of COLUMNS, in the order `quillet_notes.expand`
    gives the workbooks: one partition, and so one task, per
    `files_per_partition` workbooks (default 100), or the workbooks shared
    as evenly as can be among `npartitions` partitions (fewer when there are
    fewer workbooks); giving both is a ValueError. Each partition has a
    RangeIndex of its own, as `dask.dataframe.read_csv` gives.

    `paths` is one path (str, bytes or os.PathLike: one path, never its
    characters) or a list of them; a folder stands for the workbooks below
    it in the order of `note-gleaner-cli FOLDER` (see `quillet_notes.walk`;
    `extensions` as there), a str with "*", "?" or "[" that names no
    existing file is a pattern whose matches are taken sorted, and a URL is
    read through fsspec with `storage_options`. Folders are walked and
    patterns expanded here, when the frame is made; a pattern that matches
    nothing raises FileNotFoundError and anything that is not a path
    TypeError.

    The rows, and what the `error`, `message`, `part` and `offset` columns
    hold, are those of `quillet_notes.read_frame`, which gives the same
    frame at once, without Dask: one row per comment (its error None), and
    one per failure with the command line's error code ("io", "damaged",
    ...; "folder" for what the walk could not look into), the sentence that
    says why, and the part and byte offset where known."""
    sources, walk_failures = _expand(paths, "paths", extensions, storage_options)
    chunks = _chunks(sources, files_per_partition, npartitions)
    if not chunks:
        if not walk_failures:
            return dd.from_pandas(empty_frame(), npartitions=1)
        chunks = [[]]
    parts = [(walk_failures if k == 0 else [], chunk) for k, chunk in enumerate(chunks)]
    return dd.from_map(_partition, parts, meta=empty_frame(), label=label or "read-comments",
                       enforce_metadata=False)
