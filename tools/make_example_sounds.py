#!/usr/bin/env python3
"""Writes the sounds the star catcher plays (examples/chime.wav and
examples/music.mid), made here from simple shapes so the repository holds
their whole origin; run this script again after changing it.

chime.wav  22050 Hz, 16-bit mono, 0.35 s: two decaying bell partials, the
           sound of a caught star.
music.mid  standard MIDI file, format 0, 120 beats a minute, 16 bars: a
           pentatonic tune on a vibraphone over a picked bass.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "examples")


def chime():
    rate, seconds = 22050, 0.35
    frames = bytearray()
    for i in range(int(rate * seconds)):
        t = i / rate
        attack = min(1.0, t / 0.004)
        v = attack * (0.45 * math.exp(-t * 9) * math.sin(2 * math.pi * 1568 * t) +
                      0.25 * math.exp(-t * 14) * math.sin(2 * math.pi * 2349 * t))
        frames += struct.pack('<h', int(max(-1.0, min(1.0, v)) * 32767))
    fmt = struct.pack('<HHIIHH', 1, 1, rate, rate * 2, 2, 16)
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(frames)) + bytes(frames)
    return b'RIFF' + struct.pack('<I', len(body)) + body


def vlq(v):
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.insert(0, 0x80 | (v & 0x7F))
        v >>= 7
    return bytes(out)


def music():
    division = 96
    events = []  # (tick, bytes)
    events.append((0, b'\xFF\x51\x03' + (500000).to_bytes(3, 'big')))
    events.append((0, b'\xC0\x0B'))  # vibraphone
    events.append((0, b'\xC1\x21'))  # picked bass
    scale = [60, 62, 64, 67, 69, 72, 74, 76]
    tune = [0, 2, 4, 5, 4, 2, 3, 1, 0, 2, 4, 7, 6, 4, 5, 3]
    for bar in range(16):
        start = bar * 4 * division
        root = [48, 45, 41, 43][bar % 4]
        events.append((start, bytes([0x91, root, 80])))
        events.append((start + 3 * division, bytes([0x81, root, 0])))
        for beat in range(4):
            note = scale[(tune[bar] + beat * (1 if bar % 2 == 0 else -1)) % len(scale)]
            at = start + beat * division
            events.append((at, bytes([0x90, note, 70 if beat else 90])))
            events.append((at + division * 3 // 4, bytes([0x80, note, 0])))
    end = 16 * 4 * division
    events.sort(key=lambda e: e[0])
    track, last = b'', 0
    for tick, data in events:
        track += vlq(tick - last) + data
        last = tick
    track += vlq(end - last) + b'\xFF\x2F\x00'
    header = b'MThd' + struct.pack('>IHHH', 6, 0, 1, division)
    return header + b'MTrk' + struct.pack('>I', len(track)) + track


if __name__ == '__main__':
    with open(os.path.join(OUT, 'chime.wav'), 'wb') as f:
        f.write(chime())
    with open(os.path.join(OUT, 'music.mid'), 'wb') as f:
        f.write(music())
