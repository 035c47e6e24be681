#!/usr/bin/python3
"""Writes drag.ico, the pointer picture the input list shows while a row is
dragged to a new place: an up-and-down arrow over two row lines, black with
a white outline, 32 x 32 pixels, 32-bit colour with an alpha channel.

Run: /usr/bin/python3 resources/make_drag_ico.py
"""
import os
import struct

SIZE = 32


def shape():
    """The black pixels, as a set of (x, y) with y downward."""
    black = set()
    cx = 15
    for y in range(4, 28):  # the shaft
        for x in (cx, cx + 1):
            black.add((x, y))
    for i in range(7):  # arrowheads: up at the top, down at the bottom
        for x in range(cx - i, cx + 2 + i):
            black.add((x, 3 + i))
            black.add((x, 28 - i))
    for y in (13, 18):  # two rows of the list
        for x in range(4, 28):
            black.add((x, y))
    return black


def pixels():
    black = shape()
    white = set()
    for (x, y) in black:
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                p = (x + dx, y + dy)
                if p not in black and 0 <= p[0] < SIZE and 0 <= p[1] < SIZE:
                    white.add(p)
    return black, white


def ico_bytes():
    black, white = pixels()
    rows = []
    for y in reversed(range(SIZE)):  # bitmaps are stored bottom-up
        row = b""
        for x in range(SIZE):
            if (x, y) in black:
                row += bytes((0, 0, 0, 255))
            elif (x, y) in white:
                row += bytes((255, 255, 255, 255))
            else:
                row += bytes((0, 0, 0, 0))
        rows.append(row)
    xor = b"".join(rows)
    mask = b""
    for y in reversed(range(SIZE)):  # 1 = transparent, rows padded to 32 bits
        bits = 0
        for x in range(SIZE):
            if (x, y) not in black and (x, y) not in white:
                bits |= 1 << (31 - x)
        mask += struct.pack(">I", bits)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + xor + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + entry + image


if __name__ == "__main__":
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "drag.ico"), "wb") as f:
        f.write(ico_bytes())
