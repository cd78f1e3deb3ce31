#!/usr/bin/env python3
"""tarvonel-wav rendering a song looped to one hour, writing the WAV file.

Runs `tarvonel-wav --seconds 3600` on the shipped example song several times
(the WAV is removed between runs, so every run writes a new file) and prints
the median time and the real-time factor (target: at least 4000x, aim 8000x).

Usage: wav_hour.py TARVONEL_WAV [RUNS]
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SECONDS = 3600


def main():
    tool = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with tempfile.TemporaryDirectory() as work:
        song = os.path.join(work, "dawn.lha")
        shutil.copy(os.path.join(ROOT, "examples", "dawn.lha"), song)
        out = os.path.join(work, "hour.wav")
        times = []
        for _ in range(runs):
            if os.path.exists(out):
                os.remove(out)
            start = time.perf_counter()
            subprocess.run([tool, "--seconds", str(SECONDS), song, out], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            times.append(time.perf_counter() - start)
        size = os.path.getsize(out)
    median = statistics.median(times)
    print(f"one hour of the example song, {size} bytes of WAV, {runs} runs, median")
    print(f"tarvonel-wav: {median * 1000:8.1f} ms  ({SECONDS / median:.0f}x real time;"
          f" target 4000x, aim 8000x)")


if __name__ == "__main__":
    main()
