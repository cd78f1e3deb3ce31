"""The GStreamer plugin as GStreamer's own programs and a Python host use it:
gst-inspect, gst-typefind, gst-launch pipelines with wavenc against
tarvonel-wav, decodebin, gst-discoverer, seeks through python3-gi, gst-play
(playbin) and hostile files.

Run by make test (test-gst) with /usr/bin/python3 -m pytest; the plugin comes
from TARVONEL_GST_PLUGINS (the build's gst folder), the programs from
TARVONEL_BIN, and the registry is a file of the test's own."""

import os
import random
import subprocess
import sys
import tempfile

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
FIXTURES = os.path.join(REPO, "tests", "fixtures")
BIN = os.environ.get("TARVONEL_BIN", os.path.join(REPO, "build", "bin"))
PLUGINS = os.environ.get("TARVONEL_GST_PLUGINS", os.path.join(REPO, "build", "gst"))
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
import lha_stored  # noqa: E402
from wav_chunks import wav_data  # noqa: E402

REGISTRY = tempfile.mkdtemp(prefix="tarvonel-gst-")
os.environ["GST_PLUGIN_PATH"] = PLUGINS
os.environ["GST_REGISTRY"] = os.path.join(REGISTRY, "registry.bin")

gi = pytest.importorskip("gi")
gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402

Gst.init(None)

DAWN = os.path.join(REPO, "examples", "dawn.lha")
SEVERAL = os.path.join(FIXTURES, "ay-several.ay")
KINDS = {
    "YM2": "ym2-drum.ym",
    "YM3b": "ym3b-loop.ym",
    "YM5": "ym5-drums.ym",
    "YM6": "ym6-drums-signed.ym",
    "YM6 frame-major": "ym6-frame-major.ym",
    "VTX": "vtx-ay.vtx",
    "VTX older": "vtx-ym-old.vtx",
    "PSG": "psg-all.psg",
}


def run(*args, timeout=180):
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout)


def tarvonel_wav(tmp_path, song, *args):
    out = str(tmp_path / "reference.wav")
    subprocess.run([os.path.join(BIN, "tarvonel-wav"), *args, "-o", out, song], check=True)
    return wav_data(out)


def launch(tmp_path, song, middle):
    out = str(tmp_path / "launched.wav")
    r = run("gst-launch-1.0", "-q", "filesrc", "location=" + song, "!", *middle.split(), "!",
            "wavenc", "!", "filesink", "location=" + out)
    assert r.returncode == 0, r.stdout + r.stderr
    return wav_data(out)


def test_inspect_shows_the_element_and_the_typefinder():
    element = run("gst-inspect-1.0", "tarvoneldec")
    assert element.returncode == 0, element.stderr
    for part in ("Codec/Decoder/Audio", "audio/x-ym", "loops", "fade", "quality", "chip",
                 "stereo", "separation", "voices", "S16LE", "F32LE"):
        assert part in element.stdout
    plugin = run("gst-inspect-1.0", "tarvonel")
    assert "audio/x-ym: ym, vtx, psg" in plugin.stdout
    assert "1 typefinders" in plugin.stdout


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("packed", [False, True], ids=["plain", "packed"])
def test_typefind_names_audio_x_ym(tmp_path, kind, packed):
    data = open(os.path.join(FIXTURES, "play", KINDS[kind]), "rb").read()
    if packed:
        data = lha_stored.stored(KINDS[kind], data)
    path = tmp_path / "song.dat"  # no telling extension: the bytes decide
    path.write_bytes(data)
    r = run("gst-typefind-1.0", str(path))
    assert r.stdout.strip().endswith("audio/x-ym"), r.stdout + r.stderr


def test_typefind_of_an_sndh_file(tmp_path):
    path = tmp_path / "tune.dat"  # the bytes decide: "SNDH" at 12
    path.write_bytes(open(os.path.join(FIXTURES, "sndh-several.sndh"), "rb").read())
    assert run("gst-typefind-1.0", str(path)).stdout.strip().endswith("audio/x-ym")
    _, want = tarvonel_wav(tmp_path, str(path), "--subsong", "1")
    _, got = launch(tmp_path, str(path), "tarvoneldec quality=exact subsong=0")
    assert got == want


