#!/usr/bin/env python3
"""Writes the starting inputs of the fuzz targets into fuzz/corpus/.

load/    small songs of every kind the loader meets, plain and packed
unpack/  the packed streams of the test archives, behind the 3-byte size
         prefix that the unpack target reads

The files named found-* beside them are inputs that fuzzing runs reached,
kept after `-merge=1` minimisation because they cover code the others miss;
they replay as tests like the rest.

Usage: make_corpus.py   (from anywhere; reads tests/fixtures and examples)
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def read(*parts):
    with open(os.path.join(ROOT, *parts), "rb") as f:
        return f.read()


def write(folder, name, data):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


def ym5(magic, frames, skip=b"", name=b"N", stream=None):
    header = magic + b"VoRtIxE!" + struct.pack(">IIHIHIH", frames, 1, 0, 2000000, 50, 0, len(skip))
    body = stream if stream is not None else bytes(i * 7 & 0xFF for i in range(16 * frames))
    return header + skip + name + b"\0A\0C\0" + body


def stream_of(archive, size_limit=1 << 18):
    """The packed stream of a level-0 archive with the unpack target's prefix."""
    n = archive[21]
    unpacked = struct.unpack("<I", archive[11:15])[0]
    unpacked = min(unpacked, size_limit - 1)
    prefix = struct.pack("<H", unpacked // 4) + bytes([unpacked % 4])
    return prefix + archive[24 + n:]


def main():
    write("load", "ym3", b"YM3!" + bytes(range(14 * 3)) + b"\1")
    write("load", "ym5", ym5(b"YM5!", 4))
    write("load", "ym6-skip", ym5(b"YM6!", 2, skip=b"\1\2\3"))
    write("load", "ym6-short-stream", ym5(b"YM6!", 8, stream=bytes(16 * 8 - 3)))
    write("load", "ym2", b"YM2!" + bytes(20))
    write("load", "dawn.ym", read("examples", "dawn.ym"))
    write("load", "dawn.lha", read("examples", "dawn.lha"))
    write("load", "ym3_8193.lzh", read("tests", "fixtures", "ym3_8193.ym.lzh"))
    write("unpack", "ym3_8192", stream_of(read("tests", "fixtures", "ym3_8192.ym.lzh")))
    write("unpack", "ym3_8193", stream_of(read("tests", "fixtures", "ym3_8193.ym.lzh")))
    write("unpack", "dawn", stream_of(read("examples", "dawn.lha")))


if __name__ == "__main__":
    main()
