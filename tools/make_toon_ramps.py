#!/usr/bin/env python3
"""Draws the three toon ramps (resources/toon_ramp_0.bmp .. _2.bmp): 256 x 256
greyscale bitmaps (24-bit, equal channels), the same in every row, whose grey
along u gives the steps of toon shading. Run it to regenerate the files."""
import os
import struct
import sys

# (first column, values): runs of one value, or a list of values one per column.
RAMPS = [
    [(0, [128] * 20), (20, [129, 134, 140, 147, 153, 160, 166, 172, 179, 185]), (30, [192] * 50),
     (80, [193, 195, 199, 203, 207, 211, 215, 219, 223, 227, 231, 235, 239, 243, 247, 251]), (96, [255] * 160)],
    [(0, [178] * 20), (20, [179, 184, 190, 197, 203, 210, 216, 222, 229, 235]), (30, [242] * 25),
     (55, [243, 245, 247, 248, 249, 250, 251]), (62, [252] * 3), (65, [253] * 4), (69, [254] * 2),
     (71, [255] * 185)],
    [(0, [192] * 34), (34, [193, 195, 199, 203, 207, 211, 215, 219, 223, 227, 231, 235, 239, 243, 247, 251]),
     (50, [255] * 206)],
]


def columns(ramp):
    out = []
    for first, values in ramp:
        assert first == len(out)
        out.extend(values)
    assert len(out) == 256
    return out


def bitmap(grey):
    size = 256
    row = b"".join(bytes((g, g, g)) for g in grey)  # B, G, R; 768 bytes, no padding needed
    pixels = row * size
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, size, size, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources")
    for i, ramp in enumerate(RAMPS):
        with open(os.path.join(folder, f"toon_ramp_{i}.bmp"), "wb") as f:
            f.write(bitmap(columns(ramp)))


if __name__ == "__main__":
    main()