def test_typefind_of_a_gzip_packed_vgm(tmp_path):
    path = tmp_path / "log.dat"  # the bytes decide: a gzip stream of "Vgm "
    path.write_bytes(open(os.path.join(FIXTURES, "vgm-ay.vgz"), "rb").read())
    assert run("gst-typefind-1.0", str(path)).stdout.strip().endswith("audio/x-ym")


def test_typefind_of_an_lh5_archive():
    assert run("gst-typefind-1.0", DAWN).stdout.strip().endswith("audio/x-ym")


CASES = [
    ("mono 44100 exact", DAWN, "tarvoneldec quality=exact", []),
    ("high", DAWN, "tarvoneldec", ["--quality", "high"]),
    ("stereo 48000 through caps", os.path.join(FIXTURES, "play", "vtx-ay.vtx"),
     "tarvoneldec quality=exact ! audio/x-raw,rate=48000,channels=2",
     ["--rate", "48000", "--stereo", "auto"]),
    ("floats, CBA, the AY, voices A and C", os.path.join(FIXTURES, "play", "ym5-drums.ym"),
     "tarvoneldec quality=high stereo=cba chip=ay voices=5 ! audio/x-raw,format=F32LE",
     ["--float", "--quality", "high", "--stereo", "cba", "--chip", "ay", "--solo", "ac"]),
    ("two loops, a fade", os.path.join(FIXTURES, "play", "ym3b-loop.ym"),
     "tarvoneldec quality=exact loops=2 fade=100", ["--loops", "2", "--fade", "0.1"]),
    # The AY fixture of four songs: song 1 (from 0), ending with its own
    # fade unless the fade property says another.
    ("an AY file's song 1", SEVERAL, "tarvoneldec quality=exact subsong=0", ["--subsong", "1"]),
    ("an AY file's song 1, fade=0", SEVERAL, "tarvoneldec quality=exact subsong=0 fade=0",
     ["--subsong", "1", "--fade", "0"]),
    ("a listening slot: min-length, a fade", os.path.join(FIXTURES, "play", "ym3b-loop.ym"),
     "tarvoneldec quality=exact min-length=1 fade=300", ["--min-seconds", "1", "--fade", "0.3"]),
    ("a VGM log", os.path.join(FIXTURES, "vgm-ay.vgm"), "tarvoneldec quality=exact", []),
    ("a VGM log, gzip-packed", os.path.join(FIXTURES, "vgm-ay.vgz"), "tarvoneldec quality=exact", []),
]


@pytest.mark.parametrize("name,song,middle,args", CASES, ids=[c[0] for c in CASES])
def test_wavenc_data_equals_tarvonel_wav(tmp_path, name, song, middle, args):
    want_fmt, want = tarvonel_wav(tmp_path, song, *args)
    got_fmt, got = launch(tmp_path, song, middle)
    assert got_fmt[1:3] == want_fmt[1:3], "channels and rate"
    assert got == want


def test_decodebin_picks_the_element(tmp_path):
    _, want = tarvonel_wav(tmp_path, DAWN, "--quality", "high")
    _, got = launch(tmp_path, DAWN, "decodebin ! audioconvert ! audio/x-raw,format=S16LE")
    assert got == want


def test_discoverer_shows_duration_and_tags():
    r = run("gst-discoverer-1.0", "-v", DAWN)
    assert r.returncode == 0, r.stderr
    assert "Duration: 0:00:15.360000000" in r.stdout
    for tag in ("Dawn over Vexa", "The Tarvonel developers", "YM 6", "Seekable: yes"):
        assert tag in r.stdout, r.stdout


def pull_to_the_end(pipeline, sink):
    """Plays the pipeline and gives the bytes its appsink gets to the end."""
    pipeline.set_state(Gst.State.PLAYING)
    out = bytearray()
    while True:
        sample = sink.emit("try-pull-sample", 10 * Gst.SECOND)
        if sample is None:
            return bytes(out)
        buffer = sample.get_buffer()
        out += buffer.extract_dup(0, buffer.get_size())


