#!/usr/bin/python3
"""Makes big.ods, an ods twin of the benchmark's big.xlsx, without
LibreOffice: the same sheets, value cells and comments written as ODF
content.xml directly (one annotated float cell per comment, blanks kept
with <text:s/> as ODF's white-space rule needs).

    bench/make_big_ods.py [FOLDER] [OUT]   (default /tmp/qng-bench; reads big.xlsx there,
                                            writes FOLDER/big.ods unless OUT is given)

LibreOffice's own save of big.xlsx (what make_workbooks.py makes when
soffice is there) also keeps a value for every cell and its styles, so it is
larger and slower to read than this one; compare a reader against itself on
the same file.
"""
import os
import sys
import zipfile
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_big_xls import read_xlsx  # noqa: E402

HEAD = ('<?xml version="1.0" encoding="UTF-8"?><office:document-content '
        'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
        'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
        'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
        'xmlns:dc="http://purl.org/dc/elements/1.1/" office:version="1.2">'
        '<office:body><office:spreadsheet>')
TAIL = '</office:spreadsheet></office:body></office:document-content>'


def paragraph(line):
    """One line as ODF paragraph content: every blank after the first of a
    run, and one at the start, as <text:s/>."""
    out, i = [], 0
    while i < len(line):
        ch = line[i]
        if ch == ' ':
            j = i
            while j < len(line) and line[j] == ' ':
                j += 1
            n = j - i
            if i > 0:
                out.append(' ')
                n -= 1
            if n:
                out.append('<text:s/>' if n == 1 else '<text:s text:c="%d"/>' % n)
            i = j
        elif ch == '\t':
            out.append('<text:tab/>')
            i += 1
        else:
            j = i
            while j < len(line) and line[j] not in ' \t':
                j += 1
            out.append(escape(line[i:j]))
            i = j
    return '<text:p>' + ''.join(out) + '</text:p>'


def table(name, notes):
    parts = ['<table:table table:name="%s"><table:table-column/>' % escape(name, {'"': '&quot;'})]
    row = 0
    for (r, c), text in sorted(notes):
        if r > row:
            parts.append('<table:table-row table:number-rows-repeated="%d"><table:table-cell/></table:table-row>'
                         % (r - row))
        cells = '<table:table-cell table:number-columns-repeated="%d"/>' % c if c else ''
        value = r * 1.5
        parts.append('<table:table-row>%s<table:table-cell office:value-type="float" office:value="%s">'
                     '<office:annotation><dc:creator>Benchmark</dc:creator>%s</office:annotation>'
                     '<text:p>%s</text:p></table:table-cell></table:table-row>'
                     % (cells, value, ''.join(paragraph(l) for l in text.split('\n')), value))
        row = r + 1
    parts.append('</table:table>')
    return ''.join(parts)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else '/tmp/qng-bench'
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(folder, 'big.ods')
    sheets = read_xlsx(os.path.join(folder, 'big.xlsx'))
    content = HEAD + ''.join(table(n, notes) for n, notes in sheets) + TAIL
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo('mimetype'), 'application/vnd.oasis.opendocument.spreadsheet',
                   compress_type=zipfile.ZIP_STORED)
        z.writestr('content.xml', content)
        z.writestr('META-INF/manifest.xml',
                   '<?xml version="1.0" encoding="UTF-8"?><manifest:manifest '
                   'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">'
                   '<manifest:file-entry manifest:full-path="/" '
                   'manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>'
                   '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
                   '</manifest:manifest>')
    print('%s: %d comments on %d sheets' % (out, sum(len(n) for _, n in sheets), len(sheets)))


if __name__ == '__main__':
    main()
