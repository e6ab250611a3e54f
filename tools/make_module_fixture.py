#!/usr/bin/env python3
"""Writes tests/fixtures/audio/square_4ch.mod: a four-channel module with one
looped square-wave sample, an A note (period 254, about 440 Hz... at the
usual clock) on channel 1, and a pattern break after 16 rows (about 1.92 s
at speed 6, 125 beats a minute)."""
import struct, sys, os

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'tests', 'fixtures', 'audio', 'square_4ch.mod')
title = b'vindara square'.ljust(20, b'\0')
sample = bytes([0x40] * 16 + [0xC0] * 16)  # 32 signed 8-bit samples: one square cycle
headers = b''
for i in range(31):
    if i == 0:
        headers += b'square'.ljust(22, b'\0') + struct.pack('>HBBHH', len(sample) // 2, 0, 48, 0, len(sample) // 2)
    else:
        headers += b'\0' * 22 + struct.pack('>HBBHH', 0, 0, 0, 0, 1)
orders = bytes([0] + [0] * 127)
pattern = bytearray(64 * 4 * 4)
def cell(row, ch, smp, period, effect, param):
    o = (row * 4 + ch) * 4
    pattern[o:o + 4] = bytes([(smp & 0xF0) | (period >> 8), period & 0xFF, ((smp & 0x0F) << 4) | effect, param])
cell(0, 0, 1, 254, 0, 0)
cell(15, 0, 0, 0, 0xD, 0)  # pattern break: the song ends after row 15
data = title + headers + bytes([1, 127]) + orders + b'M.K.' + bytes(pattern) + sample
open(out, 'wb').write(data)