def pull(pipeline_text, seeks=()):
    """The bytes an appsink gets from a pipeline, after the seeks (in ms)
    made one after another once it has prerolled."""
    pipeline = Gst.parse_launch(pipeline_text + " ! appsink name=sink sync=false")
    sink = pipeline.get_by_name("sink")
    pipeline.set_state(Gst.State.PAUSED)
    assert pipeline.get_state(10 * Gst.SECOND)[0] == Gst.StateChangeReturn.SUCCESS
    out = bytearray()
    for ms in seeks:
        assert pipeline.seek_simple(Gst.Format.TIME, Gst.SeekFlags.FLUSH | Gst.SeekFlags.ACCURATE,
                                    ms * Gst.MSECOND)
        pipeline.get_state(10 * Gst.SECOND)
    out += pull_to_the_end(pipeline, sink)
    ok, duration = pipeline.query_duration(Gst.Format.TIME)
    pipeline.set_state(Gst.State.NULL)
    return bytes(out), duration if ok else None


def test_seeks_equal_start(tmp_path):
    caps = "audio/x-raw,format=S16LE,rate=44100,channels=1"
    base = f"filesrc location={DAWN} ! tarvoneldec quality=exact ! {caps}"
    _, want = tarvonel_wav(tmp_path, DAWN, "--start", "5000")
    got, duration = pull(base, [5000])
    assert duration == 15360 * Gst.MSECOND
    assert got == want
    # A second seek, back, after one forward.
    _, want = tarvonel_wav(tmp_path, DAWN, "--start", "1200")
    got, _ = pull(base, [9000, 1200])
    assert got == want
    # Two passes: the duration is theirs, and a seek past the first pass
    # lands in the second and plays to the end of the two.
    _, two = tarvonel_wav(tmp_path, DAWN, "--loops", "2")
    frames = len(two) // 2
    looped = f"filesrc location={DAWN} ! tarvoneldec quality=exact loops=2 ! {caps}"
    got, duration = pull(looped, [20000])
    assert duration == frames * Gst.SECOND // 44100
    assert 0 < len(got) // 2 < frames - 20 * 44100 + 44100


def test_gst_play_plays_the_song(tmp_path):
    out = str(tmp_path / "played.wav")
    r = run("gst-play-1.0", "--no-interactive", "-q",
            "--audiosink=wavenc ! filesink location=" + out, DAWN, timeout=180)
    assert r.returncode == 0, r.stdout + r.stderr
    _, want = tarvonel_wav(tmp_path, DAWN, "--quality", "high")
    fmt, got = wav_data(out)
    assert len(got) // (fmt[5] // 8 * fmt[1]) == len(want) // 2, "the whole song"


def hostile_files():
    rng = random.Random(5)
    vtx = bytearray(open(os.path.join(FIXTURES, "play", "vtx-ay.vtx"), "rb").read())
    cut = open(DAWN, "rb").read()[:300]
    noise = bytes(rng.randrange(256) for _ in range(4000))
    vtx[12:16] = b"\xff\xff\xff\x7f"  # an unpacked size far beyond the data
    return {"noise": noise, "cut archive": cut, "lying VTX": bytes(vtx), "empty": b"",
            "YM6 header alone": b"YM6!LeOnArD!" + b"\xff" * 22}


@pytest.mark.parametrize("name", list(hostile_files()))
def test_a_hostile_file_is_an_error_message(tmp_path, name):
    path = tmp_path / "hostile.ym"
    path.write_bytes(hostile_files()[name])
    r = run("gst-launch-1.0", "filesrc", "location=" + str(path), "!", "tarvoneldec", "!",
            "fakesink")
    assert r.returncode != 0
    assert "ERROR" in r.stdout + r.stderr


