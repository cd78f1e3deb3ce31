#!/usr/bin/env python3
"""Converting a large unpacked song, side by side with cp of the same file.

Makes a YM6 song with a 20 MiB interleaved register stream, then runs, in
alternation, `cp SONG COPY` and `tarvonel SONG` several times each, timing each
whole process and reading its peak resident memory. Prints the medians, the
time ratio (target: at most 2x cp) and the memory figure (target: at most
1.2 x the song's size + 4 MB: the register stream is read from the file a
tile at a time straight into the frames, never held twice).

Usage: convert_vs_cp.py TARVONEL [RUNS]
"""

import os
import random
import statistics
import struct
import subprocess
import sys
import tempfile
import time

STREAM_BYTES = 20 * 1024 * 1024


def make_song(path, stream_bytes=STREAM_BYTES):
    frames = stream_bytes // 16
    rng = random.Random(1)
    header = b"YM6!VoRtIxE!" + struct.pack(">IIHIHIH", frames, 1, 0, 2000000, 50, 0, 0)
    texts = b"Benchmark\0Tarvonel\0A long register stream\0"
    # Register rows that change slowly, as real songs do: runs of one value.
    rows = []
    for r in range(16):
        row = bytearray()
        while len(row) < frames:
            row += bytes([rng.randrange(256)]) * rng.randrange(1, 40)
        rows.append(bytes(row[:frames]))
    with open(path, "wb") as f:
        f.write(header + texts + b"".join(rows))


def timed(argv, cwd):
    """Wall time in seconds and peak resident memory in bytes of one run."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{argv[0]} failed with status {status}")
    return elapsed, usage.ru_maxrss * 1024


def main():
    if sys.argv[1] == "--make":
        make_song(sys.argv[2])
        return
    tool = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    with tempfile.TemporaryDirectory() as work:
        song = os.path.join(work, "big.ym")
        # Made by a child process, so that this one stays small: a child's
        # peak memory counts what it inherited before it started the program.
        subprocess.run([sys.executable, __file__, "--make", song], check=True)
        size = os.path.getsize(song)
        cp_times, conv_times, conv_mem = [], [], []
        for _ in range(runs):
            t, _ = timed(["cp", "big.ym", "copy.ym"], work)
            cp_times.append(t)
            os.remove(os.path.join(work, "copy.ym"))
            t, mem = timed([tool, "big.ym"], work)
            conv_times.append(t)
            conv_mem.append(mem)
            os.remove(os.path.join(work, "big_vexa.ym"))
    cp_median = statistics.median(cp_times)
    conv_median = statistics.median(conv_times)
    mem_median = statistics.median(conv_mem)
    limit = 1.2 * size + 4e6
    print(f"song: {size} bytes, {runs} runs each, medians")
    print(f"cp:       {cp_median * 1000:8.1f} ms")
    print(f"tarvonel: {conv_median * 1000:8.1f} ms  ({conv_median / cp_median:.2f}x cp, target 2x)")
    print(f"peak memory: {mem_median / 1e6:.1f} MB ({mem_median / size:.2f}x the song;"
          f" target {limit / 1e6:.1f} MB)")


if __name__ == "__main__":
    main()
