#!/usr/bin/env python3
"""Two builds side by side: for each benchmark of a Google Benchmark program,
runs the old build's and the new build's in turn (old, new, old, new, ...),
RUNS times each, pinned to one processor, on the songs of
make_bench_songs.py, and prints for each build the median and the best of
its runs, and new / old of both. A figure below 1 is the new build slower
(items a second; for benchmarks that count no items, their time is turned
over so that higher is faster too).

These machines are shared, and a run is now and then a third or more slower
than the next one of the same program (try OLD_BIN OLD_BIN to see it): the
best of the runs is what the code does when the machine lets it, and the
figure to read; the median is beside it.

Usage: compare_builds.py OLD_BIN NEW_BIN [RUNS] [PROGRAM...]
  PROGRAM: render_bench (the default), load_bench, unpack_bench, chip_bench
  TARVONEL_BENCH_CPU: the processor (default 7)
  TARVONEL_BENCH_ONLY: a regular expression; only the benchmarks it finds run
"""

import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
# The processor the builds run on, one at a time.
CPU = os.environ.get("TARVONEL_BENCH_CPU", "7")
ONLY = re.compile(os.environ.get("TARVONEL_BENCH_ONLY", ""))


def start(bench, songs, cpu, *flags):  # noqa: D103
    return subprocess.Popen(["taskset", "-c", cpu, bench, *flags], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True,
                            env=dict(os.environ, TARVONEL_RENDER_BENCH=songs))


def run(bench, songs, *flags):
    return start(bench, songs, CPU, *flags).communicate()[0]


def names(bench, songs):
    # A benchmark's name, without what its repetitions add; other lines are
    # the program's own notes.
    listed = run(bench, songs, "--benchmark_list_tests").splitlines()
    return [line.strip().split("/repeats:")[0] for line in listed if "/" in line and ":" not in
            line.split("/repeats:")[0]]


def rate_of(out):
    report = json.loads(out[out.index("{"):])
    # The repetitions' median where the program reports only aggregates.
    rates = []
    for b in report["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        rates.append(b.get("items_per_second") or 1e9 / max(b["real_time"], 1e-9))
    return statistics.median(rates)


def rate(bench, songs, name):
    flags = ("--benchmark_format=json", "--benchmark_min_time=0.1",
             "--benchmark_filter=^" + name + "(/|$)")
    return rate_of(run(bench, songs, *flags))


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
            print(f"{program}: {runs} alternating runs each on processor {CPU}; old and new "
                  "(median, best, a second), new / old (of the medians, of the bests)", flush=True)
            worst = None
            for name in names(os.path.join(old, program), songs):
                if not ONLY.search(name):
                    continue
                a, b = [], []
                for _ in range(runs):
                    a.append(rate(os.path.join(old, program), songs, name))
                    b.append(rate(os.path.join(new, program), songs, name))
                medians = statistics.median(b) / statistics.median(a)
                bests = max(b) / max(a)
                worst = bests if worst is None else min(worst, bests)
                print(f"  {name:44} {statistics.median(a):10.4g} {max(a):10.4g}"
                      f" {statistics.median(b):10.4g} {max(b):10.4g} {medians:6.3f} {bests:6.3f}",
                      flush=True)
            print(f"  slowest, of the bests: {worst:.3f} of the old build's speed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
