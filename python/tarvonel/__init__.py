"""Tarvonel: YM chip-music songs in Python.

A thin layer over the Tarvonel library (libtarvonel.so.1) through ctypes:
load a song (YM2 to YM6, VTX, PSG, plain or in an LHA archive), read its
texts, render it as numpy arrays (or arrays of the standard library when
numpy is not there) and look at its register frames.

    import tarvonel
    song = tarvonel.Song("song.ym", rate=48000, channels=2, quality="high")
    print(song.info["title"], song.info["length"])
    pcm = song.read(48000)          # int16, shape (48000, 2)
    rows = song.frames()            # uint8, shape (frame count, 16)

The library is looked for, in this order: at the path written into the
package when it was installed (make install, the Debian package); at the
path in the environment variable TARVONEL_LIBRARY (an uninstalled build's
libtarvonel.so.1); through the system's search (ctypes.util.find_library).

Every argument is checked here before the library sees it: a value out of
its range raises ValueError, one of the wrong type TypeError.

A Song is not safe to share between threads without a lock of the caller's.
"""

import array as _array
import ctypes as _ctypes
import ctypes.util as _ctypes_util
import operator as _operator
import os as _os

try:
    import numpy as _numpy
except ImportError:  # numpy is optional
    _numpy = None

__all__ = ["Song", "SongError", "probe", "QUALITY", "STEREO", "CHIP"]

STEREO = {"auto": 0, "mono": 1, "abc": 2, "acb": 3, "bac": 4, "bca": 5, "cab": 6, "cba": 7}
# The chips by the names info gives them too.
CHIP = {"auto": 0, "ym": 1, "ay": 2, "ym2149": 1, "ay-3-8910": 2}
QUALITY = {"exact": 0, "high": 1}
_CHIP_NAMES = {0: None, 1: "YM2149", 2: "AY-3-8910"}
_STEREO_NAMES = {v: k for k, v in STEREO.items()}
_KINDS = {0: "YM2", 1: "YM3", 2: "YM4", 3: "YM5", 4: "YM6", 8: "VTX", 9: "PSG"}
_UINT32_MAX = 0xFFFFFFFF
# What songProbe is given of a file: its first bytes.
_PROBE_BYTES = 1 << 16


class SongError(Exception):
    """A song the library refuses, or a call it refuses; the message is the
    library's reason, in a listener's words."""


class _SongInfo(_ctypes.Structure):
    _fields_ = [
        ("name", _ctypes.c_char_p),
        ("author", _ctypes.c_char_p),
        ("comment", _ctypes.c_char_p),
        ("type", _ctypes.c_char_p),
        ("player", _ctypes.c_char_p),
        ("duration_seconds", _ctypes.c_int32),
        ("duration_ms", _ctypes.c_int32),
    ]


class _SongDetails(_ctypes.Structure):
    _fields_ = [
        ("program", _ctypes.c_char_p),
        ("tracker", _ctypes.c_char_p),
        ("year", _ctypes.c_int32),
        ("chip", _ctypes.c_int32),
        ("layout", _ctypes.c_int32),
    ]


def _installed_library():
    """The library the package was installed with, or None (a source tree)."""
    try:
        from ._installed import LIBRARY
    except ImportError:
        return None
    return LIBRARY if _os.path.exists(LIBRARY) else None


