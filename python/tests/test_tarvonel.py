"""The Python package against the programs: its samples are tarvonel-wav's
in every mode, its frames the converter's YM6 rows; refusals raise; it works
without numpy.

Run by make test (test-python) with TARVONEL_LIBRARY, TARVONEL_BIN (the
programs' folder) and the package on PYTHONPATH."""

import os
import shutil
import struct
import subprocess
import sys

import pytest

import tarvonel

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
FIXTURES = os.path.join(REPO, "tests", "fixtures")
BIN = os.environ.get("TARVONEL_BIN", os.path.join(REPO, "build", "bin"))
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
from wav_chunks import wav_data  # noqa: E402

np = pytest.importorskip("numpy")

SONGS = [
    os.path.join(REPO, "examples", "dawn.lha"),
    os.path.join(FIXTURES, "play", "ym5-drums.ym"),
    os.path.join(FIXTURES, "play", "ym6-drums-signed.ym"),
    os.path.join(FIXTURES, "play", "ym2-drum.ym"),
    os.path.join(FIXTURES, "play", "vtx-ay.vtx"),
    os.path.join(FIXTURES, "play", "psg-all.psg"),
]


def wav_of(tmp_path, song, *args):
    out = str(tmp_path / "out.wav")
    subprocess.run([os.path.join(BIN, "tarvonel-wav"), *args, "-o", out, song], check=True,
                   stdout=subprocess.DEVNULL)
    return wav_data(out)


MODES = [
    ("exact mono", {}, []),
    ("high mono", {"quality": "high"}, ["--quality", "high"]),
    ("stereo ACB at 48000", {"rate": 48000, "channels": 2, "stereo": "acb", "separation": 60},
     ["--rate", "48000", "--stereo", "acb", "--separation", "60"]),
    ("high stereo, the AY", {"channels": 2, "stereo": "abc", "chip": "ay", "quality": "high"},
     ["--stereo", "abc", "--chip", "ay", "--quality", "high"]),
    ("22050 on the YM", {"rate": 22050, "chip": "ym"}, ["--rate", "22050", "--chip", "ym"]),
]


@pytest.mark.parametrize("song", SONGS, ids=os.path.basename)
@pytest.mark.parametrize("name,options,args", MODES, ids=[m[0] for m in MODES])
def test_samples_are_tarvonel_wavs(tmp_path, song, name, options, args):
    fmt, want = wav_of(tmp_path, song, *args)
    s = tarvonel.Song(song, **options)
    s.set_play_length(1)
    got = s.read(fmt[2] * 3600)
    assert got.dtype == np.int16 and got.shape[1] == fmt[1]
    assert got.tobytes() == want
    # And the floats, unrounded in the high mode, are the same sound.
    f = tarvonel.Song(song, **options)
    f.set_play_length(1)
    floats = f.read_float(fmt[2] * 3600)
    assert floats.dtype == np.float32
    rounded = np.clip(np.rint(floats.astype(np.float64) * 32768), -32768, 32767).astype(np.int16)
    assert rounded.tobytes() == want


def test_seeks_loops_voices_and_fades_are_the_programs(tmp_path):
    song = SONGS[0]
    _, want = wav_of(tmp_path, song, "--start", "5000", "--loops", "2", "--fade", "1", "--mute", "b")
    s = tarvonel.Song(song)
    s.voices = 5
    assert s.voices == 5
    s.set_play_length(2, 1000)
    assert s.seek(5000) == 5000
    assert s.read(10**7).tobytes() == want
    assert len(s.read(100)) == 0, "nothing after the end"
    s.loop = True
    assert s.loop


def test_min_seconds_fills_a_slot_as_tarvonel_wav_does(tmp_path):
    song = SONGS[0]
    _, want = wav_of(tmp_path, song, "--min-seconds", "20", "--fade", "3")
    s = tarvonel.Song(song)
    s.set_play_length(fade_ms=3000, min_seconds=20)
    assert s.read(10**7).tobytes() == want
    with pytest.raises(ValueError):
        s.set_play_length(2, min_seconds=20)


