"""The song object and the probe: a song loaded by the library's play
loader, rendered as it is asked. See the package's documentation."""

import array as _array
import ctypes as _ctypes
import operator as _operator
import os as _os

from . import _library

try:
    import numpy as _numpy
except ImportError:  # numpy is optional
    _numpy = None

_lib = _library.lib

STEREO = {"auto": 0, "mono": 1, "abc": 2, "acb": 3, "bac": 4, "bca": 5, "cab": 6, "cba": 7}
# The chips by the names info gives them too.
CHIP = {"auto": 0, "ym": 1, "ay": 2, "ym2149": 1, "ay-3-8910": 2}
QUALITY = {"exact": 0, "high": 1}
_CHIP_NAMES = {0: None, 1: "YM2149", 2: "AY-3-8910"}
_STEREO_NAMES = {v: k for k, v in STEREO.items()}
# The kinds the play loader plays, by the numbers songProbe gives them.
_KINDS = _library.kind_flags()
_UINT32_MAX = 0xFFFFFFFF
# What songProbe is given of a file: its first bytes.
_PROBE_BYTES = 1 << 16


class SongError(Exception):
    """A song the library refuses, or a call it refuses; the message is the
    library's reason, in a listener's words."""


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
    bytes alone, without loading: the name of its kind in the library's
    format table (tarvonel.formats()), or None.
    Takes a path, as Song does, or the file's bytes (the first of them are
    enough)."""
    if _is_path(path_or_bytes):
        with open(path_or_bytes, "rb") as f:
            data = f.read(_PROBE_BYTES)
    else:
        data = bytes(path_or_bytes)[:_PROBE_BYTES]
    kind = _lib.songProbe(data, len(data))
    return _KINDS[kind][0] if kind in _KINDS else None


class Song:
    """A song loaded by the library's play loader, rendered as it says.

    path_or_bytes is a file's path or its bytes. rate is 8000 to 192000 Hz,
    channels 1 or 2; stereo is auto (the song's own), mono, abc, acb, bac,
    bca, cab or cba; separation 0 to 100; chip auto, ym or ay; quality exact
    (each sample from the chip's state at it, as tarvonel-wav renders by
    default) or high (band-limited); subsong, for a file of several songs
    (an AY file), the song to play, from 0 (None: the file's own first).
    A refused song or setting raises SongError with the library's reason.
    """

    def __init__(self, path_or_bytes, *, rate=44100, channels=1, stereo="auto", separation=80,
                 chip="auto", quality="exact", subsong=None):
        # Every setting is checked before anything is loaded.
        rate = _whole(rate, 8000, 192000, "rate")
        channels = _whole(channels, 1, 2, "channels")
        separation = _whole(separation, 0, 100, "separation")
        layout = _choice(STEREO, stereo, "stereo")
        model = _choice(CHIP, chip, "chip")
        mode = _choice(QUALITY, quality, "quality")
        if subsong is not None:
            subsong = _whole(subsong, 0, 255, "subsong")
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
        if subsong is not None:
            count = _lib.songGetSubsongCount(self._song)
            if subsong >= count or not _lib.songSetSubsong(self._song, subsong):
                reason = (self._error() if subsong < count
                          else f"the file holds {count} song{'' if count == 1 else 's'}, "
                               f"not a song {subsong}")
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
        return _library.text(_lib.songLastError(self._song)).rstrip("\r\n") or "the song was refused"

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
        words every song of some kinds carries), type, player (the replay
        routine, for the kinds whose songs name one, else None), length
        (ms), layout and chip (the song's own; None where it states none),
        year (0 for none), program and tracker (None for none), and the
        check string of the kinds that carry one (8 bytes, else None) with
        standard_check_string (whether it is "VoRtIxE!"; None without
        one)."""
        song = self._live()
        info, details = _library.SongInfo(), _library.SongDetails()
        _lib.songGetInfo(song, _ctypes.byref(info))
        _lib.songGetSongDetails(song, _ctypes.byref(details))
        own = _lib.songHasOwnTexts(song) != 0
        names_player = _KINDS.get(_lib.songGetType(song), ("", 0))[1] & _library.FORMAT_NAMES_PLAYER
        check = _ctypes.create_string_buffer(8)
        odd = _lib.songGetCheckString(song, check) != 0
        has_check = odd or check.raw == b"VoRtIxE!"
        return {
            "title": (_library.text(info.name) or None) if own else None,
            "author": (_library.text(info.author) or None) if own else None,
            "comment": (_library.text(info.comment) or None) if own else None,
            "type": _library.text(info.type),
            "player": (_library.text(info.player) or None) if names_player else None,
            "length": info.duration_ms,
            "layout": _STEREO_NAMES.get(details.layout) if details.layout else None,
            "chip": _CHIP_NAMES.get(details.chip),
            "year": details.year,
            "program": _library.text(details.program) or None,
            "tracker": _library.text(details.tracker) or None,
            "check_string": check.raw if has_check else None,
            "standard_check_string": (not odd) if has_check else None,
        }

    @property
    def subsongs(self):
        """The songs of the file, in order (one for every register dump): each
        a dict of its name, length (ms, before its fade), fade (ms) and
        length_known (False where the file gives none and 3 minutes play)."""
        song = self._live()
        out = []
        for index in range(_lib.songGetSubsongCount(song)):
            each = _library.SubsongInfo()
            each.size = _ctypes.sizeof(each)
            if _lib.songGetSubsongInfo(song, index, _ctypes.byref(each)):
                out.append({"name": _library.text(each.name), "length": each.length_ms,
                            "fade": each.fade_ms, "length_known": each.length_known != 0})
        return out

    @property
    def subsong(self):
        """The song of the file that plays, from 0."""
        return _lib.songGetSubsong(self._live())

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

    def set_play_length(self, loops=0, fade_ms=0, min_seconds=None):
        """Plays `loops` passes (once through, then from the loop frame),
        fading the last fade_ms out, then ends; 0 passes: the song's own end,
        or none when it loops. With min_seconds (a whole number of seconds,
        without loops): whole passes until at least that long has played,
        then the fade of fade_ms from the next loop boundary on, so that a
        short looping song fills a listening slot and ends cleanly."""
        song = self._live()
        loops = _whole(loops, 0, _UINT32_MAX, "loops")
        fade_ms = _whole(fade_ms, 0, _UINT32_MAX, "fade_ms")
        fade = fade_ms * self.rate // 1000
        if min_seconds is not None:
            if loops != 0:
                raise ValueError("min_seconds does not go with loops")
            seconds = _whole(min_seconds, 0, _UINT32_MAX, "min_seconds")
            filled = _lib.songGetFillingLength(song, seconds * self.rate)
            frames = filled + fade if filled != 0 else 0
        else:
            frames = _lib.songGetPassLength(song, loops)
        fade = min(frames, fade)
        _lib.songSetPlayLength(song, frames, fade)
        self._play_length = frames

    def frames(self):
        """Every frame's 16 register bytes as the player reads them: a numpy
        uint8 array of shape (frame count, 16), or without numpy an
        array('B') of the frames one after another (16 bytes each)."""
        song = self._live()
        count = max(_lib.songGetFrameCount(song), 0)
        if _numpy is not None:
            rows = _numpy.zeros((count, 16), dtype=_numpy.uint8)
            address = rows.ctypes.data
        else:
            rows = _array.array("B", bytes(16 * count))
            address = rows.buffer_info()[0] if count else 0
        for i in range(count):
            if not _lib.songGetFrame(song, i, address + 16 * i):
                raise SongError(self._error())
        return rows
