#!/usr/bin/python3
"""Makes the benchmark workbooks of note-gleaner-cli in a folder (default
/tmp/qng-bench). They are generated, never committed:

  big.xlsx     20 worksheets, each with 5,000 value cells and 5,000 comments
               of 20 to 200 characters, some over several lines, some with
               non-ASCII text
  cells.xlsx   one sheet of 1,000,000 numeric cells and 10 comments
  small/       1,000 small workbooks of 20 comments each
  big.ods      big.xlsx saved by LibreOffice (skipped without soffice)
  big.xls      big.xlsx saved by LibreOffice as Excel 97-2003 (same)

Needs python3-xlsxwriter; LibreOffice only for the last two.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

import xlsxwriter

WORDS = ("total check budget quarter revised figure margin source please "
         "confirm before sending invoice supplier Müller café naïve Ærø "
         "Zürich déjà señor Ωmega 東京 合計 確認 ✓ € £").split()


def comment_text(rng):
    """20 to 200 characters; about one in five has line feeds."""
    length = rng.randint(20, 200)
    words = []
    size = 0
    while size < length:
        w = rng.choice(WORDS)
        words.append(w)
        size += len(w) + 1
    text = " ".join(words)[:length]
    if rng.random() < 0.2:
        cut = rng.randint(1, len(text) - 1)
        text = "Reviewer:\n" + text[:cut] + "\n" + text[cut:]
        text = text[:length] if len(text) > length else text
    return text


def make_big(path, rng):
    wb = xlsxwriter.Workbook(path)
    for s in range(20):
        ws = wb.add_worksheet(f"Sheet{s + 1}")
        ws.set_comments_author("Benchmark")
        for r in range(5000):
            ws.write_number(r, 0, r * 1.5 + s)
            ws.write_comment(r, 0, comment_text(rng))
    wb.close()


def make_cells(path, rng):
    # constant_memory: rows are written out as they are finished, so a
    # million cells do not sit in memory; it needs row-by-row order.
    wb = xlsxwriter.Workbook(path, {"constant_memory": True})
    ws = wb.add_worksheet("Data")
    rows, cols = 50000, 20
    noted = set(rng.sample(range(rows), 10))
    for r in range(rows):
        for c in range(cols):
            ws.write_number(r, c, r * cols + c)
        if r in noted:
            ws.write_comment(r, 3, comment_text(rng))
    wb.close()


def make_small(folder, rng):
    os.makedirs(folder, exist_ok=True)
    for i in range(1000):
        wb = xlsxwriter.Workbook(os.path.join(folder, f"book{i:04d}.xlsx"))
        ws = wb.add_worksheet()
        for k in range(20):
            ws.write_number(k, 0, k)
            ws.write_comment(k, 0, comment_text(rng))
        wb.close()


def convert(soffice, source, fmt, out_dir):
    """Saves `source` with LibreOffice in format `fmt` (ods, xls) into out_dir."""
    with tempfile.TemporaryDirectory() as profile:
        subprocess.run([soffice, f"-env:UserInstallation=file://{profile}", "--headless",
                        "--convert-to", fmt, "--outdir", out_dir, source],
                       check=True, stdout=subprocess.DEVNULL)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("folder", nargs="?", default="/tmp/qng-bench")
    p.add_argument("--force", action="store_true", help="make files that already exist again")
    args = p.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    rng = random.Random(20260101)

    def want(name):
        return args.force or not os.path.exists(os.path.join(args.folder, name))

    big = os.path.join(args.folder, "big.xlsx")
    if want("big.xlsx"):
        print("making big.xlsx", flush=True)
        make_big(big, rng)
    if want("cells.xlsx"):
        print("making cells.xlsx", flush=True)
        make_cells(os.path.join(args.folder, "cells.xlsx"), rng)
    if want("small"):
        print("making small/ (1,000 workbooks)", flush=True)
        make_small(os.path.join(args.folder, "small"), rng)

    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    for fmt in ("ods", "xls"):
        if not want(f"big.{fmt}"):
            continue
        if not soffice:
            print(f"skipping big.{fmt}: LibreOffice (soffice) is not installed", file=sys.stderr)
            continue
        print(f"making big.{fmt} with LibreOffice", flush=True)
        convert(soffice, big, fmt, args.folder)


if __name__ == "__main__":
    main()