def tags_of(path, element="tarvoneldec"):
    """The tags the element posts while it plays the file to its end."""
    pipeline = Gst.parse_launch(f"filesrc name=src ! {element} ! fakesink sync=false")
    pipeline.get_by_name("src").set_property("location", str(path))
    bus = pipeline.get_bus()
    pipeline.set_state(Gst.State.PLAYING)
    tags = {}
    while True:
        message = bus.timed_pop_filtered(10 * Gst.SECOND, Gst.MessageType.TAG |
                                         Gst.MessageType.EOS | Gst.MessageType.ERROR)
        assert message is not None and message.type != Gst.MessageType.ERROR
        if message.type == Gst.MessageType.EOS:
            break
        taglist = message.parse_tag()
        for i in range(taglist.n_tags()):
            name = taglist.nth_tag_name(i)
            if name == "datetime":
                tags[name] = taglist.get_date_time(name)[1]
            else:
                tags[name] = taglist.get_value_index(name, 0)
    pipeline.set_state(Gst.State.NULL)
    return tags


def test_tags_are_what_the_song_has_of_its_own(tmp_path):
    # A YM3 song's texts are only its kind's placeholders: the title is the
    # file's name, and there is no artist or comment.
    ym3 = tmp_path / "Tune of Ys.ym"
    ym3.write_bytes(b"YM3!" + bytes(14 * 10))
    tags = tags_of(ym3)
    assert tags["title"] == "Tune of Ys.ym"
    assert "artist" not in tags and "comment" not in tags
    assert tags["audio-codec"] == "YM 3"
    # A VTX song's program is the album, its year the date; the player's
    # name is no encoder.
    tags = tags_of(os.path.join(FIXTURES, "play", "vtx-ay.vtx"))
    assert (tags["title"], tags["artist"], tags["album"]) == ("Title", "Author", "Program")
    assert tags["datetime"].get_year() == 1999 and not tags["datetime"].has_month()
    assert "encoder" not in tags
    tags = tags_of(DAWN)
    assert tags["title"] == "Dawn over Vexa" and "encoder" not in tags and "album" not in tags


def pull_seek(pipeline_text, seek):
    """The bytes an appsink gets after one seek event, and whether the seek
    was taken; the stream must end by itself (EOS) afterwards."""
    pipeline = Gst.parse_launch(pipeline_text + " ! appsink name=sink sync=false")
    sink = pipeline.get_by_name("sink")
    pipeline.set_state(Gst.State.PAUSED)
    assert pipeline.get_state(10 * Gst.SECOND)[0] == Gst.StateChangeReturn.SUCCESS
    taken = pipeline.send_event(seek)
    pipeline.get_state(10 * Gst.SECOND)
    out = pull_to_the_end(pipeline, sink)
    assert sink.get_property("eos"), "the stream ended with EOS"
    pipeline.set_state(Gst.State.NULL)
    return taken, out


def test_seeks_with_a_stop_from_the_end_and_refused(tmp_path):
    caps = "audio/x-raw,format=S16LE,rate=44100,channels=1"
    base = f"filesrc location={DAWN} ! tarvoneldec quality=exact ! {caps}"
    flags = Gst.SeekFlags.FLUSH | Gst.SeekFlags.ACCURATE
    SET, END, NONE = Gst.SeekType.SET, Gst.SeekType.END, Gst.SeekType.NONE

    def seek(rate, start_type, start, stop_type, stop):
        return Gst.Event.new_seek(rate, Gst.Format.TIME, flags, start_type, start, stop_type, stop)

    # A stop ends the stream there: 3 s from 2 s on.
    _, want = tarvonel_wav(tmp_path, DAWN, "--start", "2000", "--seconds", "3")
    taken, got = pull_seek(base, seek(1.0, SET, 2 * Gst.SECOND, SET, 5 * Gst.SECOND))
    assert taken and got == want
    # A start from the end: the last second of the song's 15.36 s.
    _, want = tarvonel_wav(tmp_path, DAWN, "--start", "14360")
    taken, got = pull_seek(base, seek(1.0, END, -Gst.SECOND, NONE, -1))
    assert taken and got == want
    # What it cannot do is refused, and the song plays on from its start.
    _, whole = tarvonel_wav(tmp_path, DAWN)
    for name, event in [("a stop before the start", seek(1.0, SET, 5 * Gst.SECOND, SET, Gst.SECOND)),
                        ("rate 2.0", seek(2.0, SET, Gst.SECOND, NONE, -1)),
                        ("backwards", seek(-1.0, SET, 0, SET, Gst.SECOND)),
                        ("a start past the end", seek(1.0, SET, 20 * Gst.SECOND, NONE, -1))]:
        taken, got = pull_seek(base, event)
        assert not taken, name
        assert got == whole, name
    # Forever (loops=0) has no end to seek from.
    forever = f"filesrc location={DAWN} ! tarvoneldec quality=exact loops=0 ! {caps}"
    pipeline = Gst.parse_launch(forever + " ! fakesink")
    pipeline.set_state(Gst.State.PAUSED)
    assert pipeline.get_state(10 * Gst.SECOND)[0] == Gst.StateChangeReturn.SUCCESS
    assert not pipeline.send_event(seek(1.0, END, -Gst.SECOND, NONE, -1))
    pipeline.set_state(Gst.State.NULL)


