#!/usr/bin/python3
"""The peer's side of the benchmark: the same extraction as note-gleaner-cli
(every comment of every sheet) done with openpyxl, printing the count.
A folder stands for its .xlsx files. openpyxl reads comments only in its
normal (not read-only) mode."""
import os
import sys

import openpyxl


def files(paths):
    for p in paths:
        if os.path.isdir(p):
            for root, dirs, names in os.walk(p):
                dirs.sort()
                for n in sorted(names):
                    if n.lower().endswith((".xlsx", ".xlsm")) and not n.startswith("~"):
                        yield os.path.join(root, n)
        else:
            yield p


def main():
    count = 0
    for path in files(sys.argv[1:]):
        wb = openpyxl.load_workbook(path)
        for ws in wb.worksheets:
            for row in ws.iter_rows():
                for cell in row:
                    if cell.comment is not None:
                        count += 1
        wb.close()
    print(count)


if __name__ == "__main__":
    main()
