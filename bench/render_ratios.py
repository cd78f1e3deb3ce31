#!/usr/bin/env python3
"""The render benchmark's figures: runs render_bench on the songs of
make_bench_songs.py and prints, per song, millions of samples a second for
the plain per-sample loop, the library in mono and in stereo and the minimal
loop (medians of 5 repetitions, all four side by side in one run), and the
ratios: mono / plain (goal at least 3x), mono / minimal (goal at least 0.6x)
and stereo / mono (goal at least 0.6x); and the high-quality mode's: high
mono / plain, high stereo / high mono (goal at least 0.8x) and high 16-bit
/ high float (goal at least 1.0x). Under the table, the high mode's goals
against the plain loop: on the dense song at least 0.15x; the geometric mean
over three tones, the SID, the drum, the sync-buzzer and the 200 Hz player
at least 1.0x, none of them below 0.6x.

Usage: render_ratios.py BIN_FOLDER [RUNS]
"""

import json
import math
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
# The songs of the high mode's geometric mean against the plain loop.
GEOMETRIC = ["tones.ym", "sid.ym", "drum.ym", "sync-buzzer.ym", "player-200hz.ym"]


def run(bench, folder):
    out = subprocess.run(
        [bench, "--benchmark_format=json"],
        check=True,
        capture_output=True,
        text=True,
        env=dict(os.environ, TARVONEL_RENDER_BENCH=folder),
    ).stdout
    report = json.loads(out[out.index("{"):])
    rates = {}
    for b in report["benchmarks"]:
        if b.get("aggregate_name") == "median":
            kind, song = b["run_name"].split("/")[:2]
            rates.setdefault(song, {})[kind] = b["items_per_second"] / 1e6
    return rates


def main():
    bins = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 2
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([sys.executable, os.path.join(HERE, "make_bench_songs.py"), work], check=True)
        for r in range(runs):
            rates = run(os.path.join(bins, "render_bench"), work)
            print(f"run {r + 1}: millions of samples a second (medians of 5) and ratios")
            print(f"{'song':24} {'plain':>7} {'mono':>7} {'stereo':>7} {'minimal':>8}"
                  f" {'mono/plain':>11} {'mono/min':>9} {'st/mono':>8}"
                  f" {'high':>6} {'high st':>8} {'high/plain':>11} {'hst/high':>9} {'h16/hfl':>8}")
            for song, k in rates.items():
                print(f"{song:24} {k['plain']:7.1f} {k['mono']:7.1f} {k['stereo']:7.1f} {k['minimal']:8.1f}"
                      f" {k['mono'] / k['plain']:10.2f}x {k['mono'] / k['minimal']:8.2f}x"
                      f" {k['stereo'] / k['mono']:7.2f}x"
                      f" {k['high']:6.1f} {k['highstereo']:8.1f} {k['high'] / k['plain']:10.2f}x"
                      f" {k['highstereo'] / k['high']:8.2f}x {k['high'] / k['highfloat']:7.2f}x")
            chosen = [s for s in GEOMETRIC if s in rates]
            ratios = [rates[s]["high"] / rates[s]["plain"] for s in chosen]
            mean = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
            dense = rates["dense.ym"]["high"] / rates["dense.ym"]["plain"] if "dense.ym" in rates else 0
            print(f"high / plain: geometric mean {mean:.2f}x (goal 1.0x), lowest {min(ratios):.2f}x "
                  f"(goal 0.6x), dense {dense:.2f}x (goal 0.15x)")


if __name__ == "__main__":
    main()