def test_the_debug_category_logs_the_load_and_the_caps(tmp_path):
    env = dict(os.environ, GST_DEBUG="tarvoneldec:5", GST_DEBUG_NO_COLOR="1")
    r = subprocess.run(["gst-launch-1.0", "-q", "filesrc", "location=" + DAWN, "!", "tarvoneldec",
                        "!", "fakesink"], capture_output=True, text=True, timeout=180, env=env)
    assert r.returncode == 0, r.stderr
    assert "tarvoneldec" in r.stderr and "loaded a song of" in r.stderr and "YM 6" in r.stderr
    assert "caps audio/x-raw" in r.stderr
    inspect = run("gst-inspect-1.0", "--gst-debug-help")
    assert "tarvoneldec" in inspect.stdout


def test_a_refusal_is_in_a_listeners_words(tmp_path):
    path = tmp_path / "song.ym"
    path.write_bytes(b"YM4!" + bytes(40))
    r = run("gst-launch-1.0", "filesrc", "location=" + str(path), "!", "tarvoneldec", "!",
            "fakesink")
    out = r.stdout + r.stderr
    assert "This song cannot be played: YM4 songs cannot be played" in out, out
    assert "output file" not in out and "header" not in out


def test_an_ay_files_songs_are_a_toc_and_toc_select_plays_one(tmp_path):
    caps = "audio/x-raw,format=S16LE,rate=44100,channels=1"
    pipeline = Gst.parse_launch(f"filesrc location={SEVERAL} ! tarvoneldec quality=exact ! {caps}"
                                " ! appsink name=sink sync=false")
    sink = pipeline.get_by_name("sink")
    pipeline.set_state(Gst.State.PAUSED)
    assert pipeline.get_state(10 * Gst.SECOND)[0] == Gst.StateChangeReturn.SUCCESS
    message = pipeline.get_bus().timed_pop_filtered(5 * Gst.SECOND, Gst.MessageType.TOC)
    assert message is not None, "a TOC message"
    toc, _ = message.parse_toc()
    songs = []
    for entry in toc.get_entries():
        tags = entry.get_tags()
        songs.append((entry.get_uid(), tags.get_string(Gst.TAG_TITLE)[1],
                      tags.get_uint(Gst.TAG_TRACK_NUMBER)[1],
                      tags.get_uint64(Gst.TAG_DURATION)[1] // Gst.MSECOND))
    assert songs == [("song-1", "One", 1, 3000), ("song-2", "Two", 2, 1500),
                     ("song-3", "Three", 3, 190000), ("song-4", "Four", 4, 200)]
    # Not a song of the file, and song 4, whose INIT never returns: refused.
    for uid in ("song-9", "track-1", "song-4"):
        assert not pipeline.send_event(Gst.Event.new_toc_select(uid)), uid
    assert pipeline.send_event(Gst.Event.new_toc_select("song-1"))
    pipeline.get_state(10 * Gst.SECOND)
    got = pull_to_the_end(pipeline, sink)
    pipeline.set_state(Gst.State.NULL)
    _, want = tarvonel_wav(tmp_path, SEVERAL, "--subsong", "1")
    assert got == want
