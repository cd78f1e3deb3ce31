#!/usr/bin/env python3
"""Writes dawn.ym, the example song: "Dawn over Vexa", an original tune.

The song is a YM6 register dump at 50 frames per second for a 2 MHz chip,
stored interleaved (register-major), as packed songs usually are. Voice A
plays the lead, voice B a fast chord arpeggio, voice C the bass, with a noise
snare mixed into voice C on the second and fourth beat of every bar.

The packed example beside it was made from it with Debian's jlha:
    jlha a0o5 dawn.lha dawn.ym

Usage: make_dawn.py [OUT]   (default: dawn.ym beside this script)
"""

import os
import struct
import sys

CLOCK = 2000000
RATE = 50
FRAMES_PER_STEP = 6  # one step is an eighth of a bar's beat pair: 125 beats a minute
STEPS_PER_BAR = 8

# Am - F - C - G, as (root, third, fifth) MIDI notes.
CHORDS = [(57, 60, 64), (53, 57, 60), (48, 52, 55), (55, 59, 62)]

# The lead, one bar per chord, as MIDI notes per step (None holds the note,
# 0 rests). Two phrases; the second answers the first.
PHRASE_A = [
    [76, None, 72, 74, 76, None, 79, 76],
    [77, None, 76, 74, 72, None, 69, None],
    [72, None, 74, 76, 79, None, 76, 74],
    [74, None, None, 71, 74, 79, None, 0],
]
PHRASE_B = [
    [81, None, 79, 76, 74, None, 76, 72],
    [72, None, 69, 72, 77, None, 76, 74],
    [76, None, 79, None, 84, None, 79, 76],
    [79, None, 74, None, 71, None, None, 0],
]
FORM = [PHRASE_A, PHRASE_B, PHRASE_A, PHRASE_B]


def period(note):
    """Tone period of a MIDI note for the chip clock."""
    freq = 440.0 * 2 ** ((note - 69) / 12)
    return max(1, min(4095, round(CLOCK / (16 * freq))))


def frames():
    """Yields the 16 register values of every frame."""
    lead_note, lead_age = 0, 0
    for phrase in FORM:
        for bar, chord in zip(phrase, CHORDS):
            for step, note in enumerate(bar):
                if note is not None:
                    lead_note, lead_age = note, 0
                for tick in range(FRAMES_PER_STEP):
                    frame_in_bar = step * FRAMES_PER_STEP + tick
                    regs = [0] * 16
                    # Lead: a plucked attack, then a slow vibrato on long notes.
                    if lead_note:
                        vibrato = 0
                        if lead_age > 8:
                            vibrato = (-1, 0, 1, 0)[(lead_age // 2) % 4]
                        p = period(lead_note) + vibrato
                        regs[0], regs[1] = p & 0xFF, p >> 8
                        regs[8] = max(9, 14 - lead_age // 3)
                    lead_age += 1
                    # Arpeggio: the chord an octave up, a new note every two frames.
                    arp = chord[(frame_in_bar // 2) % 3] + 12
                    p = period(arp)
                    regs[2], regs[3] = p & 0xFF, p >> 8
                    regs[9] = 9 if frame_in_bar % 12 < 6 else 7
                    # Bass: the root on every step, alternating octaves.
                    bass = chord[0] - 24 + (12 if step % 2 else 0)
                    p = period(bass)
                    regs[4], regs[5] = p & 0xFF, p >> 8
                    regs[10] = max(6, 13 - tick)
                    # Snare on the second and fourth beat: noise on voice C.
                    snare = step in (2, 6) and tick < 3
                    regs[6] = 6 if snare else 1
                    mixer = 0b111000  # tones on, noise off
                    if snare:
                        mixer &= ~0b100000
                        regs[10] = 15 - 2 * tick
                    regs[7] = mixer
                    regs[13] = 0xFF  # no envelope restart
                    yield regs


def song():
    rows = list(frames())
    count = len(rows)
    header = b"YM6!" + b"VoRtIxE!" + struct.pack(
        ">IIHIHIH", count, 1, 0, CLOCK, RATE, 0, 0)
    texts = b"Dawn over Vexa\0" + b"The Tarvonel developers\0" + \
        b"Original tune written for the Tarvonel examples\0"
    stream = bytes(rows[f][r] for r in range(16) for f in range(count))
    return header + texts + stream


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "dawn.ym")
    with open(out, "wb") as f:
        f.write(song())


if __name__ == "__main__":
    main()
