#!/usr/bin/env python3
"""Fills a seed folder per fuzz target from folders of workbooks.

    fuzz/make_seeds.py OUTDIR [FOLDER...]

OUTDIR/<target> for each fuzz target (fuzz_zip, fuzz_parts, fuzz_xml2003,
fuzz_cfb, fuzz_biff, fuzz_crypto, fuzz_open):
  fuzz_zip      the zip workbooks as they are
  fuzz_parts    each comments, workbook, threaded, persons and content.xml
                part, prefixed with the byte that read_part.h uses to pick
                its reader
  fuzz_xml2003  the XML 2003 files
  fuzz_cfb      the compound files as they are
  fuzz_biff     each Workbook (0 in front) or Book (1 in front) stream
  fuzz_crypto   each EncryptionInfo stream with its package (0, the info's
                length, the info, the package) and each xls FILEPASS record
                body (1 in front); see entry_points.h
  fuzz_open     every workbook of any format as it is
and in each, the inputs kept in fuzz/regressions/<target>, and one small
xls written with bench/make_big_xls.py's writer. Seeds larger
than 256 KiB are left out: they slow each run down more than they add.
"""
import io
import os
import re
import struct
import sys
import zipfile

TARGETS = ('fuzz_zip', 'fuzz_parts', 'fuzz_xml2003', 'fuzz_cfb', 'fuzz_biff', 'fuzz_crypto', 'fuzz_open')
MAX_SEED = 256 << 10
CFB_MAGIC = b'\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1'


def part_kind(name):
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


