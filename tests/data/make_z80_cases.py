#!/usr/bin/env python3
"""Writes tests/data/z80_cases.bin.gz: the Z80 test vectors (one JSON case a
line, 25 cases for each instruction sequence; see LICENSE-z80 beside it) in
the compact form that tests/z80_test.cpp reads, gzip-compressed.

The form, little-endian throughout:
  "Z80CASES", u32 count, then each case:
    u8 name length, the name (ASCII)
    the state before: Registers, u16 n, n x (u16 address, u8 byte)
    the state after: the same
    u16 T-states
    u8 n, n x (u16 port, u8 byte, u8 'r' or 'w')
  Registers: u16 pc sp wz ix iy af_ bc_ de_ hl_,
             u8 a f b c d e h l i r im ei p q iff1 iff2

Usage: make_z80_cases.py VECTOR_FOLDER OUT.bin.gz
"""

import gzip
import json
import os
import struct
import sys

WORDS = ["pc", "sp", "wz", "ix", "iy", "af_", "bc_", "de_", "hl_"]
BYTES = ["a", "f", "b", "c", "d", "e", "h", "l", "i", "r", "im", "ei", "p", "q", "iff1", "iff2"]


def state(s):
    out = struct.pack("<9H", *(s[k] for k in WORDS)) + bytes(s[k] for k in BYTES)
    out += struct.pack("<H", len(s["ram"]))
    for address, byte in s["ram"]:
        out += struct.pack("<HB", address, byte)
    return out


def case(c):
    name = c["name"].encode("ascii")
    out = struct.pack("<B", len(name)) + name + state(c["initial"]) + state(c["final"])
    out += struct.pack("<H", c["cycles"])
    ports = c.get("ports") or []
    out += struct.pack("<B", len(ports))
    for port, byte, way in ports:
        out += struct.pack("<HBB", port, byte, ord(way))
    return out


def main():
    folder, target = sys.argv[1], sys.argv[2]
    cases = []
    for name in sorted(os.listdir(folder)):
        if name.endswith(".jsonl"):
            with open(os.path.join(folder, name)) as f:
                cases.extend(case(json.loads(line)) for line in f if line.strip())
    with gzip.GzipFile(target, "wb", compresslevel=9, mtime=0) as f:
        f.write(b"Z80CASES" + struct.pack("<I", len(cases)) + b"".join(cases))


if __name__ == "__main__":
    main()
