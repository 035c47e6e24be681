#!/usr/bin/env python3
"""Draws the program's icon (note-gleaner.png, 32 x 32) and the hand pointer
(HAND-M.CUR, 32 x 32, hot spot at the fingertip). Run it again after changing
a picture; both outputs are kept in the repository. The icon installed for the
desktop is drawn from packaging/icon/, whose 32-unit drawing gives this same
picture: change both together."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

HAND = [
    "     XX                         ",
    "    X..X                        ",
    "    X..X                        ",
    "    X..X                        ",
    "    X..X                        ",
    "    X..XXX                      ",
    "    X..X..XXX                   ",
    "    X..X..X..XX                 ",
    "    X..X..X..X.X                ",
    "XXX X..X..X..X..X               ",
    "X..XX........X..X               ",
    "X...X...........X               ",
    " X..X...........X               ",
    "  X.............X               ",
    "  X.............X               ",
    "   X............X               ",
    "   X...........X                ",
    "    X..........X                ",
    "    X.........X                 ",
    "     X........X                 ",
    "     X........X                 ",
    "     XXXXXXXXXX                 ",
] + [" " * 32] * 10
HOT_SPOT = (5, 0)


def hand_pixels():
    colours = {"X": (0, 0, 0, 255), ".": (255, 255, 255, 255), " ": (0, 0, 0, 0)}
    return [[colours[c] for c in row.ljust(32)] for row in HAND]


def icon_pixels():
    """A sheet of cells with a yellow note pinned to one cell."""
    px = [[(0, 0, 0, 0)] * 32 for _ in range(32)]
    for y in range(3, 29):
        for x in range(2, 26):
            edge = x in (2, 25) or y in (3, 28)
            grid = (x - 2) % 6 == 0 or (y - 3) % 5 == 0
            px[y][x] = (40, 110, 60, 255) if edge else (150, 190, 160, 255) if grid else (255, 255, 255, 255)
    for y in range(11, 27):
        for x in range(14, 31):
            edge = x in (14, 30) or y in (11, 26)
            px[y][x] = (150, 110, 0, 255) if edge else (255, 220, 80, 255)
    for y in (15, 18, 21):
        for x in range(17, 28):
            px[y][x] = (90, 70, 20, 255)
    for i in range(4):  # the note's pointer to its cell
        px[8 + i][11 + i] = (150, 110, 0, 255)
    return px


def png(pixels):
    raw = b"".join(b"\0" + b"".join(struct.pack("4B", *p) for p in row) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    head = struct.pack(">IIBBBBB", 32, 32, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def cur(pixels, hot):
    """One 32-bit picture with its AND mask, in the cursor file layout."""
    xor = b"".join(struct.pack("4B", p[2], p[1], p[0], p[3]) for row in reversed(pixels) for p in row)
    mask = bytearray()
    for row in reversed(pixels):
        bits = 0
        for x, p in enumerate(row):
            if p[3] == 0:
                bits |= 1 << (31 - x)
        mask += struct.pack(">I", bits)
    info = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = info + xor + bytes(mask)
    head = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", 32, 32, 0, 0, hot[0], hot[1], len(image), 6 + 16)
    return head + entry + image


with open(os.path.join(HERE, "HAND-M.CUR"), "wb") as f:
    f.write(cur(hand_pixels(), HOT_SPOT))
with open(os.path.join(HERE, "note-gleaner.png"), "wb") as f:
    f.write(png(icon_pixels()))
