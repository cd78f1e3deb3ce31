#!/usr/bin/env python3
"""Writes the starting inputs of the fuzz targets into fuzz/corpus/.

load/    small songs of every kind the loader meets, plain and packed
unpack/  the packed streams of the test archives, behind the 3-byte size
         prefix that the unpack target reads
setup/   sample-mix and tracker set-ups in the fields the setup target
         reads, followed by renders and transport operations
play/    songs behind the play target's operation count, followed by renders,
         seeks, pauses, loop changes and reloads
zxay/    AY files: copies of what tests/ay/make_ay_fixtures.py makes (it needs
         pasmo, so they are not made here)
vgm/     VGM files, plain and gzip-packed, hostile ones among them, and
         songs of other kinds, which the vgm target writes as VGM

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


def u24(v):
    return struct.pack("<I", v)[:3]


def ops(*pairs):
    """Operations of the setup and play targets: (op, argument) pairs."""
    return b"".join(bytes([op]) + struct.pack("<H", arg) for op, arg in pairs)


def mix_setup(kind_index, sample_size, blocks, operations):
    # Bit 4 asks for a 24-bit sample size; without it the size has 16 bits.
    size = u24(sample_size) if sample_size > 0xFFFF else struct.pack("<H", sample_size)
    out = bytes([kind_index << 1 | (0x10 if sample_size > 0xFFFF else 0)]) + size + bytes([len(blocks)])
    for start, length, repeat, freq in blocks:
        out += u24(start) + u24(length) + bytes([repeat]) + struct.pack("<H", freq)
    return out + operations


def tracker_setup(kind_index, voices, lines, instruments, operations, interleaved=0):
    out = bytes([1 | kind_index << 1, voices, len(lines), interleaved, len(instruments)])
    for length, repeat in instruments:
        out += struct.pack("<H", length & 0xFFFF) + bytes([length >> 16]) + struct.pack("<H", repeat)
    for line in lines:
        out += bytes(line)
    return out + operations


def play_input(song, operations):
    return bytes([len(operations) // 3]) + song + operations


def vgm_log(data, clock=1789773, version=0x171, chip_type=0x10):
    """A VGM file of one AY-family chip: a 0x100-byte header, then data."""
    header = bytearray(0x100)
    header[0:4] = b"Vgm "
    for at, value in ((0x04, 0x100 + len(data) - 4), (0x08, version), (0x34, 0x100 - 0x34), (0x74, clock)):
        header[at:at + 4] = struct.pack("<I", value)
    header[0x78] = chip_type
    header[0x79] = 0x01
    return bytes(header) + data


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

    # The transport's operations: 0 a frame period, 1 any count, 2 seek, 3 pause,
    # 4 play, 5 stop, 6 loop, 7 information; the play target adds 8 reload and
    # 9 another song.
    renders = ops((0, 0), (1, 5000), (2, 20), (0, 0), (6, 1), (1, 19999), (3, 0), (4, 0), (5, 0), (1, 100))
    write("setup", "mix", mix_setup(0, 4000, [(0, 1000, 2, 44100), (1000, 3000, 0, 22050)], renders))
    write("setup", "mix-long-fast-block", mix_setup(1, 1048575, [(0, 1048575, 0, 45339)], renders))
    write("setup", "mix-as-ym6", mix_setup(5, 100, [(0, 100, 1, 8000)], renders))
    note = [0, 63, 0x03, 0xE8]
    write("setup", "tracker", tracker_setup(2, 2, [note + [0xFF, 40, 0x10, 0], [1, 0x7F, 0x56, 0x22] + note] * 4,
                                            [(3000, 0), (65535, 65535)], renders))
    write("setup", "tracker-looping", tracker_setup(3, 1, [[0, 0x7F, 0xAD, 0x9E]] * 3, [(65535, 4096)], renders, 1))
    write("setup", "tracker-as-mix", tracker_setup(1, 1, [note], [(10, 0)], renders))

    moves = ops((0, 0), (1, 441), (2, 30), (0, 0), (3, 0), (1, 100), (4, 0), (1, 882), (6, 1), (2, 1000),
                (0, 0), (5, 0), (8, 0), (0, 0), (9, 40), (0, 0), (7, 7))
    write("play", "dawn.lha", play_input(read("examples", "dawn.lha"), moves))
    write("play", "ym6", play_input(ym5(b"YM6!", 40), moves))
    write("play", "ym3", play_input(b"YM3!" + bytes(range(14 * 6)), moves))
    for name in ("ym2-drum.ym", "ym3b-loop.ym", "ym6-frame-major.ym", "ym5-drums.ym",
                 "ym6-drums-4bit.ym", "ym6-drums-signed.ym"):
        write("play", name, play_input(read("tests", "fixtures", "play", name), moves))
    for name in ("ym3_8193.ym.level1.lzh", "ym3_8193.ym.level2.lzh", "ym3_8193.ym.lh0.lzh",
                 "ym3_8193.ym.lh0.level2.lzh"):
        write("play", name, play_input(read("tests", "fixtures", name), moves))
    for name in ("vtx-ay.vtx", "vtx-ym-old.vtx", "vtx-ay-acb.vtx", "psg-all.psg", "psg-cut.psg",
                 "psg-rate0.psg"):
        song = read("tests", "fixtures", "play", name)
        write("load", name, song)
        write("play", name, play_input(song, moves))
    # VGM: the fixtures, songs of other kinds the target writes as VGM, and
    # logs a hostile file would hold.
    for name in ("vgm-ay.vgm", "vgm-ay.vgz"):
        write("vgm", name, read("tests", "fixtures", name))
    write("vgm", "dawn.ym", read("examples", "dawn.ym"))
    write("vgm", "ym6-frame-major.ym", read("tests", "fixtures", "play", "ym6-frame-major.ym"))
    write("vgm", "ym2-drum.ym", read("tests", "fixtures", "play", "ym2-drum.ym"))
    write("vgm", "waits", vgm_log(b"\xa0\x08\x0f" + b"\x61\xff\xff" * 40 + b"\x63\x7f\x66"))
    write("vgm", "data-block", vgm_log(b"\x67\x66\x00\x04\x00\x00\x00abcd\xa0\x00\x10\x62\x66"))
    write("vgm", "two-chips", vgm_log(b"\xa0\x88\x01\x63\x66", clock=1789773 | 0x40000000))
    write("play", "ym5-slow-rate", play_input(ym5(b"YM5!", 4)[:26] + struct.pack(">H", 1) + ym5(b"YM5!", 4)[28:], moves))


if __name__ == "__main__":
    main()
