#!/usr/bin/python3
"""The sound of the two rendering modes, measured: renders the songs of
make_quality_songs.py with tarvonel-wav --float (songReadFloat, 44100 Hz,
mono) in the exact and the high mode and prints, for each mode:

  alias     the aliased partials of the period-20 tone (6250 Hz at 2 MHz)
            against its fundamental: a 4-term Blackman-Harris window over
            2^18 samples from 0.5 s on; the aliased power is what lies
            outside the DC bins (below 2 Hz) and outside +-8 bins of the
            fundamental and of each harmonic below 22050 Hz, in dB against
            the fundamental's +-8 bins (floor -60 dB, goal -80 dB); once
            more from the 16-bit samples of songRead (tarvonel-wav without
            --float), whose rounding is the floor there
  sweep     each frame of the sweep (882 samples) from its 65th sample on,
            fitted by least squares with DC and the odd harmonics of its tone
            below 21.5 kHz; the residual's power per degree of freedom left
            against the fitted fundamental's; the median of each octave band
            of the fundamental, and the worst band from 125 Hz to 16 kHz
            (floor -50 dB, goal -70 dB)
  response  the output's frequency response from the step song's step
            (its derivative's spectrum), the most it moves from 20 Hz to
            16 kHz against 1 kHz (floor +-1 dB, goal +-0.5 dB), and when the
            step has settled below 1% of its size (at most 150 ms)
  envelope  the envelope's steps per ramp counted in the slow saw: the ramp's
            length over the plateaus' median length (32)

and writes quality-tone.png into OUT: the period-20 tone's spectrum in
both modes, side by side. Uses Debian's numpy and matplotlib, hence
/usr/bin/python3.

Usage: quality.py TARVONEL_WAV OUT_FOLDER [--check] [--routes HIGH_ROUTE_WAV]
With --check it exits with 1 when a figure of the high mode misses its floor.
With --routes it measures the high mode once more with each of its routes
forced (sorted and merged), through the test program high_route_render, and
checks those figures too.

The YM6 of songs with timer effects against the songs played live:

  quality.py --timer TARVONEL_WAV TARVONEL SNDH_FOLDER [--quality MODE] [--check]

renders each timer fixture of SNDH_FOLDER (sid, drum, buzzer, mixall) as
tarvonel-wav plays it, every write at its time (the live render), and the
YM6 files tarvonel makes of it: at 50 Hz as plain registers, at 50 Hz with
the timer effects written as YM6 effects (--effects on, the default), and at
4000 Hz (--rate 4000); and prints each one's log-spectral distance (LSD)
against the live render. Both are rendered at 44,100 Hz mono in floats in
the exact mode (the default; --quality high for the other), from their
starts; the LSD is the mean over the frames of a
short-time Fourier transform (a 2,048-sample Hann window, a hop of 512) of
the RMS, over the bins from 20 Hz to 16 kHz, of 10 log10(Pa / Pb), each
power floored at -100 dBFS. With --check it exits with 1 when a 4 kHz YM6
is not within 2 dB.
"""

import os
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
FS = 44100
CLOCK = 2000000


def read_wav(path, floats, bare=False):
    data = open(path, "rb").read()
    at = 0 if bare else data.index(b"data") + 8
    if floats:
        return np.frombuffer(data[at:], dtype="<f4").astype(np.float64)
    return np.frombuffer(data[at:], dtype="<i2").astype(np.float64) / 32768.0


def renderer(wav_bin, quality, route_bin=None, route=None):
    """A function (song, work, rate, floats) -> samples: tarvonel-wav in the
    given quality, or the route program with the high mode's route forced."""
    def render(song, work, rate=FS, floats=True):
        ending = "wav" if route is None else "raw"
        out = os.path.join(work, f"{os.path.basename(song)}.{quality}.{route}.{ending}")
        if route is None:
            command = [wav_bin] + (["--float"] if floats else []) + [
                "--quality", quality, "--rate", str(rate), "-o", out, song]
        else:
            command = [route_bin, route, str(rate), "float" if floats else "16", song, out]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        return read_wav(out, floats, bare=route is not None)
    return render


def blackman_harris(n):
    k = np.arange(n)
    a = (0.35875, 0.48829, 0.14128, 0.01168)
    return (a[0] - a[1] * np.cos(2 * np.pi * k / n) + a[2] * np.cos(4 * np.pi * k / n)
            - a[3] * np.cos(6 * np.pi * k / n))


def tone_frequency(period):
    # The step the chip takes, as its frequency at the output rate.
    step = (CLOCK << 28) // (period * FS)
    return step * FS / 2**32


