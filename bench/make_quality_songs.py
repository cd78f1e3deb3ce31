#!/usr/bin/env python3
"""Writes the songs the quality measurements render: YM6 songs at 2 MHz and
50 Hz, voice A alone, made by this project.

  tone-20.ym        a tone of period 20 (6250 Hz) at volume 15, 10 s
  sweep.ym          tones from period 4000 down to 1, one period a frame, at
                    volume 15
  step.ym           1 s of silence, then voice A at volume 15 with its tone
                    off (a step of the output), 3 s
  envelope-slow.ym  the envelope's falling saw (shape 8) at period 4000
                    (ramps of 0.512 s), tone off, 10 s
  envelope-fast.ym  shapes 8, 10, 12 and 14 at period 40 (ramps of 5.12 ms),
                    2 s each, tone off
  noise-N.ym        noise of period N (1, 5, 15 and 31) at volume 15, 5 s
  buzzer.ym         the sync-buzzer on voice A's envelope (shape 10), 5 s

Usage: make_quality_songs.py FOLDER
"""

import os
import struct
import sys

RATE = 50


def song(frames, name):
    header = b"YM6!VoRtIxE!" + struct.pack(">IIHIHIH", len(frames), 1, 0, 2000000, RATE, 0, 0)
    texts = name.encode("latin-1") + b"\0Tarvonel quality measurements\0Synthetic\0"
    stream = bytes(frames[f][r] for r in range(16) for f in range(len(frames)))
    return header + texts + stream + b"End!"


def frame(period=0, mixer=0x3E, volume=15, noise=0, envelope=0, shape=0xFF):
    regs = [0] * 16
    regs[0], regs[1] = period & 0xFF, (period >> 8) & 15
    regs[6] = noise
    regs[7] = mixer
    regs[8] = volume
    regs[11], regs[12] = envelope & 0xFF, envelope >> 8
    regs[13] = shape
    return regs


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    songs = {}
    songs["tone-20.ym"] = song([frame(20) for _ in range(10 * RATE)], "Tone 20")
    songs["sweep.ym"] = song([frame(4000 - f) for f in range(4000)], "Sweep")
    songs["step.ym"] = song([frame(mixer=0x3F, volume=0 if f < RATE else 15) for f in range(4 * RATE)],
                            "Step")
    slow = [frame(mixer=0x3F, volume=0x10, envelope=4000, shape=8 if f == 0 else 0xFF)
            for f in range(10 * RATE)]
    songs["envelope-slow.ym"] = song(slow, "Slow envelope")
    fast = []
    for s in (8, 10, 12, 14):
        fast += [frame(mixer=0x3F, volume=0x10, envelope=40, shape=s if f == 0 else 0xFF)
                 for f in range(2 * RATE)]
    songs["envelope-fast.ym"] = song(fast, "Fast envelopes")
    for n in (1, 5, 15, 31):
        songs[f"noise-{n}.ym"] = song([frame(mixer=0x37, noise=n) for _ in range(5 * RATE)],
                                      f"Noise {n}")
    buzzer = []
    for f in range(5 * RATE):
        regs = frame(mixer=0x3F, volume=0x10 | 10, envelope=0x20)
        # Effect slot 2: the sync-buzzer on voice A, timer prescaler 16, count 80.
        regs[3] = (regs[3] & 0x0F) | (1 << 4) | (3 << 6)
        regs[8] = (regs[8] & 0x1F) | (3 << 5)
        regs[15] = 80
        buzzer.append(regs)
    songs["buzzer.ym"] = song(buzzer, "Sync-buzzer")
    for name, data in songs.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
