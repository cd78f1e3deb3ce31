#!/usr/bin/env python3
"""The programs' outputs against recorded digests: what the converter writes
and prints, what tarvonel-wav --info --json says and what it renders in
several settings, for every song the project has (the examples, the test
fixtures, the saved fuzz inputs, the benchmark and quality songs). A change
that is meant to keep every output bit for bit checks against the digests;
one that changes outputs on purpose records them again, in a commit of its
own that says why.

Usage: regress.py BIN DIGESTS            check (exit 1 on any difference)
       regress.py BIN DIGESTS --record   write DIGESTS anew

BIN holds tarvonel and tarvonel-wav (a Release build's bin/)."""

import concurrent.futures
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))

# What tarvonel-wav renders of each song, 2 s of it.
RENDERS = {
    "exact": [],
    "high": ["--quality", "high"],
    "abc-48000": ["--rate", "48000", "--stereo", "abc"],
    "ay-ac-22050": ["--rate", "22050", "--chip", "ay", "--solo", "ac"],
    "high-float-cba": ["--quality", "high", "--float", "--stereo", "cba", "--separation", "40"],
    "start-fade": ["--start", "500", "--fade", "1"],
}
SECONDS = ["--seconds", "2"]


def songs(scratch):
    """(name, path) of every song, in a fixed order."""
    out = []
    for root in ("examples", "tests/fixtures", "fuzz/corpus"):
        for folder, _, files in sorted(os.walk(os.path.join(REPO, root))):
            for name in sorted(files):
                path = os.path.join(folder, name)
                out.append((os.path.relpath(path, REPO), path))
    for script, folder in (("bench/make_bench_songs.py", "bench-songs"),
                           ("bench/make_quality_songs.py", "quality-songs")):
        target = os.path.join(scratch, folder)
        subprocess.run([sys.executable, os.path.join(REPO, script), target], check=True,
                       stdout=subprocess.DEVNULL)
        for name in sorted(os.listdir(target)):
            out.append((folder + "/" + name, os.path.join(target, name)))
    return out


def digest(*parts):
    h = hashlib.sha256()
    for part in parts:
        data = part if isinstance(part, bytes) else str(part).encode()
        h.update(len(data).to_bytes(8, "little"))
        h.update(data)
    return h.hexdigest()[:24]


def run(args, cwd):
    r = subprocess.run(args, cwd=cwd, capture_output=True, timeout=300)
    return r.returncode, r.stdout, r.stderr


def cases_of(bin_dir, name, path):
    """The digests of one song, as (case, digest) pairs."""
    out = []
    with tempfile.TemporaryDirectory(prefix="tarvonel-regress-") as work:
        # The console names the song: under one name for every song.
        song = os.path.join(work, "song.bin")
        shutil.copyfile(path, song)
        for tag, options in (("convert", []), ("convert-any", ["--any-check-string"])):
            status, printed, errors = run([os.path.join(bin_dir, "tarvonel"), *options, "song.bin"], work)
            made = os.path.join(work, "song_vexa.ym")
            written = open(made, "rb").read() if os.path.exists(made) else b"(none)"
            if os.path.exists(made):
                os.remove(made)
            out.append((name + " " + tag, digest(status, printed, errors, written)))
        wav = os.path.join(bin_dir, "tarvonel-wav")
        status, printed, errors = run([wav, "--info", "--json", "song.bin"], work)
        out.append((name + " info", digest(status, printed, errors)))
        for tag, options in RENDERS.items():
            status, rendered, errors = run([wav, *SECONDS, *options, "-o", "-", "song.bin"], work)
            out.append((name + " " + tag, digest(status, rendered, errors)))
    return out


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    bin_dir, digests, record = os.path.abspath(argv[1]), argv[2], "--record" in argv[3:]
    with tempfile.TemporaryDirectory(prefix="tarvonel-songs-") as scratch:
        all_songs = songs(scratch)
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            results = list(pool.map(lambda s: cases_of(bin_dir, *s), all_songs))
    got = [pair for result in results for pair in result]
    if record:
        with open(digests, "w") as f:
            f.write("# tests/regress/regress.py's digests: case, then digest\n")
            for case, value in got:
                f.write(f"{case}\t{value}\n")
        print(f"regress: {len(got)} digests of {len(all_songs)} songs recorded in {digests}")
        return 0
    want = {}
    for line in open(digests):
        if line.startswith("#") or not line.strip():
            continue
        case, value = line.rstrip("\n").rsplit("\t", 1)
        want[case] = value
    differ = [case for case, value in got if want.get(case) != value]
    missing = sorted(set(want) - {case for case, _ in got})
    for case in differ[:30]:
        print("differs: " + case)
    for case in missing[:30]:
        print("not made: " + case)
    if differ or missing:
        print(f"regress: {len(differ)} of {len(got)} outputs differ, {len(missing)} not made")
        return 1
    print(f"regress: all {len(got)} outputs of {len(all_songs)} songs as recorded")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
