#!/usr/bin/env python3
"""Two builds side by side: runs each Google Benchmark program of both bin
folders in turn, alternating (old, new, old, new, ...), RUNS times each, on
the songs of make_bench_songs.py, and prints for every benchmark the median
over the runs of each build's own median, and new / old. A figure below 1
is the new build slower (items a second; for benchmarks that count no items,
their time is turned over so that higher is faster too).

Usage: compare_builds.py OLD_BIN NEW_BIN [RUNS] [PROGRAM...]
  PROGRAM: render_bench (the default), load_bench, unpack_bench, chip_bench
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def medians(bench, songs):
    out = subprocess.run([bench, "--benchmark_format=json"], check=True, capture_output=True,
                         text=True, env=dict(os.environ, TARVONEL_RENDER_BENCH=songs)).stdout
    report = json.loads(out[out.index("{"):])
    rates = {}
    for b in report["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b["run_name"]
        rate = b.get("items_per_second") or 1e9 / max(b["real_time"], 1e-9)
        rates[name] = rate
    return rates


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    old, new = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    runs = int(argv[3]) if len(argv) > 3 else 7
    programs = argv[4:] or ["render_bench"]
    with tempfile.TemporaryDirectory() as songs:
        subprocess.run([sys.executable, os.path.join(HERE, "make_bench_songs.py"), songs], check=True,
                       capture_output=True)
        for program in programs:
            seen = {"old": [], "new": []}
            for _ in range(runs):
                seen["old"].append(medians(os.path.join(old, program), songs))
                seen["new"].append(medians(os.path.join(new, program), songs))
            print(f"{program}: medians of {runs} alternating runs, new / old")
            worst = None
            for name in seen["old"][0]:
                a = statistics.median(r[name] for r in seen["old"] if name in r)
                b = statistics.median(r[name] for r in seen["new"] if name in r)
                ratio = b / a
                worst = ratio if worst is None else min(worst, ratio)
                print(f"  {name:48} {a:12.4g} {b:12.4g} {ratio:7.3f}")
            print(f"  slowest: {worst:.3f} of the old build's speed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