def spectrum(y):
    n = 1 << 18
    seg = y[FS // 2:FS // 2 + n]
    return np.abs(np.fft.rfft(seg * blackman_harris(n))) ** 2, FS / n


def alias_db(y):
    power, bin_hz = spectrum(y)
    f0 = tone_frequency(20)
    keep = np.ones(len(power), bool)
    keep[:int(2 / bin_hz) + 1] = False
    fundamental = 0.0
    k = 1
    while k * f0 < FS / 2:
        b = int(round(k * f0 / bin_hz))
        band = slice(max(b - 8, 0), b + 9)
        if k == 1:
            fundamental = power[band].sum()
        keep[band] = False
        k += 1
    return 10 * np.log10(power[keep].sum() / fundamental)


def sweep_bands(y):
    per_frame = FS // 50
    results = {}
    for f in range(4000):
        period = 4000 - f
        f0 = tone_frequency(period)
        if f0 < 125 or f0 > 16000:
            continue
        seg = y[f * per_frame + 64:(f + 1) * per_frame]
        if len(seg) < per_frame - 64:
            break
        t = np.arange(f * per_frame + 64, (f + 1) * per_frame)
        columns = [np.ones(len(t))]
        h = 1
        while h * f0 < 21500:
            columns += [np.sin(2 * np.pi * h * f0 * t / FS), np.cos(2 * np.pi * h * f0 * t / FS)]
            h += 2
        a = np.stack(columns, axis=1)
        coef, _, _, _ = np.linalg.lstsq(a, seg, rcond=None)
        residual = seg - a @ coef
        dof = len(seg) - a.shape[1]
        noise = (residual @ residual) / dof
        fundamental = (coef[1] ** 2 + coef[2] ** 2) / 2
        band = int(np.floor(np.log2(f0 / 125)))
        results.setdefault(band, []).append(10 * np.log10(noise / fundamental))
    return {125 * 2**b: float(np.median(v)) for b, v in sorted(results.items())}


def response(y, fs=FS):
    step_at = fs
    s = y[step_at - 4096:step_at + (1 << 16)]
    h = np.diff(s)
    magnitude = np.abs(np.fft.rfft(h, 1 << 17))
    freqs = np.fft.rfftfreq(1 << 17, 1 / fs)
    ref = magnitude[np.argmin(np.abs(freqs - 1000))]
    band = (freqs >= 20) & (freqs <= 16000)
    db = 20 * np.log10(magnitude[band] / ref)
    size = np.max(np.abs(y[step_at - 100:step_at + 200] - y[step_at - 200]))
    after = np.abs(y[step_at:] - y[-1])
    above = np.nonzero(after > 0.01 * size)[0]
    settle_ms = (above[-1] + 1) * 1000 / fs if len(above) else 0.0
    return float(db.min()), float(db.max()), settle_ms


def envelope_steps(y, quality):
    if quality == "high":
        # Undo the high-pass (y[n] = r y[n-1] + x[n]) to see the staircase.
        r = np.float32(1.0) - np.float32(2 * 3.14159265358979 * 5.3 / FS)
        x = y[1:] - float(r) * y[:-1]
        y = np.cumsum(x)
    ramp = int(round(256 * 4000 / CLOCK * FS))
    seg = y[FS: FS + 4 * ramp]
    d = np.abs(seg[24:] - seg[:-24])
    jumps = d > 2e-4
    starts = np.nonzero(jumps[1:] & ~jumps[:-1])[0]
    gaps = np.diff(starts)
    gaps = gaps[gaps > 64]
    return int(round(ramp / np.median(gaps))) if len(gaps) else 0


def picture(spectra, out):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, axes = plt.subplots(1, 2, figsize=(12, 4.2), sharey=True)
    for ax, (quality, (power, bin_hz)) in zip(axes, spectra.items()):
        freqs = np.arange(len(power)) * bin_hz
        db = 10 * np.log10(power / power.max() + 1e-30)
        ax.plot(freqs / 1000, db, linewidth=0.6)
        ax.set_title(f"period 20 (6250 Hz at 2 MHz), {quality} mode")
        ax.set_xlabel("kHz")
        ax.set_xlim(0, 22.05)
        ax.set_ylim(-160, 5)
        ax.grid(alpha=0.3)
    axes[0].set_ylabel("dB against the fundamental")
    fig.tight_layout()
    fig.savefig(out, dpi=110)


def main():
    wav_bin, out_dir = sys.argv[1], sys.argv[2]
    options = sys.argv[3:]
    check = "--check" in options
    route_bin = options[options.index("--routes") + 1] if "--routes" in options else None
    modes = [("exact", renderer(wav_bin, "exact")), ("high", renderer(wav_bin, "high"))]
    if route_bin is not None:
        modes += [(f"high mode, {route} route forced", renderer(wav_bin, "high", route_bin, route))
                  for route in ("sorted", "merged")]
    os.makedirs(out_dir, exist_ok=True)
    failed = []
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([sys.executable, os.path.join(HERE, "make_quality_songs.py"), work], check=True)
        spectra = {}
        for quality, render in modes:
            song = lambda name: os.path.join(work, name)
            tone = render(song("tone-20.ym"), work)
            if quality in ("exact", "high"):
                spectra[quality] = spectrum(tone)
            alias = alias_db(tone)
            alias16 = alias_db(render(song("tone-20.ym"), work, floats=False))
            bands = sweep_bands(render(song("sweep.ym"), work))
            worst = max(bands.values())
            low, high, settle = response(render(song("step.ym"), work))
            steps = envelope_steps(render(song("envelope-slow.ym"), work),
                                   "exact" if quality == "exact" else "high")
            print(f"{quality}:" if "route" in quality else f"{quality} mode:")
            print(f"  aliased partials, period 20:  {alias:7.1f} dB")
            print(f"  the same in 16-bit samples:   {alias16:7.1f} dB")
            print("  sweep, median by octave band: " +
                  ", ".join(f"{int(f)} Hz {v:.1f} dB" for f, v in bands.items()))
            print(f"  worst band, 125 Hz-16 kHz:   {worst:7.1f} dB")
            print(f"  response, 20 Hz-16 kHz:      {low:+.2f} to {high:+.2f} dB; "
                  f"a step settles below 1% in {settle:.0f} ms")
            print(f"  envelope steps per ramp:     {steps}")
            low48, high48, settle48 = response(render(song("step.ym"), work, 48000), 48000)
            print(f"  at 48000 Hz: response {low48:+.2f} to {high48:+.2f} dB; "
                  f"settles in {settle48:.0f} ms")
            if quality != "exact":
                misses = []
                if alias > -60:
                    misses.append(f"aliasing {alias:.1f} dB")
                if alias16 > -60:
                    misses.append(f"aliasing in 16-bit samples {alias16:.1f} dB")
                if worst > -50:
                    misses.append(f"sweep {worst:.1f} dB")
                if low < -1 or high > 1:
                    misses.append(f"response {low:+.2f}..{high:+.2f} dB")
                if settle > 150:
                    misses.append(f"settling {settle:.0f} ms")
                if low48 < -1 or high48 > 1 or settle48 > 150:
                    misses.append(f"at 48000 Hz {low48:+.2f}..{high48:+.2f} dB, {settle48:.0f} ms")
                if steps != 32:
                    misses.append(f"{steps} envelope steps")
                failed += [f"{quality}: {m}" for m in misses]
        picture(spectra, os.path.join(out_dir, "quality-tone.png"))
        print("wrote " + os.path.join(out_dir, "quality-tone.png"))
    if check and failed:
        print("the high mode misses its floor: " + "; ".join(failed))
        return 1
    return 0


def lsd(a, b, fs=FS, size=2048, hop=512):
    """The log-spectral distance of a against b, in dB (see the usage)."""
    n = min(len(a), len(b))
    count = (n - size) // hop + 1
    window = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(size) / size)
    at = np.arange(size)[None, :] + hop * np.arange(count)[:, None]
    freqs = np.fft.rfftfreq(size, 1 / fs)
    band = (freqs >= 20) & (freqs <= 16000)
    # A full-scale sine's peak bin is 0 dBFS.
    scale = (window.sum() / 2) ** 2
    floor = 10 ** (-100 / 10)

    def powers(x):
        spectra = np.fft.rfft(x[:n][at] * window, axis=1)[:, band]
        return np.maximum(np.abs(spectra) ** 2 / scale, floor)

    d = 10 * np.log10(powers(a) / powers(b))
    return float(np.mean(np.sqrt(np.mean(d ** 2, axis=1))))


