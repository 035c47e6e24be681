#!/usr/bin/python3
"""Makes the workbooks of the window's scale cases in a folder (default
/tmp/qng-window). They are generated, never committed:

  giant_note.xlsx  one note of 20,000,000 characters among 200 ordinary ones
  many_rows.xlsx   5,000,000 notes of about 20 characters on one sheet
  deep/            200,000 small workbooks of 3 notes each, in a tree of
                   folders 50 levels deep (4,000 workbooks per level)

  bench/make_window_cases.py [FOLDER] [--only giant|many|deep]

Only the standard library is needed; a case already there is left alone.
"""
import argparse
import os
import sys
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
SHEET_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"


def rels(items):
    body = "".join(f'<Relationship Id="{i}" Type="{t}" Target="{target}"/>' for i, t, target in items)
    return f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="{PKG}">{body}</Relationships>'


def column_name(n):
    name = ""
    n += 1
    while n:
        n, r = divmod(n - 1, 26)
        name = chr(65 + r) + name
    return name


def cell(i, rows_per_column=1_000_000):
    return f"{column_name(i // rows_per_column)}{i % rows_per_column + 1}"


def write_workbook(path, write_comments, level=9):
    """One sheet whose notes write_comments(f) writes, f a binary stream."""
    tmp = path + ".part"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED, compresslevel=level) as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8"?>'
                   '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   f'<Override PartName="/xl/workbook.xml" ContentType="{SHEET_TYPE}"/></Types>')
        z.writestr("_rels/.rels", rels([("rId1", REL + "/officeDocument", "xl/workbook.xml")]))
        z.writestr("xl/workbook.xml", f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>'
                   '<sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels", rels([("rId1", REL + "/worksheet", "worksheets/sheet1.xml")]))
        z.writestr("xl/worksheets/sheet1.xml", f'<worksheet xmlns="{MAIN}"><sheetData/></worksheet>')
        z.writestr("xl/worksheets/_rels/sheet1.xml.rels", rels([("rId1", REL + "/comments", "../comments1.xml")]))
        with z.open("xl/comments1.xml", "w", force_zip64=True) as f:
            f.write(f'<comments xmlns="{MAIN}"><authors><author>A</author></authors><commentList>'.encode())
            write_comments(f)
            f.write(b"</commentList></comments>")
    os.replace(tmp, path)


def note(ref, text):
    return f'<comment ref="{ref}" authorId="0"><text><t>{text}</t></text></comment>'.encode()


def giant_note(path):
    def comments(f):
        for i in range(200):
            if i == 3:
                f.write(b'<comment ref="' + cell(i).encode() + b'" authorId="0"><text><t>')
                chunk = b"giant note " * 100_000  # 1,100,000 characters
                for _ in range(18):
                    f.write(chunk)
                f.write(b"x" * (20_000_000 - 18 * len(chunk)))
                f.write(b"</t></text></comment>")
            else:
                f.write(note(cell(i), f"ordinary note {i}"))
    write_workbook(path, comments)


def many_rows(path, n=5_000_000):
    def comments(f):
        batch = []
        for i in range(n):
            batch.append(note(cell(i), f"note number {i:08d}"))
            if len(batch) == 10_000:
                f.write(b"".join(batch))
                batch.clear()
        f.write(b"".join(batch))
    write_workbook(path, comments, level=6)


def deep_tree(folder, total=200_000, depth=50):
    per_level = total // depth
    level = os.path.join(folder, "deep.part")
    os.makedirs(level)
    for d in range(depth):
        level = os.path.join(level, f"{d + 1:02d}")  # short: the window walks no folder path of 260 or more
        os.makedirs(level)
        # The level's workbooks are links to one file (a file takes only so
        # many links), so the tree costs little disk space.
        model = os.path.join(level, "book0000.xlsx")
        write_workbook(model, lambda f: [f.write(note(cell(i), f"small note {i}")) for i in range(3)])
        for k in range(1, per_level):
            os.link(model, os.path.join(level, f"book{k:04d}.xlsx"))
    os.rename(os.path.join(folder, "deep.part"), os.path.join(folder, "deep"))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder", nargs="?", default="/tmp/qng-window")
    parser.add_argument("--only", choices=("giant", "many", "deep"))
    args = parser.parse_args(argv)
    os.makedirs(args.folder, exist_ok=True)
    cases = {"giant": ("giant_note.xlsx", giant_note), "many": ("many_rows.xlsx", many_rows),
             "deep": ("deep", deep_tree)}
    for key, (name, make) in cases.items():
        if args.only and key != args.only:
            continue
        target = os.path.join(args.folder, name)
        if os.path.exists(target):
            print(f"{name}: already there")
            continue
        print(f"making {name}", flush=True)
        make(args.folder if key == "deep" else target)


if __name__ == "__main__":
    main(sys.argv[1:])