def _load_library():
    path = (_installed_library() or _os.environ.get("TARVONEL_LIBRARY")
            or _ctypes_util.find_library("tarvonel"))
    if not path:
        raise ImportError(
            "tarvonel: the library libtarvonel.so.1 was not found; install it, or set "
            "TARVONEL_LIBRARY to its path")
    lib = _ctypes.CDLL(path)
    ctypes = _ctypes
    p, i32, u32, u64 = ctypes.c_void_p, ctypes.c_int32, ctypes.c_uint32, ctypes.c_uint64
    signatures = {
        "songCreate": (p, []),
        "songDestroy": (None, [p]),
        "songOpenFile": (ctypes.c_int, [p, ctypes.c_char_p]),
        "songOpenMemory": (ctypes.c_int, [p, ctypes.c_char_p, i32]),
        "songLastError": (ctypes.c_char_p, [p]),
        "songSetOutput": (ctypes.c_int, [p, i32, i32]),
        "songSetStereo": (ctypes.c_int, [p, i32, i32]),
        "songSetVoiceMask": (ctypes.c_int, [p, u32]),
        "songSetChipModel": (ctypes.c_int, [p, i32]),
        "songSetQuality": (ctypes.c_int, [p, i32]),
        "songRead": (i32, [p, p, i32]),
        "songReadFloat": (i32, [p, p, i32]),
        "songSetPlayLength": (None, [p, u64, u64]),
        "songGetPassLength": (u64, [p, u32]),
        "songSeekExact": (u32, [p, u32]),
        "songGetPosition": (u32, [p]),
        "songSetLoop": (None, [p, i32]),
        "songGetInfo": (None, [p, ctypes.POINTER(_SongInfo)]),
        "songGetSongDetails": (None, [p, ctypes.POINTER(_SongDetails)]),
        "songGetFrameCount": (i32, [p]),
        "songGetFrame": (ctypes.c_int, [p, i32, p]),
        "songGetOutputChannels": (i32, [p]),
        "songGetOutputRate": (i32, [p]),
        "songProbe": (i32, [ctypes.c_char_p, i32]),
        "songLibraryVersion": (ctypes.c_char_p, []),
        "songGetLength": (u32, [p]),
        "songGetPlayerRate": (i32, [p]),
        "songGetType": (i32, [p]),
        "songHasOwnTexts": (i32, [p]),
        "songGetCheckString": (i32, [p, ctypes.c_char_p]),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments
    return lib


_lib = _load_library()
__version__ = _lib.songLibraryVersion().decode("ascii")


def _text(raw):
    # The songs' texts are 8-bit: each byte is the character of its code.
    return raw.decode("latin-1") if raw else ""


def _choice(table, value, what):
    if isinstance(value, str) and value.lower() in table:
        return table[value.lower()]
    raise ValueError(f"{what} takes one of {', '.join(table)} (in any case), not {value!r}")


def _whole(value, lowest, highest, what):
    """value as an int from lowest to highest: TypeError for what is no
    whole number (1.5, "3"), ValueError for one outside the range."""
    number = _operator.index(value)
    if not lowest <= number <= highest:
        raise ValueError(f"{what} takes a whole number from {lowest} to {highest}, not {number}")
    return number


def _is_path(value):
    return isinstance(value, (str, _os.PathLike))


def probe(path_or_bytes):
    """The kind of song a file holds, as Song would find it, from its first
    bytes alone, without loading: "YM2" to "YM6", "VTX", "PSG", or None.
    Takes a path, as Song does, or the file's bytes (the first of them are
    enough)."""
    if _is_path(path_or_bytes):
        with open(path_or_bytes, "rb") as f:
            data = f.read(_PROBE_BYTES)
    else:
        data = bytes(path_or_bytes)[:_PROBE_BYTES]
    kind = _lib.songProbe(data, len(data))
    return _KINDS.get(kind)


class Song:
    """A song loaded by the library's play loader, rendered as it says.

    path_or_bytes is a file's path or its bytes. rate is 8000 to 192000 Hz,
    channels 1 or 2; stereo is auto (the song's own), mono, abc, acb, bac,
    bca, cab or cba; separation 0 to 100; chip auto, ym or ay; quality exact
    (each sample from the chip's state at it, as tarvonel-wav renders by
    default) or high (band-limited). A refused song or setting raises
    SongError with the library's reason.
    """

    def __init__(self, path_or_bytes, *, rate=44100, channels=1, stereo="auto", separation=80,
                 chip="auto", quality="exact"):
        # Every setting is checked before anything is loaded.
        rate = _whole(rate, 8000, 192000, "rate")
        channels = _whole(channels, 1, 2, "channels")
        separation = _whole(separation, 0, 100, "separation")
        layout = _choice(STEREO, stereo, "stereo")
        model = _choice(CHIP, chip, "chip")
        mode = _choice(QUALITY, quality, "quality")
        self._song = _lib.songCreate()
        if not self._song:
            raise MemoryError("tarvonel: out of memory")
        if isinstance(path_or_bytes, (bytes, bytearray, memoryview)):
            data = bytes(path_or_bytes)
            if len(data) > 0x7FFFFFFF:
                self.close()
                raise SongError("the file is too large to be a song (2 GiB or more)")
            loaded = _lib.songOpenMemory(self._song, data, len(data))
        else:
            loaded = _lib.songOpenFile(self._song, _os.fsencode(path_or_bytes))
        if not loaded:
            reason = self._error()
            self.close()
            raise SongError(reason)
        self._check(_lib.songSetOutput(self._song, rate, channels))
        self._check(_lib.songSetStereo(self._song, layout, separation))
        self._check(_lib.songSetChipModel(self._song, model))
        self._check(_lib.songSetQuality(self._song, mode))
        self.rate = rate
        self.channels = channels
        self._loop = False
        self._voices = 7
        self._play_length = 0  # sample frames; 0: the song's own end

    def _error(self):
        return _text(_lib.songLastError(self._song)).rstrip("\r\n") or "the song was refused"

    def _check(self, ok):
        if not ok:
            raise SongError(self._error())

    def _live(self):
        if not self._song:
            raise SongError("the song is closed")
        return self._song

    def close(self):
        """Frees the song; every later call raises SongError."""
        if getattr(self, "_song", None):
            _lib.songDestroy(self._song)
            self._song = None

    def __del__(self):
        self.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    @property
    def info(self):
        """The song's texts and what it says of itself: title, author and
        comment (None for those it does not have: empty ones, and the fixed
        words every YM2 and YM3 song carries), type, player (the replay
        routine of YM songs, else None), length (ms), layout and chip (the
        song's own; None where it states none), year (0 for none), program
        and tracker (None for none), and a YM5 or YM6 song's check string
        (8 bytes, else None) with standard_check_string (whether it is
        "VoRtIxE!"; None without one)."""
        song = self._live()
        info, details = _SongInfo(), _SongDetails()
        _lib.songGetInfo(song, _ctypes.byref(info))
        _lib.songGetSongDetails(song, _ctypes.byref(details))
        own = _lib.songHasOwnTexts(song) != 0
        kind = _lib.songGetType(song)
        check = _ctypes.create_string_buffer(8)
        odd = _lib.songGetCheckString(song, check) != 0
        has_check = odd or check.raw == b"VoRtIxE!"
        return {
            "title": (_text(info.name) or None) if own else None,
            "author": (_text(info.author) or None) if own else None,
            "comment": (_text(info.comment) or None) if own else None,
            "type": _text(info.type),
            "player": _text(info.player) or None if 0 <= kind <= 4 else None,
            "length": info.duration_ms,
            "layout": _STEREO_NAMES.get(details.layout) if details.layout else None,
            "chip": _CHIP_NAMES.get(details.chip),
            "year": details.year,
            "program": _text(details.program) or None,
            "tracker": _text(details.tracker) or None,
            "check_string": check.raw if has_check else None,
            "standard_check_string": (not odd) if has_check else None,
        }

    @property
    def duration(self):
        """The song's length in ms: once through (as info's length)."""
        return _lib.songGetLength(self._live())

    @property
    def frame_count(self):
        """The song's frames of registers."""
        return max(_lib.songGetFrameCount(self._live()), 0)

    @property
    def player_rate(self):
        """The song's frames a second."""
        return _lib.songGetPlayerRate(self._live())

    def _read(self, frames, floats):
        song = self._live()
        frames = _whole(frames, 0, 0x7FFFFFFF // self.channels, "read")
        values = frames * self.channels
        if _numpy is not None:
            out = _numpy.zeros((frames, self.channels),
                               dtype=_numpy.float32 if floats else _numpy.int16)
            address = out.ctypes.data
        else:
            out = _array.array("f" if floats else "h", bytes((4 if floats else 2) * values))
            address = out.buffer_info()[0] if values else None
        read = (_lib.songReadFloat if floats else _lib.songRead)(song, address, frames)
        if read < 0:
            raise SongError(self._error())
        if _numpy is not None:
            return out[:read]
        del out[read * self.channels:]
        return out

    def read(self, frames):
        """The next `frames` sample frames as 16-bit samples: a numpy int16
        array of shape (frames, channels), or an array('h') of them
        interleaved without numpy. Fewer where the song (or its play length)
        ends; none after."""
        return self._read(frames, False)

    def read_float(self, frames):
        """As read, as float32 of full scale 1 (array('f') without numpy): in
        the exact mode the 16-bit samples / 32768, exactly."""
        return self._read(frames, True)

    def seek(self, ms):
        """Moves to the frame that starts at ms from a reset chip, so that
        what follows is what the song plays from there when freshly opened;
        with a play length of several passes, ms counts through them.
        Returns the time moved to. A time at or past the end (of the play
        length, else of the song) raises ValueError, as tarvonel-wav --start
        refuses it."""
        song = self._live()
        end = (self._play_length * 1000 + self.rate - 1) // self.rate if self._play_length \
            else _lib.songGetLength(song)
        ms = _operator.index(ms)
        if not 0 <= ms < end:
            raise ValueError(f"seek takes a time from 0 to before the end ({end} ms), not {ms}")
        return _lib.songSeekExact(song, ms)

    @property
    def position(self):
        """The start of the next frame, in ms."""
        return _lib.songGetPosition(self._live())

    @property
    def loop(self):
        """Whether the song goes on at its loop frame at its end."""
        return self._loop

    @loop.setter
    def loop(self, on):
        _lib.songSetLoop(self._live(), 1 if on else 0)
        self._loop = bool(on)

    @property
    def voices(self):
        """The voices heard, as a mask: bit 0 A, bit 1 B, bit 2 C."""
        return self._voices

    @voices.setter
    def voices(self, mask):
        mask = _whole(mask, 0, 7, "voices")
        self._check(_lib.songSetVoiceMask(self._live(), mask))
        self._voices = mask

    def set_play_length(self, loops, fade_ms=0):
        """Plays `loops` passes (once through, then from the loop frame),
        fading the last fade_ms out, then ends; 0 passes: the song's own end,
        or none when it loops."""
        song = self._live()
        loops = _whole(loops, 0, _UINT32_MAX, "loops")
        fade_ms = _whole(fade_ms, 0, _UINT32_MAX, "fade_ms")
        frames = _lib.songGetPassLength(song, loops)
        fade = min(frames, fade_ms * self.rate // 1000)
        _lib.songSetPlayLength(song, frames, fade)
        self._play_length = frames

    def frames(self):
        """Every frame's 16 register bytes as the player reads them: a numpy
        uint8 array of shape (frame count, 16), or a list of bytes objects
        without numpy."""
        song = self._live()
        count = max(_lib.songGetFrameCount(song), 0)
        row = _ctypes.create_string_buffer(16)
        rows = _numpy.zeros((count, 16), dtype=_numpy.uint8) if _numpy is not None else []
        for i in range(count):
            if not _lib.songGetFrame(song, i, row):
                raise SongError(self._error())
            if _numpy is not None:
                rows[i] = _numpy.frombuffer(row.raw, dtype=_numpy.uint8)
            else:
                rows.append(row.raw)
        return rows
