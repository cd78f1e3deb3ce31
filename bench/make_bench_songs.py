#!/usr/bin/env python3
"""Writes the synthetic songs of the rendering benchmarks: one YM6 song per
setting of the chip, 1500 frames (30 s at 50 Hz) that loop from frame 0.

  tones.ym                 three tones, fixed volumes
  tones-noise-envelope.ym  tones, noise on voice B, voice C in envelope mode
  sid.ym                   tones with a SID on voices A and B (both slots)
  drum.ym                  tones with a digidrum on voice C, restarted every 8 frames
  sync-buzzer.ym           tones with the sync-buzzer on voice C's envelope
  all.ym                   noise, envelope, a SID, a drum and the sync-buzzer

and two songs that change what plays on every frame, as tracker songs do:

  player-200hz.ym          a 200 Hz player (6000 frames, 30 s): tones, noise
                           and volumes that move every frame, voice C's
                           envelope restarted every 4 frames with a new shape
  effects-every-frame.ym   at 50 Hz, every frame another effect: a SID on A,
                           a drum on B or the sync-buzzer on C, in turn, with
                           new periods, volumes and mixer settings each frame

and one song as dense in chip events as a song gets:

  dense.ym                 voice A's tone period stepping 1 -> 40 -> 1, a step
                           a frame; noise period 1 on every voice; every voice
                           on the envelope, period 1, shape 8, register 13
                           written every 4 frames

The songs are this project's own benchmark data.

Usage: make_bench_songs.py FOLDER
"""

import os
import random
import struct
import sys

FRAMES = 1500


