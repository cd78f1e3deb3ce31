#!/usr/bin/env python3
"""Builds the SNDH fixtures of tests/sndh_test.cpp: assembles each 68000
source of this folder with binutils-m68k-linux-gnu, after the SNDH header
(the branches to its init, exit and play routines, then "SNDH", the
fixture's tags and "HDNS").

  vbl.sndh       tune.s, driven by the vertical blank at 50 Hz ("!V50"),
                 TIME 2 s: register 0 counts the calls
  timer-a.sndh   tune.s at 100 Hz on timer A ("TA100"), FRMS 150
  timer-b.sndh   at 200 Hz on timer B, FRMS 100
  timer-c.sndh   at 50 Hz on timer C, TIME 1 s
  timer-d.sndh   at 25 Hz on timer D, FRMS 20
  several.sndh   tune.s with three tunes named by "!#SN", the default tune
                 2, FRMS 10, 20 and 30
  no-length.sndh tune.s with no length (3 minutes and a fade of 10 s)
  effect.sndh    timera.s: its own timer A at 3,072 Hz toggling register 8
                 with a software end of interrupt, at 50 Hz, TIME 1 s
  effect-long.sndh  timera.s for 40 s: its seeks and loops
  long.sndh      tune.s for 3,000 s: more of the machine's moments than
                 are kept
  sid.sndh, drum.sndh, buzzer.sndh, mixall.sndh
                 sid.s, drum.s, buzzer.s, mixall.s for 30 s: timer effects
                 (a SID voice, a sampled drum, a sync-buzzer, all three)
  highbits.sndh  highbits.s: writes the bits the YM does not keep, TIME 1 s
  stubs.sndh     stubs.s: each system call, TIME 1 s
  forever.sndh   forever.s: a start routine that never returns
  outside.sndh   outside.s: reads beyond the file, TIME 1 s
  dma.sndh       tune.s whose FLAG tag asks for the STe's DMA sound
  stuck.sndh     stuck.s: its rate routine never returns from its fourth
                 call on, TIME 30 s
  dma-touch.sndh dmatouch.s: its rate routine reads the STe's DMA sound's
                 registers at its fifth call, TIME 2 s

Usage: make_sndh_fixtures.py SOURCE_FOLDER OUT_FOLDER [AS OBJCOPY]
"""

import os
import subprocess
import sys
import tempfile


def text(tag, value):
    return f'        .asciz  "{tag}{value}"\n'


BASE = text("TITL", "Tune") + text("COMM", "Tarvonel tests") + text("YEAR", "2026")


def words(tag, values, size):
    kind = ".word" if size == 2 else ".long"
    return f'        .ascii  "{tag}"\n        {kind}   {", ".join(str(v) for v in values)}\n'


def names(values):
    # A table of word offsets from the tag's start, then the names.
    out = '        .even\nsn:     .ascii  "!#SN"\n'
    out += "".join(f"        .word   n{i} - sn\n" for i in range(len(values)))
    out += "".join(f'n{i}:     .asciz  "{v}"\n' for i, v in enumerate(values))
    return out + "        .even\n"


FIXTURES = {
    "vbl": ("tune", BASE + text("##", "01") + text("!V", "50") + words("TIME", [2], 2)),
    "timer-a": ("tune", BASE + text("##", "01") + text("TA", "100") + words("FRMS", [150], 4)),
    "timer-b": ("tune", BASE + text("##", "01") + text("TB", "200") + words("FRMS", [100], 4)),
    "timer-c": ("tune", BASE + text("##", "01") + text("TC", "50") + words("TIME", [1], 2)),
    "timer-d": ("tune", BASE + text("##", "01") + text("TD", "25") + words("FRMS", [20], 4)),
    "several": ("tune", BASE + text("##", "03") + text("!#", "02") + text("TC", "50") +
                words("FRMS", [10, 20, 30], 4) + names(["First", "Second", "Third"])),
    "no-length": ("tune", BASE + text("##", "01") + text("!V", "50")),
    "effect": ("timera", BASE + text("##", "01") + text("TC", "50") + words("TIME", [1], 2)),
    "effect-long": ("timera", BASE + text("##", "01") + text("TC", "50") + words("TIME", [40], 2)),
    "long": ("tune", BASE + text("##", "01") + text("!V", "50") + words("TIME", [3000], 2)),
    "sid": ("sid", BASE + text("##", "01") + text("TC", "50") + words("TIME", [30], 2)),
    "drum": ("drum", BASE + text("##", "01") + text("TC", "50") + words("TIME", [30], 2)),
    "buzzer": ("buzzer", BASE + text("##", "01") + text("TC", "50") + words("TIME", [30], 2)),
    "mixall": ("mixall", BASE + text("##", "01") + text("!V", "50") + words("TIME", [30], 2)),
    "highbits": ("highbits", BASE + text("##", "01") + text("!V", "50") + words("TIME", [1], 2)),
    "stubs": ("stubs", BASE + text("##", "01") + text("!V", "50") + words("TIME", [1], 2)),
    "forever": ("forever", BASE + text("##", "01") + text("!V", "50")),
    "outside": ("outside", BASE + text("##", "01") + text("!V", "50") + words("TIME", [1], 2)),
    "dma": ("tune", BASE + text("##", "01") + text("!V", "50") + text("FLAG", "ye")),
    "stuck": ("stuck", BASE + text("##", "01") + text("!V", "50") + words("TIME", [30], 2)),
    "dma-touch": ("dmatouch", BASE + text("##", "01") + text("!V", "50") + words("TIME", [2], 2)),
}


HEADER = """        .text
        bra.w   init
        bra.w   exit
        bra.w   play
        .ascii  "SNDH"
{tags}        .ascii  "HDNS"
        .even
"""


def build(folder, out, name, source, tags, assembler, objcopy, work):
    code = HEADER.format(tags=tags) + open(os.path.join(folder, source + ".s")).read()
    src, obj = os.path.join(work, name + ".s"), os.path.join(work, name + ".o")
    open(src, "w").write(code)
    subprocess.run([assembler, "-m68000", "-o", obj, src], check=True)
    subprocess.run([objcopy, "-O", "binary", "-j", ".text", obj, os.path.join(out, name + ".sndh")],
                   check=True)


def main():
    folder, out = sys.argv[1], sys.argv[2]
    assembler = sys.argv[3] if len(sys.argv) > 3 else "m68k-linux-gnu-as"
    objcopy = sys.argv[4] if len(sys.argv) > 4 else "m68k-linux-gnu-objcopy"
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        for name, (source, tags) in FIXTURES.items():
            build(folder, out, name, source, tags, assembler, objcopy, work)


if __name__ == "__main__":
    main()