def ym6_rows(path):
    data = open(path, "rb").read()
    assert data[:4] == b"YM6!"
    frames, attributes, drums = struct.unpack(">IIH", data[12:22])
    assert attributes & 1 == 0, "frame-major"
    at = 34
    for _ in range(drums):
        at += 4 + struct.unpack(">I", data[at:at + 4])[0]
    for _ in range(3):
        at = data.index(b"\0", at) + 1
    return np.frombuffer(data[at:at + 16 * frames], dtype=np.uint8).reshape(frames, 16)


# Songs the converter takes (it refuses digidrums and frame-major streams).
CONVERTED = [SONGS[0], os.path.join(REPO, "examples", "dawn.ym"),
             os.path.join(FIXTURES, "blocks.ym.lzh")]


@pytest.mark.parametrize("song", CONVERTED, ids=os.path.basename)
def test_frames_are_the_converters_rows(tmp_path, song):
    copy = tmp_path / os.path.basename(song)
    shutil.copy(song, copy)
    subprocess.run([os.path.join(BIN, "tarvonel"), str(copy)], check=True, cwd=tmp_path,
                   stdout=subprocess.DEVNULL)
    converted = str(copy).split(".")[0] + "_vexa.ym"
    assert np.array_equal(tarvonel.Song(song).frames(), ym6_rows(converted))


def test_info_probe_and_refusals():
    s = tarvonel.Song(open(os.path.join(FIXTURES, "play", "vtx-ay.vtx"), "rb").read())
    info = s.info
    assert info["chip"] == "AY-3-8910" and info["layout"] in tarvonel.STEREO
    assert set(info) == {"title", "author", "comment", "type", "player", "length", "layout",
                         "chip", "year", "program", "tracker", "check_string",
                         "standard_check_string"}
    assert info["player"] is None, "a VTX song names no YM replay routine"
    assert tarvonel.probe(open(SONGS[0], "rb").read()) == "YM6"
    assert tarvonel.probe(SONGS[0]) == "YM6", "a path, as Song takes"
    assert tarvonel.probe(b"hello") is None
    with pytest.raises(tarvonel.SongError, match="^this is not a song of a kind Tarvonel plays$"):
        tarvonel.Song(b"hello, not a song")
    with pytest.raises(tarvonel.SongError, match="^the file does not exist$"):
        tarvonel.Song("/no/such/song.ym")
    with pytest.raises(tarvonel.SongError, match="^YM4 songs cannot be played"):
        tarvonel.Song(b"YM4!" + bytes(40))
    with pytest.raises(ValueError):
        tarvonel.Song(SONGS[1], quality="best")
    s.close()
    with pytest.raises(tarvonel.SongError, match="closed"):
        s.read(10)


def test_texts_it_does_not_have_are_none_and_check_strings_are_told():
    ym3 = tarvonel.Song(b"YM3!" + bytes(14 * 4))
    info = ym3.info
    assert (info["title"], info["author"], info["comment"]) == (None, None, None)
    assert info["player"] == "YM-Chip driver." and info["check_string"] is None
    data = bytearray(open(os.path.join(REPO, "examples", "dawn.ym"), "rb").read())
    assert tarvonel.Song(bytes(data)).info["standard_check_string"] is True
    data[4:12] = b"z\x00Q\xff3!kk"
    odd = tarvonel.Song(bytes(data))
    assert odd.info["check_string"] == b"z\x00Q\xff3!kk"
    assert odd.info["standard_check_string"] is False
    assert odd.read(44100).tobytes() == tarvonel.Song(SONGS[0]).read(44100).tobytes()


def test_properties_names_and_what_is_exported():
    s = tarvonel.Song(SONGS[0], chip="AY-3-8910", stereo="ABC", channels=2)
    assert (s.duration, s.frame_count, s.player_rate) == (15360, 768, 50)
    # The names info gives are taken, in any case, and give the same sound.
    for chip, stereo in [("ay-3-8910", "abc"), ("Ay", "aBc")]:
        t = tarvonel.Song(SONGS[0], chip=chip, stereo=stereo, channels=2)
        assert t.read(4410).tobytes() == tarvonel.Song(SONGS[0], chip="ay", stereo="abc",
                                                       channels=2).read(4410).tobytes()
    ym = tarvonel.Song(SONGS[4], chip="YM2149")
    assert ym.read(100).shape == (100, 1)
    assert sorted(n for n in dir(tarvonel) if not n.startswith("_")) == sorted(tarvonel.__all__)
    namespace = {}
    exec("from tarvonel import *", namespace)
    assert sorted(k for k in namespace if k != "__builtins__") == sorted(tarvonel.__all__)


