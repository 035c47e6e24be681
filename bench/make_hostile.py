#!/usr/bin/python3
"""Makes the crafted workbooks that would cost far more to read than their
size if the reader read the same data again and again, copied it per
comment, or expanded it without bound. One file per case, named by case:

    bench/make_hostile.py [FOLDER] [--only NAME ...]   (default /tmp/qng-hostile)

| file | what it holds |
|---|---|
| sheets_one_part.xlsx | 2,000 <sheet> entries naming one sheet part, whose comments part holds 20,000 notes |
| rels_one_target.xlsx | one sheet with 2,000 comments relationships to one comments part of 20,000 notes |
| bzip2_one_part.xlsx | one 500 MB comments part (bzip2) named by the comments relationships of 50 sheets |
| author_1mb.xlsx | one author name of 1 MB used by 20,000 comments |
| author_1mb.xlsb | the same in xlsb |
| ods_spaces.ods | one note of 100,000 <text:s text:c="65536"/> (6.5 GB of blanks) |
| xls_one_substream.xls | 6,000 BOUNDSHEET records at one substream of 6,000 notes |
| threads_placeholders.xlsx | 240,000 threads and 240,000 placeholders whose thread ids are unknown |
| comment_900mib.xlsx | one comment of 900 MiB |

Each file is a few kilobytes to a few megabytes; a reader that is bounded
reads each in well under 2 s and 256 MiB (comment_900mib.xlsx aside, whose
one text is 900 MiB), or refuses it at once.
"""
import os
import struct
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_big_xls  # noqa: E402  (BIFF records and the compound-file writer)

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
TC_REL = "http://schemas.microsoft.com/office/2017/10/relationships/threadedComment"
TC_NS = "http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments"


def rels(items):
    body = "".join(f'<Relationship Id="{i}" Type="{t}" Target="{target}"/>' for i, t, target in items)
    return f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="{PKG}">{body}</Relationships>'


def content_types(main="/xl/workbook.xml",
                  main_type="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"):
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            f'<Override PartName="{main}" ContentType="{main_type}"/></Types>')


def workbook_xml(sheets):
    body = "".join(f'<sheet name="{n}" sheetId="{i + 1}" r:id="{r}"/>' for i, (n, r) in enumerate(sheets))
    return f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>{body}</sheets></workbook>'


SHEET = f'<worksheet xmlns="{MAIN}"><sheetData/></worksheet>'


def comments_xml(n, author="A", text="note"):
    notes = "".join(f'<comment ref="A{i + 1}" authorId="0"><text><t>{text}</t></text></comment>' for i in range(n))
    return f'<comments xmlns="{MAIN}"><authors><author>{author}</author></authors><commentList>{notes}</commentList></comments>'


