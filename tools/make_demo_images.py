#!/usr/bin/env python3
"""Writes the pictures the bundled demo loads (examples/ship.bmp, glow.png,
sky.png). They are drawn here from simple shapes, so the repository holds
their whole origin; run this script again after changing it.

ship.bmp  32 x 32, 24-bit BMP on black: black is the player's start-up colour
          key, so the background becomes transparent when loaded.
glow.png  64 x 64 RGBA PNG: a soft ring whose alpha fades out, for blending.
sky.png   160 x 120 RGB PNG: a gradient with hills, stretched over the screen.
"""
import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "examples")


def write_bmp(path, width, height, pixel):
    """24-bit bottom-up BMP; pixel(x, y) gives (r, g, b) with y = 0 at the top."""
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += bytes(stride - len(row))
        rows.append(bytes(row))
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def write_png(path, width, height, pixel, alpha):
    """8-bit PNG; pixel(x, y) gives (r, g, b) or (r, g, b, a)."""
    channels = 4 if alpha else 3
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw += bytes(pixel(x, y)[:channels])

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
                + chunk(b"IEND", b""))


def ship(x, y):
    """An arrow-shaped ship pointing right, with a cockpit and an exhaust."""
    cx, cy = x + 0.5, y + 0.5
    # Hull: a triangle from (4, 4) and (4, 28) to the nose at (29, 16).
    inside = cx >= 4 and abs(cy - 16) <= (29 - cx) * 12 / 25
    if not inside:
        if 1 <= cx < 4 and 12 <= cy <= 20:
            return (255, 160, 40)  # exhaust
        return (0, 0, 0)  # transparent through the colour key
    if (cx - 17) ** 2 + (cy - 16) ** 2 <= 9:
        return (120, 220, 255)  # cockpit
    edge = abs(cy - 16) > (29 - cx) * 12 / 25 - 1.5 or cx < 5.5
    return (250, 250, 255) if edge else (220, 40 + int(cx * 4), 60)


def glow(x, y):
    d = math.hypot(x + 0.5 - 32, y + 0.5 - 32)
    ring = math.exp(-((d - 20) / 6) ** 2)
    core = math.exp(-(d / 8) ** 2) * 0.6
    a = min(1.0, ring + core)
    return (255, 220, 90, int(a * 255 + 0.5))


def sky(x, y):
    t = y / 119
    r, g, b = int(20 + 60 * t), int(30 + 90 * t), int(90 + 120 * t)
    hill = 92 + 10 * math.sin(x / 13.0) + 6 * math.sin(x / 5.0 + 1)
    if y > hill:
        shade = (y - hill) / 30
        return (int(30 + 20 * shade), int(110 - 40 * shade), int(50 - 20 * shade))
    # A few stars in the upper sky.
    if y < 60 and (x * 7 + y * 13) % 97 == 0:
        return (255, 255, 230)
    return (r, g, b)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else OUT
    write_bmp(os.path.join(out, "ship.bmp"), 32, 32, ship)
    write_png(os.path.join(out, "glow.png"), 64, 64, glow, alpha=True)
    write_png(os.path.join(out, "sky.png"), 160, 120, sky, alpha=False)


if __name__ == "__main__":
    main()
