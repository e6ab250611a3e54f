#!/usr/bin/env python3
"""Writes the seed corpus of the packet receive fuzzer (fuzz/corpus/net_receive).

Each input is one byte choosing the receive piece size, then a stream of
packets as a peer with the password "fuzz" sends them: well-formed ones and
ones whose length, counts or strings lie.
"""
import os
import struct
import sys

KEY = bytes.fromhex("37dd7b87311d28d8")  # the password key of "fuzz"


def mask(packet):
    body = bytearray(packet[4:])
    n = len(body)
    whole = n // 8 * 8
    rest = n - whole
    for j in range(n):
        if j < whole or j - whole < (rest + 1) // 2:
            body[j] ^= KEY[j % 8]
    return packet[:4] + bytes(body)


def packet(ints, strings, length=None, n=None, m=None):
    body = b"".join(struct.pack("<i", v) for v in ints) + b"".join(s + b"\0" for s in strings)
    length = 12 + len(body) if length is None else length
    n = len(ints) if n is None else n
    m = len(strings) if m is None else m
    return mask(struct.pack("<iii", length, n, m) + body)


def main(out):
    os.makedirs(out, exist_ok=True)
    seeds = {
        "empty_packet": bytes([255]) + packet([], []),
        "one_int_bytewise": bytes([0]) + packet([42], []),
        "mixed_in_threes": bytes([2]) + packet([1, -2], [b"ab", b""]) + packet([], [b"A"]),
        "max_ints": bytes([255]) + packet(list(range(8192)), []),
        "max_string": bytes([127]) + packet([], [b"x" * 32767]),
        "length_too_small": bytes([255]) + struct.pack("<i", 11) + bytes(7),
        "length_too_large": bytes([255]) + struct.pack("<i", 32781) + bytes(16),
        "negative_count": bytes([255]) + packet([7], [], n=-1),
        "count_past_end": bytes([255]) + packet([7], [], n=3),
        "string_unterminated": bytes([255]) + mask(struct.pack("<iii", 16, 0, 1) + b"abcd"),
        "strings_over_count": bytes([4]) + packet([], [b"a", b"b"], m=3),
        "two_then_bad": bytes([9]) + packet([5], [b"ok"]) + packet([], []) + struct.pack("<i", -1),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "fuzz", "corpus", "net_receive"))