def cfb_streams(data):
    """The streams of a compound file by name (every storage), or {} when
    it cannot be followed. Enough of the format for seeds, no checks."""
    try:
        u16 = lambda at: struct.unpack_from('<H', data, at)[0]
        u32 = lambda at: struct.unpack_from('<I', data, at)[0]
        ssz, mssz = 1 << u16(0x1E), 1 << u16(0x20)
        sector = lambda n: data[(n + 1) * ssz:(n + 2) * ssz]
        difat = [u32(0x4C + 4 * i) for i in range(109)]
        nxt, count = u32(0x44), u32(0x48)
        while nxt < 0xFFFFFFFA and count > 0:
            s = sector(nxt)
            difat += [struct.unpack_from('<I', s, 4 * i)[0] for i in range(ssz // 4 - 1)]
            nxt = struct.unpack_from('<I', s, ssz - 4)[0]
            count -= 1
        fat = b''.join(sector(s) for s in difat if s < 0xFFFFFFFA)
        fat = struct.unpack('<%dI' % (len(fat) // 4), fat)

        def chain(start, table, read, limit):
            out, s, seen = [], start, set()
            while s < 0xFFFFFFFA and s < len(table) and s not in seen and len(out) < limit:
                seen.add(s)
                out.append(read(s))
                s = table[s]
            return b''.join(out)

        directory = chain(u32(0x30), fat, sector, 1 << 16)
        entries = [directory[i:i + 128] for i in range(0, len(directory) - 127, 128)]
        root = entries[0]
        ministream = chain(struct.unpack_from('<I', root, 0x74)[0], fat, sector, 1 << 20)
        minifat = chain(u32(0x3C), fat, sector, 1 << 16)
        minifat = struct.unpack('<%dI' % (len(minifat) // 4), minifat)
        mini = lambda n: ministream[n * mssz:(n + 1) * mssz]
        cutoff = u32(0x38)
        streams = {}
        for e in entries:
            if e[0x42] != 2:
                continue
            name = e[:max(0, struct.unpack_from('<H', e, 0x40)[0] - 2)].decode('utf-16-le', 'replace')
            start, size = struct.unpack_from('<IQ', e, 0x74)
            size &= 0xFFFFFFFF if ssz == 512 else (1 << 64) - 1
            if size < cutoff:
                streams[name] = chain(start, minifat, mini, 1 << 20)[:size]
            else:
                streams[name] = chain(start, fat, sector, 1 << 20)[:size]
        return streams
    except (struct.error, IndexError, ValueError):
        return {}


def filepass_bodies(stream):
    """The body of each FILEPASS record (0x2F) of a BIFF record stream."""
    out, at = [], 0
    while at + 4 <= len(stream):
        rtype, size = struct.unpack_from('<HH', stream, at)
        if rtype == 0x2F:
            out.append(stream[at + 4:at + 4 + size])
        at += 4 + size
    return out


def write(out, target, name, data):
    if len(data) <= MAX_SEED:
        with open(os.path.join(out, target, name), 'wb') as o:
            o.write(data)


def seed_file(out, path):
    with open(path, 'rb') as fh:
        seed_bytes(out, os.path.basename(path), fh.read())


def seed_bytes(out, f, data):
    if data.startswith(b'PK'):
        write(out, 'fuzz_zip', f, data)
        write(out, 'fuzz_open', f, data)
        try:
            z = zipfile.ZipFile(io.BytesIO(data))
            infos = z.infolist()
        except Exception:
            return
        for info in infos:
            k = part_kind(info.filename)
            if k is None or info.file_size > MAX_SEED:
                continue
            try:
                part = z.read(info)
            except Exception:
                continue
            name = '%s__%s' % (f, info.filename.replace('/', '_').replace('\\', '_'))
            write(out, 'fuzz_parts', name, bytes([k]) + part)
    elif data.startswith(CFB_MAGIC):
        write(out, 'fuzz_cfb', f, data)
        write(out, 'fuzz_open', f, data)
        streams = {k.lower(): v for k, v in cfb_streams(data).items()}
        for i, name in enumerate(('workbook', 'book')):
            if name in streams:
                write(out, 'fuzz_biff', '%s__%s' % (f, name), bytes([i]) + streams[name])
                for n, body in enumerate(filepass_bodies(streams[name])):
                    write(out, 'fuzz_crypto', '%s__filepass%d' % (f, n), b'\x01' + body)
                break
        info, package = streams.get('encryptioninfo'), streams.get('encryptedpackage')
        if info is not None and package is not None and len(info) < 65536:
            # An agile header's hash rounds as 1 instead of 100,000: the
            # fuzzing is after the parsing, and a round of 100,000 hashes per
            # input would leave time for a handful of inputs only.
            info = re.sub(rb'spinCount="\d+"', b'spinCount="1"', info)
            write(out, 'fuzz_crypto', '%s__package' % f, b'\x00' + struct.pack('<H', len(info)) + info + package)
    elif b'urn:schemas-microsoft-com:office:spreadsheet' in data[:4096]:
        write(out, 'fuzz_xml2003', f, data)
        write(out, 'fuzz_open', f, data)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    for t in TARGETS:
        os.makedirs(os.path.join(out, t), exist_ok=True)
    for folder in sys.argv[2:]:
        for f in sorted(os.listdir(folder)):
            path = os.path.join(folder, f)
            if os.path.isfile(path):
                seed_file(out, path)
    # One small xls of our own, so that the compound-file and record
    # targets have a seed where no folder holds an xls.
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, os.path.join(here, '..', 'bench'))
    import make_big_xls
    # (Its writer keeps the stream in regular sectors, so the stream must
    # reach the 4,096 bytes below which a compound file keeps it elsewhere.)
    notes = [((0, 0), 'A note'), ((2, 1), 'Two\nlines'), ((5, 3), 'caf\u00e9 \u4e2d')]
    notes += [((10 + i, i % 7), 'Note %d of a longer list' % i) for i in range(60)]
    seed_bytes(out, 'made.xls', make_big_xls.compound_file(make_big_xls.workbook_stream([('Sheet1', notes)])))
    kept = os.path.join(here, 'regressions')
    for t in TARGETS:
        d = os.path.join(kept, t)
        if os.path.isdir(d):
            for f in sorted(os.listdir(d)):
                with open(os.path.join(d, f), 'rb') as fh:
                    write(out, t, 'kept__' + f, fh.read())
    for t in TARGETS:
        print('%-13s %4d seeds' % (t, len(os.listdir(os.path.join(out, t)))))


main()
