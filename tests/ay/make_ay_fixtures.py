#!/usr/bin/env python3
"""Builds the AY-file fixtures of tests/zx_ay_test.cpp: assembles each Z80
source of this folder with pasmo and wraps the code in the "ZXAYEMUL"
container, every pointer a signed 16-bit big-endian offset from its own
position.

  counter-im1.ay   INIT writes all 14 registers; INTERRUPT writes the frame's
                   number into register 0 (IM 1); 100 frames
  vector-im2.ay    INTERRUPT 0: INIT sets I and a vector of its own, whose
                   handler writes a falling volume (IM 2); 50 frames
  init-zero.ay     counter-im1 with INIT 0: the first block's address
  beeper-only.ay   toggles the beeper and never the AY
  mixed.ay         the beeper and register 0 (a second block sets the flag
                   that the first one holds as 0)
  busy.ay          register 0 written three times a frame
  init-stuck.ay    its first song's INIT never returns (song 2 of 2)
  special.ay       asks for a special player
  cut.ay           counter-im1 with a block longer than the file's end
  no-length.ay     counter-im1 with length 0 (3 minutes)
  nohalt.ay        INTERRUPT never returns and never halts, counting into
                   register 0 with interrupts on; 20 frames
  wrap.ay          a block at 0xFFF0 longer than what is left of memory:
                   cut at 65536 (INIT reads 0x0018 into register 1)
  heavy.ay         a routine of about 10,000 T-states a frame; 3 minutes
  several.ay       four songs, the file's first being song 1 (from 0): the
                   counter, the vector (a fade of 25 frames), the counter
                   with no length, and one whose INIT never returns

Usage: make_ay_fixtures.py SOURCE_FOLDER OUT_FOLDER
"""

import os
import struct
import subprocess
import sys
import tempfile


def assemble(folder, name, work):
    """The code and its symbols."""
    source = os.path.join(folder, name + ".asm")
    binary, symbols = os.path.join(work, name + ".bin"), os.path.join(work, name + ".sym")
    subprocess.run(["pasmo", "--bin", source, binary, symbols], check=True, capture_output=True)
    table = {}
    for line in open(symbols):
        parts = line.split()
        if len(parts) == 3 and parts[1] == "EQU":
            table[parts[0]] = int(parts[2].rstrip("H"), 16)
    return open(binary, "rb").read(), table


class Image:
    """A file under construction: bytes, and pointers to fill in later."""

    def __init__(self):
        self.data = bytearray()
        self.pointers = []  # (position, label)
        self.labels = {}

    def here(self, label):
        self.labels[label] = len(self.data)

    def add(self, raw):
        self.data += raw

    def pointer(self, label):
        self.pointers.append((len(self.data), label))
        self.data += b"\0\0"

    def word(self, value):
        self.data += struct.pack(">H", value)

    def done(self):
        for at, label in self.pointers:
            offset = 0 if label is None else self.labels[label] - at
            struct.pack_into(">h", self.data, at, offset)
        return bytes(self.data)


def ay_file(songs, author="Tarvonel tests", misc="made by the tests", first=0, special=False):
    """songs: dicts of name, length, fade, regs (hi, lo), stack, init,
    interrupt and blocks [(address, bytes)] (a block's bytes may be cut by
    `cut`, its stated length longer than what the file holds)."""
    f = Image()
    f.add(b"ZXAYEMUL" + bytes([0, 0]))
    if special:
        f.pointer("author")
    else:
        f.pointer(None)
    f.pointer("author")
    f.pointer("misc")
    f.add(bytes([len(songs) - 1, first]))
    f.pointer("table")
    f.here("author")
    f.add(author.encode() + b"\0")
    f.here("misc")
    f.add(misc.encode() + b"\0")
    f.here("table")
    for i, _ in enumerate(songs):
        f.pointer(f"name{i}")
        f.pointer(f"data{i}")
    for i, s in enumerate(songs):
        f.here(f"name{i}")
        f.add(s["name"].encode() + b"\0")
        f.here(f"data{i}")
        f.add(bytes([0, 1, 2, 3]))
        f.word(s["length"])
        f.word(s.get("fade", 0))
        f.add(bytes(s.get("regs", (0, 0))))
        f.pointer(f"points{i}")
        f.pointer(f"blocks{i}")
        f.here(f"points{i}")
        f.word(s["stack"])
        f.word(s["init"])
        f.word(s["interrupt"])
        f.here(f"blocks{i}")
        for k, (address, code) in enumerate(s["blocks"]):
            f.word(address)
            f.word(len(code) + s.get("cut", 0) if k == len(s["blocks"]) - 1 else len(code))
            f.pointer(f"block{i}.{k}")
        f.word(0)
    last = None
    for i, s in enumerate(songs):
        for k, (_, code) in enumerate(s["blocks"]):
            f.here(f"block{i}.{k}")
            f.add(code)
            last = (i, k)
    return f.done()


