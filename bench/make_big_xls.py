#!/usr/bin/python3
"""Makes big.xls, the xls twin of the benchmark's big.xlsx, without
LibreOffice: the same sheets, value cells and comments written as BIFF8
records (NUMBER cells, OBJ + TXO + CONTINUE text boxes, NOTE records) in a
version-4 compound file (4096-byte sectors, so no DIFAT is needed).

    bench/make_big_xls.py [FOLDER]     (default /tmp/qng-bench; reads big.xlsx there)

big.xlsx must be one that bench/make_workbooks.py made: xlsxwriter names
the comments part of the n-th sheet xl/comments<n>.xml.
"""
import os
import re
import struct
import sys
import zipfile
import xml.etree.ElementTree as ET

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"


def rec(rtype, body):
    return struct.pack("<HH", rtype, len(body)) + body


def cell(ref):
    m = re.match(r"([A-Z]+)(\d+)", ref)
    col = 0
    for ch in m.group(1):
        col = col * 26 + ord(ch) - 64
    return int(m.group(2)) - 1, col - 1


def read_xlsx(path):
    z = zipfile.ZipFile(path)
    wb = ET.fromstring(z.read("xl/workbook.xml"))
    names = [s.get("name") for s in wb.iter(MAIN + "sheet")]
    sheets = []
    for i, name in enumerate(names):
        notes = []
        part = f"xl/comments{i + 1}.xml"
        if part in z.namelist():
            root = ET.fromstring(z.read(part))
            for c in root.iter(MAIN + "comment"):
                text = "".join(t.text or "" for t in c.find(MAIN + "text").iter(MAIN + "t"))
                notes.append((cell(c.get("ref")), text))
        sheets.append((name, notes))
    return sheets


def text_box(obj_id, text):
    ftcmo = struct.pack("<HHHHH", 0x15, 0x12, 0x19, obj_id, 0x4011) + bytes(12)
    ftnts = struct.pack("<HH", 0x0D, 22) + bytes(22)
    obj = rec(0x005D, ftcmo + ftnts + struct.pack("<HH", 0, 0))
    units = text.encode("utf-16-le")
    cch = len(units) // 2
    txo = rec(0x01B6, struct.pack("<HH6sHHHH", 0x0212, 0, bytes(6), cch, 16, 0, 0))
    if all(ord(ch) < 256 for ch in text):
        chars = b"\x00" + text.encode("latin-1")
    else:
        chars = b"\x01" + units
    runs = struct.pack("<HHIHHI", 0, 0, 0, cch, 0, 0)
    return obj + txo + rec(0x003C, chars) + rec(0x003C, runs)


def note(row, col, obj_id, author=b"Benchmark"):
    return rec(0x001C, struct.pack("<HHHHHB", row, col, 0, obj_id, len(author), 0) + author + b"\x00")


def bof(dt):
    return rec(0x0809, struct.pack("<HHHHII", 0x0600, dt, 0x0DBB, 0x07CC, 0, 0x0206))


def sheet_stream(notes):
    out = [bof(0x0010), rec(0x0200, struct.pack("<IIHHH", 0, len(notes), 0, 1, 0))]
    for (row, col), _ in notes:
        out.append(rec(0x0203, struct.pack("<HHHd", row, col, 15, row * 1.5)))
    for i, (_, text) in enumerate(notes):
        out.append(text_box(i + 1, text))
    for i, ((row, col), _) in enumerate(notes):
        out.append(note(row, col, i + 1))
    out.append(rec(0x023E, struct.pack("<HHHHH", 0x06B6, 0, 0, 0x40, 0) + bytes(8)))
    out.append(rec(0x000A, b""))
    return b"".join(out)


def workbook_stream(sheets):
    subs = [sheet_stream(notes) for _, notes in sheets]

    def globals_(offsets):
        g = [bof(0x0005), rec(0x00E1, struct.pack("<H", 0x04B0)), rec(0x0042, struct.pack("<H", 1200))]
        for (name, _), off in zip(sheets, offsets):
            enc = name.encode("latin-1")
            g.append(rec(0x0085, struct.pack("<IBBBB", off, 0, 0, len(enc), 0) + enc))
        g.append(rec(0x000A, b""))
        return b"".join(g)

    at = len(globals_([0] * len(sheets)))
    offsets = []
    for s in subs:
        offsets.append(at)
        at += len(s)
    return globals_(offsets) + b"".join(subs)


def compound_file(stream):
    """One root stream named Workbook in a version-4 compound file."""
    SECT = 4096
    ENDOFCHAIN, FREESECT, FATSECT, NOSTREAM = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFF
    n_data = (len(stream) + SECT - 1) // SECT
    n_fat = 1
    while (n_data + 1 + n_fat + 1023) // 1024 > n_fat:
        n_fat += 1
    assert n_fat <= 109
    dir_sector = n_data
    fat_first = n_data + 1
    fat = [i + 1 for i in range(n_data)]
    fat[-1] = ENDOFCHAIN
    fat.append(ENDOFCHAIN)  # the directory
    fat += [FATSECT] * n_fat
    fat += [FREESECT] * (n_fat * 1024 - len(fat))
    difat = [fat_first + i for i in range(n_fat)] + [FREESECT] * (109 - n_fat)
    header = (b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + bytes(16) +
              struct.pack("<HHHHH6sIIIIIIIII", 0x3E, 4, 0xFFFE, 12, 6, bytes(6), 1, n_fat, dir_sector, 0,
                          4096, ENDOFCHAIN, 0, ENDOFCHAIN, 0) +
              struct.pack("<109I", *difat))
    header += bytes(SECT - len(header))

    def entry(name, kind, child, start, size):
        n = name.encode("utf-16-le") + b"\x00\x00"
        return (n + bytes(64 - len(n)) + struct.pack("<HBBIII", len(n), kind, 1, NOSTREAM, NOSTREAM, child) +
                bytes(16) + struct.pack("<IQQIQ", 0, 0, 0, start, size))

    directory = entry("Root Entry", 5, 1, ENDOFCHAIN, 0) + entry("Workbook", 2, NOSTREAM, 0, len(stream))
    empty = bytes(64) + struct.pack("<HBBIII", 0, 0, 0, NOSTREAM, NOSTREAM, NOSTREAM) + bytes(16) + bytes(32)
    directory += empty * (SECT // 128 - 2)
    data = stream + bytes(n_data * SECT - len(stream))
    return header + data + directory + struct.pack(f"<{len(fat)}I", *fat)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "/tmp/qng-bench"
    sheets = read_xlsx(os.path.join(folder, "big.xlsx"))
    out = os.path.join(folder, "big.xls")
    with open(out, "wb") as f:
        f.write(compound_file(workbook_stream(sheets)))
    print(f"{out}: {sum(len(n) for _, n in sheets)} comments on {len(sheets)} sheets")


if __name__ == "__main__":
    main()
