#!/usr/bin/env python3
"""Converting a large packed song, side by side with lhasa extracting it.

Makes a YM6 song with a 20 MiB register stream and a 200 KB one, packs both
with `jlha a0o5` (a level-0 "-lh5-" member), then runs in alternation
`lhasa -pq ARC > FILE` and `tarvonel ARC` several times each and prints the
medians and their ratio (target: at most 0.5x lhasa, aim 0.3x). Then runs the
unpacker benchmark on both archives.

Needs Debian's jlha-utils and lhasa.
Usage: packed_vs_lhasa.py BUILD_BIN [RUNS]
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from convert_vs_cp import make_song  # noqa: E402


def timed(command, cwd):
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, shell=isinstance(command, str), check=True,
                   stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    for tool in ("jlha", "lhasa"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is needed: apt-get install jlha-utils lhasa")
    bin_dir = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    tarvonel = os.path.join(bin_dir, "tarvonel")
    with tempfile.TemporaryDirectory() as work:
        make_song(os.path.join(work, "big.ym"))
        make_song(os.path.join(work, "typical.ym"), 200 * 1024)
        for name in ("big", "typical"):
            subprocess.run(["jlha", "a0o5", name + ".lzh", name + ".ym"], cwd=work, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        lhasa_times, ours = [], []
        for _ in range(runs):
            lhasa_times.append(timed("lhasa -pq big.lzh > extracted.ym", work))
            ours.append(timed([tarvonel, "big.lzh"], work))
            os.remove(os.path.join(work, "big_vexa.ym"))
        size = os.path.getsize(os.path.join(work, "big.lzh"))
        lhasa_median, our_median = statistics.median(lhasa_times), statistics.median(ours)
        print(f"archive: {size} bytes packed, 20 MiB stream, {runs} runs each, medians")
        print(f"lhasa -pq > file: {lhasa_median * 1000:8.1f} ms")
        print(f"tarvonel:         {our_median * 1000:8.1f} ms  "
              f"({our_median / lhasa_median:.2f}x lhasa; target 0.5x, aim 0.3x)")
        sys.stdout.flush()
        subprocess.run([os.path.join(bin_dir, "unpack_bench"), "--benchmark_counters_tabular=true",
                        os.path.join(work, "big.lzh"), os.path.join(work, "typical.lzh")], check=True)


if __name__ == "__main__":
    main()
