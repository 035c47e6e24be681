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

from . import _read_raw

__all__ = ["COLUMNS", "read_comments", "read_partition"]

# One row per comment; a workbook that cannot be read is one row with its
# file and its error code, and a sheet that cannot be read one row with its
# file, its sheet and the code, after the rows of the workbook's other sheets
# (the order of `note-gleaner-cli --format jsonl --errors-inline`).
COLUMNS = ["file", "sheet", "cell", "author", "text", "error"]


def _empty() -> pd.DataFrame:
    return pd.DataFrame({name: pd.Series(dtype="object") for name in COLUMNS})


def read_partition(paths: Iterable) -> pd.DataFrame:
    """The rows of the workbooks `paths`, read one after another in this
    process: the body of each task of `read_comments`."""
    rows = []
    for path in paths:
        # Straight from the extension's tuples: no Comment or ReadError is
        # made only to be taken apart again.
        name, comments, failures = _read_raw(path)
        rows.extend((name, sheet, cell, author, text, None) for sheet, cell, author, text in comments)
        rows.extend((name, sheet, None, None, None, code) for code, _, _, _, sheet in failures)
    if not rows:
        return _empty()
    return pd.DataFrame.from_records(rows, columns=COLUMNS)


def read_comments(paths: Iterable, files_per_partition: int = 100, *, label: Optional[str] = None) -> dd.DataFrame:
    """A lazy Dask DataFrame of the comments of every workbook of `paths`
    (str, bytes or path objects), with the columns of COLUMNS, in the order
    of `paths`: one partition, and so one task, per `files_per_partition`
    workbooks."""
    if files_per_partition < 1:
        raise ValueError("files_per_partition must be at least 1")
    names = [os.fspath(p) for p in paths]
    chunks = [names[i:i + files_per_partition] for i in range(0, len(names), files_per_partition)]
    if not chunks:
        return dd.from_pandas(_empty(), npartitions=1)
    return dd.from_map(read_partition, chunks, meta=_empty(), label=label or "read-comments",
                       enforce_metadata=False)