def main():
    folder, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        counter, cs = assemble(folder, "counter_im1", work)
        vector, vs = assemble(folder, "vector_im2", work)
        beeper, bs = assemble(folder, "beeper", work)
        busy, us = assemble(folder, "busy", work)
        heavy, hs = assemble(folder, "heavy", work)
        nohalt, ns = assemble(folder, "nohalt", work)
        wrap, ws = assemble(folder, "wrap", work)

    def counter_song(**changes):
        song = dict(name="Counter", length=100, fade=50, regs=(0x12, 0x34), stack=0xF000,
                    init=cs["init"], interrupt=cs["play"], blocks=[(cs["init"], counter)])
        song.update(changes)
        return song

    files = {
        "counter-im1.ay": ay_file([counter_song()]),
        "vector-im2.ay": ay_file([dict(name="Vector", length=50, stack=0xF000, init=vs["init"],
                                       interrupt=0, blocks=[(vs["init"], vector)])]),
        "init-zero.ay": ay_file([counter_song(name="Init zero", init=0)]),
        "beeper-only.ay": ay_file([dict(name="Beeper", length=20, stack=0xF000,
                                        init=bs["init"], interrupt=bs["play"],
                                        blocks=[(bs["init"], beeper)])]),
        "mixed.ay": ay_file([dict(name="Mixed", length=20, stack=0xF000, init=bs["init"],
                                  interrupt=bs["play"],
                                  blocks=[(bs["init"], beeper), (bs["ay"], b"\1")])]),
        "busy.ay": ay_file([dict(name="Busy", length=50, stack=0xF000, init=us["init"],
                                 interrupt=us["play"], blocks=[(us["init"], busy)])]),
        "init-stuck.ay": ay_file([counter_song(name="Fine"),
                                  dict(name="Stuck", length=10, stack=0xF000, init=us["stuck"],
                                       interrupt=us["play"], blocks=[(us["init"], busy)])],
                                 first=1),
        "special.ay": ay_file([counter_song()], special=True),
        "cut.ay": ay_file([counter_song(name="Cut", cut=40000)]),
        "no-length.ay": ay_file([counter_song(name="No length", length=0)]),
        "nohalt.ay": ay_file([dict(name="No halt", length=20, stack=0xF000, init=ns["init"],
                                   interrupt=ns["play"], blocks=[(ns["init"], nohalt)])]),
        "wrap.ay": ay_file([dict(name="Wrap", length=5, stack=0xF000, init=ws["init"],
                                 interrupt=ws["play"],
                                 blocks=[(ws["init"], wrap), (0xFFF0, bytes([0x55]) * 48)])]),
        "heavy.ay": ay_file([dict(name="Heavy", length=9000, stack=0xF000, init=hs["init"],
                                  interrupt=hs["play"], blocks=[(hs["init"], heavy)])]),
        "several.ay": ay_file([counter_song(name="One"),
                               dict(name="Two", length=50, fade=25, stack=0xF000,
                                    init=vs["init"], interrupt=0,
                                    blocks=[(vs["init"], vector)]),
                               counter_song(name="Three", length=0),
                               dict(name="Four", length=10, stack=0xF000, init=us["stuck"],
                                    interrupt=us["play"], blocks=[(us["init"], busy)])],
                              first=1),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
