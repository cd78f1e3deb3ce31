#!/usr/bin/env python3
"""How well tarvonel-stream keeps time: it streams for SECONDS (default 60) to
a pseudo-terminal, in raw16, and a reader at the far end notes when each
frame's last byte arrives, as a board would. Runs a 50 Hz song (the shipped
example, looping) and a 200 Hz one (make_bench_songs.py's player-200hz.ym).

For each it prints, at the reader:
  frames    the frames that came, against rate x SECONDS expected (the
            silence at the end not counted);
  interval  the mean time between frames, against the ideal 1 / rate;
  drift     the largest distance of an arrival from the ideal schedule
            (the first arrival + k / rate), over the whole run;
and at the sender, from tarvonel-stream --report, the median, 99th
percentile and largest lateness of its writes after their deadlines, and
the frames it skipped.

The goals: the count exact and the drift at most 2 ms.

Usage: stream_bench.py BIN_FOLDER [SECONDS]
"""

import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def stream(program, song, rate, seconds):
    master, slave = pty.openpty()
    device = os.ttyname(slave)
    os.set_inheritable(master, False)
    os.set_inheritable(slave, False)
    sender = subprocess.Popen(
        [program, "--loop", "--report", "--board-reset-wait", "0", "--baud", "115200",
         "--seconds", str(seconds), song, device],
        stderr=subprocess.PIPE, text=True)
    arrivals = []
    pending = 0
    while True:
        ready, _, _ = select.select([master], [], [], 0.2)
        if not ready:
            if sender.poll() is not None:
                break
            continue
        chunk = os.read(master, 4096)
        now = time.monotonic_ns()
        pending += len(chunk)
        while pending >= 16:
            pending -= 16
            arrivals.append(now)
    report = sender.communicate()[1]
    os.close(master)
    os.close(slave)
    frames = arrivals[:-1]  # the silence is the last
    period = 1e9 / rate
    drift = max(abs(t - (frames[0] + k * period)) for k, t in enumerate(frames))
    interval = (frames[-1] - frames[0]) / (len(frames) - 1)
    return len(frames), interval, drift, report.strip()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = os.path.join(sys.argv[1], "tarvonel-stream")
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 60
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([sys.executable, os.path.join(HERE, "make_bench_songs.py"), work],
                       check=True, stdout=subprocess.DEVNULL)
        songs = [("examples/dawn.lha", os.path.join(ROOT, "examples", "dawn.lha"), 50),
                 ("player-200hz.ym", os.path.join(work, "player-200hz.ym"), 200)]
        print(f"tarvonel-stream to a pseudo-terminal for {seconds} s, raw16 at 115200 baud")
        failed = False
        for name, path, rate in songs:
            count, interval, drift, report = stream(program, path, rate, seconds)
            expected = rate * seconds
            print(f"{name} ({rate} Hz): {count} frames of {expected} expected; mean interval "
                  f"{interval / 1e6:.4f} ms (ideal {1000 / rate:.4f}); largest drift "
                  f"{drift / 1e6:.3f} ms")
            sender = re.sub(r"^tarvonel-stream: ", "", report)
            print(f"    sender: {sender}")
            if count != expected or drift > 2e6:
                failed = True
        print("goals (count exact, drift at most 2 ms):", "missed" if failed else "met")


if __name__ == "__main__":
    main()
