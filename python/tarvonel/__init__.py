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

The library is found through ctypes.util.find_library("tarvonel"), or at the
path in the environment variable TARVONEL_LIBRARY when it is set (an
uninstalled build's libtarvonel.so.1): the package's only setting.

A Song is not safe to share between threads without a lock of the caller's.
"""

import array
import ctypes
import ctypes.util
import os

try:
    import numpy
except ImportError:  # numpy is optional
    numpy = None

__all__ = ["Song", "SongError", "probe", "QUALITY", "STEREO", "CHIP"]

STEREO = {"auto": 0, "mono": 1, "abc": 2, "acb": 3, "bac": 4, "bca": 5, "cab": 6, "cba": 7}
CHIP = {"auto": 0, "ym": 1, "ay": 2}
QUALITY = {"exact": 0, "high": 1}
_CHIP_NAMES = {0: None, 1: "YM2149", 2: "AY-3-8910"}
_STEREO_NAMES = {v: k for k, v in STEREO.items()}
_KINDS = {0: "YM2", 1: "YM3", 2: "YM4", 3: "YM5", 4: "YM6", 8: "VTX", 9: "PSG"}


class SongError(Exception):
    """A song the library refuses, or a call it refuses; the message is the
    library's reason."""


class _SongInfo(ctypes.Structure):
    _fields_ = [
        ("name", ctypes.c_char_p),
        ("author", ctypes.c_char_p),
        ("comment", ctypes.c_char_p),
        ("type", ctypes.c_char_p),
        ("player", ctypes.c_char_p),
        ("duration_seconds", ctypes.c_int32),
        ("duration_ms", ctypes.c_int32),
    ]


class _SongDetails(ctypes.Structure):
    _fields_ = [
        ("program", ctypes.c_char_p),
        ("tracker", ctypes.c_char_p),
        ("year", ctypes.c_int32),
        ("chip", ctypes.c_int32),
        ("layout", ctypes.c_int32),
    ]


def _load_library():
    path = os.environ.get("TARVONEL_LIBRARY") or ctypes.util.find_library("tarvonel")
    if not path:
        raise ImportError(
            "tarvonel: the library libtarvonel.so.1 was not found; install it, or set "
            "TARVONEL_LIBRARY to its path")
    lib = ctypes.CDLL(path)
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
    raise ValueError(f"{what} takes one of {', '.join(table)}, not {value!r}")


def probe(data):
    """The kind of song the first bytes of a file hold, as Song would find
    it, without loading: "YM2" to "YM6", "VTX", "PSG", or None."""
    data = bytes(data)[: 1 << 16]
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
        self._song = _lib.songCreate()
        if not self._song:
            raise MemoryError("tarvonel: out of memory")
        if isinstance(path_or_bytes, (bytes, bytearray, memoryview)):
            data = bytes(path_or_bytes)
            if len(data) > 0x7FFFFFFF:
                self.close()
                raise SongError("the file is too large to be a song")
            loaded = _lib.songOpenMemory(self._song, data, len(data))
        else:
            loaded = _lib.songOpenFile(self._song, os.fsencode(path_or_bytes))
        if not loaded:
            reason = self._error()
            self.close()
            raise SongError(reason)
        self._check(_lib.songSetOutput(self._song, int(rate), int(channels)))
        self._check(_lib.songSetStereo(self._song, _choice(STEREO, stereo, "stereo"),
                                       int(separation)))
        self._check(_lib.songSetChipModel(self._song, _choice(CHIP, chip, "chip")))
        self._check(_lib.songSetQuality(self._song, _choice(QUALITY, quality, "quality")))
        self.rate = int(rate)
        self.channels = int(channels)
        self._loop = False
        self._voices = 7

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
        """The song's texts and what it says of itself: title, author,
        comment, type, player, length (ms), layout and chip (the song's own;
        None where it states none), year (0 for none), program and tracker
        (None for none)."""
        song = self._live()
        info, details = _SongInfo(), _SongDetails()
        _lib.songGetInfo(song, ctypes.byref(info))
        _lib.songGetSongDetails(song, ctypes.byref(details))
        return {
            "title": _text(info.name),
            "author": _text(info.author),
            "comment": _text(info.comment),
            "type": _text(info.type),
            "player": _text(info.player),
            "length": info.duration_ms,
            "layout": _STEREO_NAMES.get(details.layout) if details.layout else None,
            "chip": _CHIP_NAMES.get(details.chip),
            "year": details.year,
            "program": _text(details.program) or None,
            "tracker": _text(details.tracker) or None,
        }

    def _read(self, frames, floats):
        song = self._live()
        frames = int(frames)
        if frames < 0 or frames > 0x7FFFFFFF // max(self.channels, 1):
            raise ValueError("read takes a count of sample frames from 0 on")
        values = frames * self.channels
        if numpy is not None:
            out = numpy.zeros((frames, self.channels), dtype=numpy.float32 if floats else numpy.int16)
            address = out.ctypes.data
        else:
            out = array.array("f" if floats else "h", bytes((4 if floats else 2) * values))
            address = out.buffer_info()[0] if values else None
        read = (_lib.songReadFloat if floats else _lib.songRead)(song, address, frames)
        if read < 0:
            raise SongError(self._error())
        if numpy is not None:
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
        Returns the time moved to."""
        return _lib.songSeekExact(self._live(), max(0, min(int(ms), 0xFFFFFFFF)))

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
        self._check(_lib.songSetVoiceMask(self._live(), int(mask)))
        self._voices = int(mask)

    def set_play_length(self, loops, fade_ms=0):
        """Plays `loops` passes (once through, then from the loop frame),
        fading the last fade_ms out, then ends; 0 passes: the song's own end,
        or none when it loops."""
        song = self._live()
        frames = _lib.songGetPassLength(song, max(0, int(loops)))
        fade = min(frames, max(0, int(fade_ms)) * self.rate // 1000)
        _lib.songSetPlayLength(song, frames, fade)

    def frames(self):
        """Every frame's 16 register bytes as the player reads them: a numpy
        uint8 array of shape (frame count, 16), or a list of bytes objects
        without numpy."""
        song = self._live()
        count = max(_lib.songGetFrameCount(song), 0)
        row = ctypes.create_string_buffer(16)
        rows = numpy.zeros((count, 16), dtype=numpy.uint8) if numpy is not None else []
        for i in range(count):
            if not _lib.songGetFrame(song, i, row):
                raise SongError(self._error())
            if numpy is not None:
                rows[i] = numpy.frombuffer(row.raw, dtype=numpy.uint8)
            else:
                rows.append(row.raw)
        return rows
