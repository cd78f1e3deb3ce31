#!/usr/bin/env python3
"""Writes the songs of the VTX load benchmark: the same frames twice, as a
VTX song and as a YM6 song packed in an LHA archive, both packed by Debian's
jlha (`jlha a0o5`, the VTX's "-lh5-" stream cut out of its archive).

  song.vtx     a current-form VTX song: 14 registers a frame
  song.ym.lha  the YM6 song of the same frames (bytes 14 and 15 zero), its
               stream register-major

The frames are 10 minutes at 50 Hz of slowly moving tones, noise and
envelopes, as real songs move. This project's own benchmark data.

Usage: make_vtx_bench.py FOLDER   (needs jlha)
"""

import os
import random
import struct
import subprocess
import sys
import tempfile

FRAMES = 30000


def frames(rng):
    out = []
    regs = [0] * 14
    for f in range(FRAMES):
        if f % 6 == 0:
            for v in range(3):
                period = 100 + rng.randrange(900)
                regs[2 * v] = period & 0xFF
                regs[2 * v + 1] = period >> 8
            regs[6] = rng.randrange(32)
            regs[7] = rng.choice([0x38, 0x30, 0x28])
            regs[8], regs[9], regs[10] = rng.randrange(16), rng.randrange(16), 0x10
            regs[11], regs[12] = rng.randrange(256), rng.randrange(4)
        regs[13] = 0xFF if f % 24 else 0x0E
        out.append(list(regs))
    return out


def packed(work, name, data):
    """jlha's archive of data as the member name."""
    with open(os.path.join(work, name), "wb") as f:
        f.write(data)
    subprocess.run(["jlha", "a0o5", name + ".lha", name], cwd=work, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(os.path.join(work, name + ".lha"), "rb") as f:
        archive = f.read()
    assert archive[2:7] == b"-lh5-"
    return archive


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    regs = frames(random.Random(23))
    vtx_stream = bytes(regs[f][r] for r in range(14) for f in range(FRAMES))
    ym_stream = bytes((regs[f] + [0, 0])[r] for r in range(16) for f in range(FRAMES))
    with tempfile.TemporaryDirectory() as work:
        archive = packed(work, "regs", vtx_stream)
        stream = archive[archive[0] + 2:][:struct.unpack_from("<I", archive, 7)[0]]
        header = b"ay" + struct.pack("<BHIBHI", 1, 0, 1773400, 50, 2026, len(vtx_stream))
        texts = b"Bench\0Tarvonel\0Bench\0Bench\0Ten minutes\0"
        with open(os.path.join(out, "song.vtx"), "wb") as f:
            f.write(header + texts + stream)
        ym = (b"YM6!VoRtIxE!" + struct.pack(">IIHIHIH", FRAMES, 1, 0, 1773400, 50, 0, 0) +
              b"Bench\0Tarvonel\0Ten minutes\0" + ym_stream + b"End!")
        with open(os.path.join(out, "song.ym.lha"), "wb") as f:
            f.write(packed(work, "song.ym", ym))


if __name__ == "__main__":
    main()