def test_seek_at_or_past_the_end_is_refused_as_tarvonel_wav_refuses_it(tmp_path):
    s = tarvonel.Song(SONGS[0])
    assert 15340 <= s.seek(15359) <= 15359, "the last frame"
    for ms in (15360, 20000, -1):
        with pytest.raises(ValueError, match="before the end"):
            s.seek(ms)
    r = subprocess.run([os.path.join(BIN, "tarvonel-wav"), "--start", "15360", SONGS[0],
                        str(tmp_path / "x.wav")], capture_output=True, text=True)
    assert r.returncode == 1 and "is not before the song's end" in r.stderr
    # With a play length of two passes the end is theirs.
    s.set_play_length(2)
    assert s.seek(20000) == 20000


# A copy of tests/ay's fixture of four songs (fuzz/corpus keeps the AY
# fixtures, made by tests/ay/make_ay_fixtures.py).
SEVERAL = os.path.join(REPO, "fuzz", "corpus", "zxay", "several.ay")


def test_each_song_of_a_file_plays_as_tarvonel_wav_plays_it(tmp_path):
    s = tarvonel.Song(SEVERAL)
    assert s.subsong == 1, "the file's own first song"
    assert [(x["name"], x["length"], x["fade"], x["length_known"]) for x in s.subsongs] == [
        ("One", 2000, 1000, True), ("Two", 1000, 500, True), ("Three", 180000, 10000, False),
        ("Four", 200, 0, True)]
    first = tarvonel.Song(SEVERAL, subsong=0)
    assert first.subsong == 0 and first.frame_count == 150, "its length, then its fade"
    _, expected = wav_of(tmp_path, SEVERAL, "--subsong", "1")
    assert first.read(len(expected) // 2).tobytes() == expected
    with pytest.raises(tarvonel.SongError, match="INIT"):
        tarvonel.Song(SEVERAL, subsong=3)
    with pytest.raises(tarvonel.SongError, match="holds 4 songs, not a song 4"):
        tarvonel.Song(SEVERAL, subsong=4)
    assert [x["name"] for x in tarvonel.Song(SONGS[0]).subsongs] == ["Dawn over Vexa"]


# A copy of tests/sndh's fixture of three tunes (tests/sndh/make_sndh_fixtures.py).
TUNES = os.path.join(REPO, "tests", "fixtures", "sndh-several.sndh")


def test_each_tune_of_an_sndh_file_plays_as_tarvonel_wav_plays_it(tmp_path):
    s = tarvonel.Song(TUNES)
    assert s.subsong == 1, "the file's default tune"
    assert [(x["name"], x["length"], x["length_known"]) for x in s.subsongs] == [
        ("First", 200, True), ("Second", 400, True), ("Third", 600, True)]
    third = tarvonel.Song(TUNES, subsong=2)
    assert third.subsong == 2 and third.frame_count == 30
    _, expected = wav_of(tmp_path, TUNES, "--subsong", "3")
    assert third.read(len(expected) // 2).tobytes() == expected


# Values ctypes would wrap into range (2**32 + 44100 is 44100 to a 32-bit
# int) and values of the wrong type are refused before the library sees them.
REFUSED = [
    ("rate wraps", lambda: tarvonel.Song(SONGS[0], rate=2**32 + 44100), ValueError),
    ("rate too low", lambda: tarvonel.Song(SONGS[0], rate=1000), ValueError),
    ("rate not whole", lambda: tarvonel.Song(SONGS[0], rate=44100.0), TypeError),
    ("channels", lambda: tarvonel.Song(SONGS[0], channels=3), ValueError),
    ("separation wraps", lambda: tarvonel.Song(SONGS[0], separation=2**32 + 50), ValueError),
    ("stereo unknown", lambda: tarvonel.Song(SONGS[0], stereo="wide"), ValueError),
    ("chip unknown", lambda: tarvonel.Song(SONGS[0], chip="sid"), ValueError),
    ("voices", lambda: setattr(tarvonel.Song(SONGS[0]), "voices", 9), ValueError),
    ("voices wrap", lambda: setattr(tarvonel.Song(SONGS[0]), "voices", 2**32 + 7), ValueError),
    ("loops wrap", lambda: tarvonel.Song(SONGS[0]).set_play_length(2**32), ValueError),
    ("loops negative", lambda: tarvonel.Song(SONGS[0]).set_play_length(-1), ValueError),
    ("fade negative", lambda: tarvonel.Song(SONGS[0]).set_play_length(1, -5), ValueError),
    ("read a fraction", lambda: tarvonel.Song(SONGS[0]).read(1.5), TypeError),
    ("read negative", lambda: tarvonel.Song(SONGS[0]).read(-1), ValueError),
    ("read too many", lambda: tarvonel.Song(SONGS[0]).read(2**31), ValueError),
    ("seek wraps", lambda: tarvonel.Song(SONGS[0]).seek(2**32 + 100), ValueError),
    ("seek a fraction", lambda: tarvonel.Song(SONGS[0]).seek(100.5), TypeError),
    ("subsong negative", lambda: tarvonel.Song(SONGS[0], subsong=-1), ValueError),
    ("subsong wraps", lambda: tarvonel.Song(SONGS[0], subsong=2**32), ValueError),
]


@pytest.mark.parametrize("name,call,error", REFUSED, ids=[r[0] for r in REFUSED])
def test_arguments_out_of_range_are_refused(name, call, error):
    with pytest.raises(error):
        call()


def test_it_works_without_numpy():
    code = (
        "import sys; sys.modules['numpy'] = None\n"
        "import array, tarvonel\n"
        f"s = tarvonel.Song({SONGS[1]!r}, channels=2)\n"
        "a = s.read(1000)\n"
        "assert isinstance(a, array.array) and a.typecode == 'h' and len(a) == 2000\n"
        "f = s.read_float(10)\n"
        "assert f.typecode == 'f' and len(f) == 20\n"
        "rows = s.frames()\n"
        "assert isinstance(rows, array.array) and rows.typecode == 'B' and len(rows) == 16 * s.frame_count\n"
        f"t = tarvonel.Song({SONGS[1]!r}, channels=2)\n"
        "assert t.read(1000) == a\n"
    )
    subprocess.run([sys.executable, "-c", code], check=True, env=os.environ)


def test_pyproject_builds_a_wheel_offline(tmp_path):
    # Debian's setuptools, no network: the backend called as pip would call it.
    source = tmp_path / "source"
    shutil.copytree(os.path.join(REPO, "python"), source,
                    ignore=shutil.ignore_patterns("tests", "__pycache__", "build", "*.egg-info"))
    # The build's pyproject.toml, which carries the project's version.
    build = os.path.dirname(os.environ["TARVONEL_LIBRARY"])
    shutil.copy(os.path.join(build, "python", "pyproject.toml"), source / "pyproject.toml")
    code = ("import setuptools.build_meta as backend, sys\n"
            f"print(backend.build_wheel({str(tmp_path)!r}))\n")
    out = subprocess.run([sys.executable, "-c", code], cwd=source, check=True,
                         capture_output=True, text=True).stdout.strip().splitlines()[-1]
    import zipfile
    names = zipfile.ZipFile(tmp_path / out).namelist()
    assert "tarvonel/__init__.py" in names
    assert out.startswith("tarvonel-" + tarvonel.__version__ + "-"), out


def test_formats_are_the_librarys_table():
    formats = tarvonel.formats()
    names = [f["name"] for f in formats]
    assert len(names) == len(set(names))
    played = {f["name"] for f in formats if f["flags"] & 1 and f["kind"] >= 0}
    for song in SONGS:
        assert tarvonel.probe(song) in played, song
        extension = os.path.splitext(song)[1][1:]
        assert any(extension in f["extensions"] for f in formats), song
    archive = [f for f in formats if f["flags"] & 4]
    assert [f["name"] for f in archive] == ["LHA"] and archive[0]["kind"] == -1