TIMER_SONGS = ("sid", "drum", "buzzer", "mixall")


def timer_main(args):
    wav_bin, converter, folder = args[0], args[1], args[2]
    check = "--check" in args
    quality = args[args.index("--quality") + 1] if "--quality" in args else "exact"
    failed = []
    with tempfile.TemporaryDirectory() as work:
        def render(song):
            out = song + ".wav"
            subprocess.run([wav_bin, "--float", "--quality", quality, "-o", out, song],
                           check=True, stdout=subprocess.DEVNULL)
            return read_wav(out, True)

        def converted(song, options, name):
            subprocess.run([converter] + options + [song], check=True, stdout=subprocess.DEVNULL)
            made = os.path.join(work, name + ".ym")
            os.replace(os.path.splitext(song)[0] + "_vexa.ym", made)
            return made

        print(f"LSD against the live render (dB), the {quality} mode:")
        print(f"  {'song':8}  {'50 Hz plain':>11}  {'50 Hz effects':>13}  {'4000 Hz':>7}")
        for name in TIMER_SONGS:
            song = os.path.join(work, name + ".sndh")
            with open(os.path.join(folder, name + ".sndh"), "rb") as f, open(song, "wb") as g:
                g.write(f.read())
            live = render(song)
            plain = lsd(render(converted(song, ["--effects", "off"], name + "-plain")), live)
            effects = lsd(render(converted(song, [], name + "-effects")), live)
            fast = lsd(render(converted(song, ["--rate", "4000"], name + "-4000")), live)
            print(f"  {name:8}  {plain:11.2f}  {effects:13.2f}  {fast:7.2f}")
            if fast > 2:
                failed.append(f"{name} at 4000 Hz: {fast:.2f} dB")
    if check and failed:
        print("not within 2 dB of the live render: " + "; ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(timer_main(sys.argv[2:]) if sys.argv[1:2] == ["--timer"] else main())