def tones(rng, f):
    regs = [0] * 16
    for v in range(3):
        period = 200 + 150 * v + int(60 * (1 + ((f // 10 + v) % 7)))
        regs[2 * v] = period & 0xFF
        regs[2 * v + 1] = period >> 8
    regs[7] = 0x38  # tones on, noise off
    regs[8], regs[9], regs[10] = 13, 11, 12
    regs[13] = 0xFF  # the envelope is not restarted
    return regs


def song(frames, drums=(), rate=50):
    header = b"YM6!VoRtIxE!" + struct.pack(">IIHIHIH", len(frames), 1, len(drums), 2000000, rate, 0, 0)
    body = b"".join(struct.pack(">I", len(d)) + bytes(d) for d in drums)
    body += b"Bench\0Tarvonel benchmarks\0Synthetic\0"
    stream = bytes(frames[f][r] for r in range(16) for f in range(len(frames)))
    return header + body + stream




def effect_slot(regs, slot, voice, kind, selector, count):
    code, sel, cnt = (1, 6, 14) if slot == 1 else (3, 8, 15)
    regs[code] = (regs[code] & 0x0F) | ((voice + 1) << 4) | (kind << 6)
    regs[sel] = (regs[sel] & 0x1F) | (selector << 5)
    regs[cnt] = count


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(7)
    drum = [128 + int(100 * ((i * 37) % 200 - 100) / 100 * (1 - i / 12000)) for i in range(12000)]
    drum = [max(0, min(255, b)) for b in drum]

    songs = {}
    songs["tones.ym"] = song([tones(rng, f) for f in range(FRAMES)])

    frames = []
    for f in range(FRAMES):
        regs = tones(rng, f)
        regs[6] = 5 + f % 20
        regs[7] = 0x28  # noise on voice B as well
        regs[10] = 0x10  # voice C follows the envelope
        regs[11], regs[12] = 0x40, 0
        regs[13] = 14 if f % 16 == 0 else 0xFF
        frames.append(regs)
    songs["tones-noise-envelope.ym"] = song(frames)

    frames = []
    for f in range(FRAMES):
        regs = tones(rng, f)
        effect_slot(regs, 1, 0, 0, 1, 150 + f % 50)  # SID on A: prescaler 4
        effect_slot(regs, 2, 1, 0, 2, 90 + f % 30)   # SID on B: prescaler 10
        frames.append(regs)
    songs["sid.ym"] = song(frames)

    frames = []
    for f in range(FRAMES):
        regs = tones(rng, f)
        if f % 8 == 0:
            regs[10] = 0  # voice C's volume byte names drum 0
            effect_slot(regs, 2, 2, 1, 4, 11)  # digidrum on C: 2457600 / (50 x 11) Hz
        frames.append(regs)
    songs["drum.ym"] = song(frames, [drum])

    frames = []
    for f in range(FRAMES):
        regs = tones(rng, f)
        regs[10] = 0x10 | 8  # voice C in envelope mode; shape 8 for the buzzer
        regs[11], regs[12] = 0x20, 0
        effect_slot(regs, 2, 2, 3, 3, 80 + f % 20)  # sync-buzzer: prescaler 16
        frames.append(regs)
    songs["sync-buzzer.ym"] = song(frames)

    frames = []
    for f in range(FRAMES):
        regs = tones(rng, f)
        regs[6] = 5 + f % 20
        regs[7] = 0x28
        regs[11], regs[12] = 0x20, 0
        effect_slot(regs, 1, 0, 0, 1, 150 + f % 50)  # SID on A
        if f % 8 == 0:
            regs[9] = 0  # drum 0 on B
            effect_slot(regs, 2, 1, 1, 4, 11)
        else:
            regs[10] = 0x10 | 10  # buzzer with shape 10 on C's envelope
            effect_slot(regs, 2, 2, 3, 3, 80 + f % 20)
        frames.append(regs)
    songs["all.ym"] = song(frames, [drum])

    frames = []
    for f in range(4 * FRAMES):
        regs = [0] * 16
        for v in range(3):
            period = 120 + 97 * v + (f * (5 + 2 * v)) % 400
            regs[2 * v] = period & 0xFF
            regs[2 * v + 1] = period >> 8
        regs[6] = 1 + f % 31
        regs[7] = 0x38 if f % 3 else 0x30  # noise on voice A every third frame
        regs[8] = 6 + f % 10
        regs[9] = 15 - f % 8
        regs[10] = 0x10
        regs[11], regs[12] = (f * 13) & 0xFF, (f // 64) & 1
        regs[13] = (8 + f // 4 % 8) if f % 4 == 0 else 0xFF
        frames.append(regs)
    songs["player-200hz.ym"] = song(frames, rate=200)

    frames = []
    for f in range(FRAMES):
        regs = tones(rng, f)
        regs[6] = 3 + f % 29
        regs[7] = [0x38, 0x28, 0x30, 0x18][f % 4]
        regs[8], regs[9] = 8 + f % 8, 15 - f % 6
        regs[11], regs[12] = (40 + f * 7) & 0xFF, 0
        kind = f % 3
        if kind == 0:
            effect_slot(regs, 1, 0, 0, 1 + f % 3, 60 + f % 90)  # SID on A
            regs[10] = 0x10 | (8 + f % 8)
            regs[13] = 8 + f % 8
        elif kind == 1:
            regs[9] = 0  # drum 0 on B
            effect_slot(regs, 2, 1, 1, 4, 9 + f % 5)
        else:
            regs[10] = 0x10 | (8 + f % 8)  # the buzzer's shape on C
            effect_slot(regs, 2, 2, 3, 3, 60 + f % 40)
        frames.append(regs)
    songs["effects-every-frame.ym"] = song(frames, [drum])

    frames = []
    for f in range(FRAMES):
        regs = [0] * 16
        step = f % 78
        period = 1 + (step if step < 40 else 78 - step)  # 1 ... 40 ... 2
        regs[0], regs[1] = period, 0
        regs[6] = 1
        regs[7] = 0x06  # tone on A; noise on A, B and C
        regs[8] = regs[9] = regs[10] = 0x10
        regs[11], regs[12] = 1, 0
        regs[13] = 8 if f % 4 == 0 else 0xFF
        frames.append(regs)
    songs["dense.ym"] = song(frames)

    for name, data in songs.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
