#!/usr/bin/env python3
"""Draws the player's window icon (resources/icon.png): a white "V" on a
rounded square shading from deep blue to violet. Run it to regenerate the file."""
import struct
import sys
import zlib

SIZE = 64


def inside_v(x, y):
    # Two slanted strokes meeting at the bottom centre.
    cx = SIZE / 2
    top, bottom = SIZE * 0.22, SIZE * 0.80
    if y < top or y > bottom:
        return False
    t = (y - top) / (bottom - top)
    half_gap = (SIZE * 0.30) * (1 - t)
    stroke = SIZE * 0.085
    left_centre = cx - half_gap
    right_centre = cx + half_gap
    return abs(x - left_centre) <= stroke or abs(x - right_centre) <= stroke


def pixel(x, y):
    radius = SIZE * 0.18
    # Rounded corners: distance from the nearest corner centre.
    cxs = min(max(x + 0.5, radius), SIZE - radius)
    cys = min(max(y + 0.5, radius), SIZE - radius)
    d = ((x + 0.5 - cxs) ** 2 + (y + 0.5 - cys) ** 2) ** 0.5
    if d > radius:
        return (0, 0, 0, 0)
    if inside_v(x + 0.5, y + 0.5):
        return (255, 255, 255, 255)
    t = (x + y) / (2 * SIZE)
    r = int(40 + 110 * t)
    g = int(50 + 20 * t)
    b = int(170 + 60 * t)
    return (r, g, b, 255)


def png(width, height, rows):
    raw = b"".join(b"\x00" + bytes(sum((list(p) for p in row), [])) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "resources/icon.png"
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    with open(out, "wb") as f:
        f.write(png(SIZE, SIZE, rows))


if __name__ == "__main__":
    main()