def write_zip(path, entries, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(path, "w", method, compresslevel=9) as z:
        for name, data in entries:
            if callable(data):
                with z.open(name, "w", force_zip64=True) as f:
                    data(f)
            else:
                z.writestr(name, data)


def package(path, sheets, wb_rels, parts, method=zipfile.ZIP_DEFLATED):
    write_zip(path, [("[Content_Types].xml", content_types()),
                     ("_rels/.rels", rels([("rId1", REL + "/officeDocument", "xl/workbook.xml")])),
                     ("xl/workbook.xml", workbook_xml(sheets)),
                     ("xl/_rels/workbook.xml.rels", rels(wb_rels))] + parts, method)


def sheets_one_part(path):
    package(path, [(f"S{i}", "rId1") for i in range(2000)], [("rId1", REL + "/worksheet", "worksheets/sheet1.xml")],
            [("xl/worksheets/sheet1.xml", SHEET),
             ("xl/worksheets/_rels/sheet1.xml.rels", rels([("rId1", REL + "/comments", "../comments1.xml")])),
             ("xl/comments1.xml", comments_xml(20000))])


def rels_one_target(path):
    package(path, [("S", "rId1")], [("rId1", REL + "/worksheet", "worksheets/sheet1.xml")],
            [("xl/worksheets/sheet1.xml", SHEET),
             ("xl/worksheets/_rels/sheet1.xml.rels",
              rels([(f"rId{i}", REL + "/comments", "../comments1.xml") for i in range(2000)])),
             ("xl/comments1.xml", comments_xml(20000))])


def bzip2_one_part(path):
    n = 50
    head = comments_xml(1)[:-len("</comments>")].encode()

    def big(f):
        f.write(head)
        chunk = b" " * (1 << 20)
        for _ in range(500):
            f.write(chunk)
        f.write(b"</comments>")

    parts = []
    for i in range(n):
        parts.append((f"xl/worksheets/sheet{i + 1}.xml", SHEET))
        parts.append((f"xl/worksheets/_rels/sheet{i + 1}.xml.rels",
                      rels([("rId1", REL + "/comments", "../comments1.xml")])))
    parts.append(("xl/comments1.xml", big))
    package(path, [(f"S{i}", f"rId{i + 1}") for i in range(n)],
            [(f"rId{i + 1}", REL + "/worksheet", f"worksheets/sheet{i + 1}.xml") for i in range(n)], parts,
            zipfile.ZIP_BZIP2)


def author_1mb_xlsx(path):
    package(path, [("S", "rId1")], [("rId1", REL + "/worksheet", "worksheets/sheet1.xml")],
            [("xl/worksheets/sheet1.xml", SHEET),
             ("xl/worksheets/_rels/sheet1.xml.rels", rels([("rId1", REL + "/comments", "../comments1.xml")])),
             ("xl/comments1.xml", comments_xml(20000, author="a" * (1 << 20)))])


def xlsb_record(rtype, body):
    out = bytearray()
    if rtype < 0x80:
        out.append(rtype)
    else:
        out += bytes([(rtype & 0x7F) | 0x80, rtype >> 7])
    size = len(body)
    while True:
        b = size & 0x7F
        size >>= 7
        out.append(b | (0x80 if size else 0))
        if not size:
            break
    return bytes(out) + body


def wide(s):
    return struct.pack("<I", len(s)) + s.encode("utf-16-le")


def author_1mb_xlsb(path):
    wb = xlsb_record(0x83, b"") + xlsb_record(0x8F, b"") + \
        xlsb_record(0x9C, struct.pack("<II", 0, 1) + wide("rId1") + wide("S")) + \
        xlsb_record(0x90, b"") + xlsb_record(0x84, b"")
    recs = [xlsb_record(0x0274, b""), xlsb_record(0x0276, b""), xlsb_record(0x0278, wide("a" * (1 << 20))),
            xlsb_record(0x0277, b""), xlsb_record(0x0279, b"")]
    text = xlsb_record(0x027D, b"\x00" + wide("note"))
    for i in range(20000):
        recs.append(xlsb_record(0x027B, struct.pack("<iIIII", 0, i, i, 0, 0) + bytes(16)))
        recs.append(text)
        recs.append(xlsb_record(0x027C, b""))
    recs += [xlsb_record(0x027A, b""), xlsb_record(0x0275, b"")]
    bin_ct = "application/vnd.ms-excel.sheet.binary.macroEnabled.main"
    write_zip(path, [("[Content_Types].xml", content_types("/xl/workbook.bin", bin_ct)),
                     ("_rels/.rels", rels([("rId1", REL + "/officeDocument", "xl/workbook.bin")])),
                     ("xl/workbook.bin", wb),
                     ("xl/_rels/workbook.bin.rels", rels([("rId1", REL + "/worksheet", "worksheets/sheet1.bin")])),
                     ("xl/worksheets/sheet1.bin", b""),
                     ("xl/worksheets/_rels/sheet1.bin.rels", rels([("rId1", REL + "/comments", "../comments1.bin")])),
                     ("xl/comments1.bin", b"".join(recs))])


def ods_spaces(path):
    spaces = '<text:s text:c="65536"/>' * 100000
    content = ('<?xml version="1.0" encoding="UTF-8"?>'
               '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
               'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
               'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
               'xmlns:dc="http://purl.org/dc/elements/1.1/" office:version="1.2">'
               '<office:body><office:spreadsheet><table:table table:name="S"><table:table-row>'
               '<table:table-cell><office:annotation><dc:creator>A</dc:creator>'
               f'<text:p>x{spaces}y</text:p></office:annotation></table:table-cell>'
               '</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.spreadsheet")
        z.writestr("content.xml", content)


def xls_one_substream(path):
    rec, bof = make_big_xls.rec, make_big_xls.bof
    sub = [bof(0x0010)]
    for i in range(6000):
        sub.append(make_big_xls.note(i, 0, i + 1, b"A"))
    sub.append(rec(0x000A, b""))
    sub = b"".join(sub)

    def globals_(off):
        g = [bof(0x0005), rec(0x0042, struct.pack("<H", 1200))]
        for i in range(6000):
            name = f"S{i}".encode("latin-1")
            g.append(rec(0x0085, struct.pack("<IBBBB", off, 0, 0, len(name), 0) + name))
        g.append(rec(0x000A, b""))
        return b"".join(g)

    at = len(globals_(0))
    with open(path, "wb") as f:
        f.write(make_big_xls.compound_file(globals_(at) + sub))


def threads_placeholders(path):
    n = 240000

    def legacy(f):
        f.write(f'<comments xmlns="{MAIN}"><authors><author>tc={{none}}</author></authors><commentList>'.encode())
        for i in range(n):
            f.write(f'<comment ref="A{i + 1}" authorId="0"><text><t>p</t></text></comment>'.encode())
        f.write(b"</commentList></comments>")

    def threads(f):
        f.write(f'<ThreadedComments xmlns="{TC_NS}">'.encode())
        for i in range(n):
            f.write(f'<threadedComment ref="B{i + 1}" id="{{T{i}}}"><text>t</text></threadedComment>'.encode())
        f.write(b"</ThreadedComments>")

    package(path, [("S", "rId1")], [("rId1", REL + "/worksheet", "worksheets/sheet1.xml")],
            [("xl/worksheets/sheet1.xml", SHEET),
             ("xl/worksheets/_rels/sheet1.xml.rels",
              rels([("rId1", REL + "/comments", "../comments1.xml"),
                    ("rId2", TC_REL, "../threadedComments/threadedComment1.xml")])),
             ("xl/comments1.xml", legacy),
             ("xl/threadedComments/threadedComment1.xml", threads)])


def comment_900mib(path):
    def big(f):
        f.write(f'<comments xmlns="{MAIN}"><authors><author>A</author></authors><commentList>'
                '<comment ref="A1" authorId="0"><text><t>'.encode())
        line = (b"x" * 1023) + b"\n"
        chunk = line * 1024
        for _ in range(900):
            f.write(chunk)
        f.write(b"</t></text></comment></commentList></comments>")

    package(path, [("S", "rId1")], [("rId1", REL + "/worksheet", "worksheets/sheet1.xml")],
            [("xl/worksheets/sheet1.xml", SHEET),
             ("xl/worksheets/_rels/sheet1.xml.rels", rels([("rId1", REL + "/comments", "../comments1.xml")])),
             ("xl/comments1.xml", big)])


CASES = {
    "sheets_one_part.xlsx": sheets_one_part,
    "rels_one_target.xlsx": rels_one_target,
    "bzip2_one_part.xlsx": bzip2_one_part,
    "author_1mb.xlsx": author_1mb_xlsx,
    "author_1mb.xlsb": author_1mb_xlsb,
    "ods_spaces.ods": ods_spaces,
    "xls_one_substream.xls": xls_one_substream,
    "threads_placeholders.xlsx": threads_placeholders,
    "comment_900mib.xlsx": comment_900mib,
}


def main(argv):
    folder = "/tmp/qng-hostile"
    only = []
    args = list(argv)
    while args:
        a = args.pop(0)
        if a == "--only":
            only.append(args.pop(0))
        else:
            folder = a
    os.makedirs(folder, exist_ok=True)
    for name, make in CASES.items():
        if only and name not in only:
            continue
        path = os.path.join(folder, name)
        make(path)
        print(f"{name}: {os.path.getsize(path):,} bytes")


if __name__ == "__main__":
    main(sys.argv[1:])
