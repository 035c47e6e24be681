#!/usr/bin/env python3
"""Fills seed folders for the fuzz targets from the corpus.

    fuzz/make_seeds.py ../shared/corpus/files OUTDIR

OUTDIR/zip: the zip workbooks as they are; OUTDIR/xml2003: the XML 2003
files; OUTDIR/parts: each comments, workbook, threaded, persons and
content.xml part, prefixed with the byte that fuzz_parts.cpp uses to pick
its reader.
"""
import os
import sys
import zipfile

src, out = sys.argv[1], sys.argv[2]
for d in ('zip', 'xml2003', 'parts'):
    os.makedirs(os.path.join(out, d), exist_ok=True)

def kind(name):
    n = name.lower().replace('\\', '/')
    base = n.rsplit('/', 1)[-1]
    if base.startswith('comment') and n.endswith('.xml'):
        return 0
    if base.startswith('workbook') and n.endswith('.xml'):
        return 1
    if base.startswith('threadedcomment'):
        return 2
    if base.startswith('person'):
        return 3
    if base.startswith('comment') and n.endswith('.bin'):
        return 4
    if base.startswith('workbook') and n.endswith('.bin'):
        return 5
    if n == 'content.xml':
        return 6
    return None

for f in sorted(os.listdir(src)):
    path = os.path.join(src, f)
    with open(path, 'rb') as fh:
        head = fh.read(4096)
    if head.startswith(b'PK'):
        with open(os.path.join(out, 'zip', f), 'wb') as o:
            o.write(open(path, 'rb').read())
        try:
            z = zipfile.ZipFile(path)
        except Exception:
            continue
        for info in z.infolist():
            k = kind(info.filename)
            if k is None or info.file_size > 1 << 20:
                continue
            try:
                data = z.read(info)
            except Exception:
                continue
            name = '%s__%s' % (f, info.filename.replace('/', '_').replace('\\', '_'))
            with open(os.path.join(out, 'parts', name), 'wb') as o:
                o.write(bytes([k]) + data)
    elif b'urn:schemas-microsoft-com:office:spreadsheet' in head:
        with open(os.path.join(out, 'xml2003', f), 'wb') as o:
            o.write(open(path, 'rb').read())
