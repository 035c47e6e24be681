"""The frame of comments as pandas holds it, for `read_frame` and the Dask
frame alike (pandas imported here, never by the package itself)."""

from __future__ import annotations

import pandas as pd

# One row per comment; a workbook that cannot be read is one row with its
# file, its error code, the sentence that says why and, where known, the
# part and the byte offset within it; a sheet that cannot be read one row
# with its file, its sheet and the same, after the rows of the workbook's
# other sheets (the order of `note-gleaner-cli --format jsonl
# --errors-inline`). Whatever the folder walk could not look into is a row
# with the path, the error "folder" and the reason, before every workbook's
# rows, as the command line writes it first.
COLUMNS = ["file", "sheet", "cell", "author", "text", "error", "message", "part", "offset"]


def empty_frame() -> pd.DataFrame:
    """No rows, with the columns and index every frame of rows has: each
    column of dtype object, a RangeIndex (int64), so that the description
    of a Dask frame matches its partitions."""
    return pd.DataFrame({name: pd.Series(dtype="object") for name in COLUMNS}, index=pd.RangeIndex(0))


def rows_frame(rows: list) -> pd.DataFrame:
    """`rows` (tuples in the order of COLUMNS) as a frame."""
    if not rows:
        return empty_frame()
    # Every column an object column, as in the frame's description: an
    # offset column of numbers and None would otherwise become floats.
    return pd.DataFrame(rows, columns=COLUMNS, dtype=object)
