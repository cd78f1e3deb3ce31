#!/usr/bin/env python3
"""Writes tests/data/m68k_cases.bin.gz: the 68000 test vectors (one JSON case
a line, 200 cases for each instruction and size; see LICENSE-m68000 beside
it) in the compact form that tests/m68k_test.cpp reads, gzip-compressed.
The cases of TAS and TRAPV, which the vectors' own notes call unreliable,
are in too: the interpreter passes them all.

The form, little-endian throughout:
  "M68KCASE", u32 count, then each case:
    u8 name length, the name (ASCII)
    the state before: Registers, u16 n, n x (u32 address, u16 length, bytes)
    the state after: the same
    u32 clock cycles
  Registers: u32 d0-d7 a0-a6 usp ssp pc, u16 sr, u16 prefetch[2]
The memory is in runs of consecutive bytes.

Usage: make_m68k_cases.py VECTOR_FOLDER OUT.bin.gz
"""

import gzip
import json
import os
import struct
import sys

LONGS = ["d%d" % i for i in range(8)] + ["a%d" % i for i in range(7)] + ["usp", "ssp", "pc"]


def runs(ram):
    out = []
    for address, byte in sorted(ram):
        if out and out[-1][0] + len(out[-1][1]) == address:
            out[-1][1].append(byte)
        else:
            out.append([address, bytearray([byte])])
    return out


def state(s):
    out = struct.pack("<18I", *(s[k] for k in LONGS))
    out += struct.pack("<3H", s["sr"], *s["prefetch"])
    memory = runs(s["ram"])
    out += struct.pack("<H", len(memory))
    for address, data in memory:
        out += struct.pack("<IH", address, len(data)) + bytes(data)
    return out


def case(c):
    name = c["name"].encode("ascii")
    return (struct.pack("<B", len(name)) + name + state(c["initial"]) + state(c["final"]) +
            struct.pack("<I", c["length"]))


def main():
    folder, target = sys.argv[1], sys.argv[2]
    cases = []
    for name in sorted(os.listdir(folder)):
        if name.endswith(".jsonl"):
            with open(os.path.join(folder, name)) as f:
                cases.extend(case(json.loads(line)) for line in f if line.strip())
    with gzip.GzipFile(target, "wb", compresslevel=9, mtime=0) as f:
        f.write(b"M68KCASE" + struct.pack("<I", len(cases)) + b"".join(cases))


if __name__ == "__main__":
    main()
