#!/usr/bin/env python3
"""tarvonel-wav writing an hour of each benchmark song, against the plain loop.

For each song of make_bench_songs.py, runs `tarvonel-wav --seconds 3600 SONG
OUT` (OUT removed before each run, so every run writes a new file) and
`plain_loop SONG 3600` (the same rendering on the chip's per-sample path,
writing nothing), alternating, in RUNS rounds over all the songs, with the
page cache's dirty pages written out before each run, and prints the
medians, the
real-time factor of tarvonel-wav and its speed against the plain loop.
Targets: at least 6000x real time and 1.6x the loop; aim 8000x and 2x.

Usage: wav_settings.py BIN_FOLDER [RUNS]
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SECONDS = 3600
SONGS = ["tones.ym", "tones-noise-envelope.ym", "sid.ym", "drum.ym", "sync-buzzer.ym", "all.ym"]


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    bins = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    wav = os.path.join(bins, "tarvonel-wav")
    loop = os.path.join(bins, "plain_loop")
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([sys.executable, os.path.join(HERE, "make_bench_songs.py"), work], check=True)
        out = os.path.join(work, "hour.wav")
        print(f"an hour of each song, {runs} rounds over all songs, alternating; medians")
        print(f"{'song':26} {'tarvonel-wav':>13} {'real time':>10} {'plain loop':>11} {'ratio':>6}")
        # Round after round over every song, so that all of them meet the
        # machine in the same states.
        wav_times = {name: [] for name in SONGS}
        loop_times = {name: [] for name in SONGS}
        for _ in range(runs):
            for name in SONGS:
                path = os.path.join(work, name)
                if os.path.exists(out):
                    os.remove(out)
                # Each run starts with the earlier runs' files written out, so
                # that their write-back does not land in its time.
                os.sync()
                wav_times[name].append(timed([wav, "--seconds", str(SECONDS), path, out]))
                loop_times[name].append(timed([loop, path, str(SECONDS)]))
        for name in SONGS:
            w, p = statistics.median(wav_times[name]), statistics.median(loop_times[name])
            print(f"{name:26} {w * 1000:10.1f} ms {SECONDS / w:9.0f}x {p * 1000:8.1f} ms {p / w:5.2f}x")

if __name__ == "__main__":
    main()
