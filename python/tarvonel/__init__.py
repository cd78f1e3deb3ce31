"""Tarvonel: YM chip-music songs in Python.

A thin layer over the Tarvonel library (libtarvonel.so.1) through ctypes:
load a song (of any kind the library plays, tarvonel.formats() lists them,
plain or in an archive), read its texts, render it as numpy arrays (or
arrays of the standard library, array.array, when numpy is not there) and
look at its register frames.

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

from ._library import formats, lib as _lib
from . import song
from .song import CHIP, QUALITY, STEREO, Song, SongError, probe

__all__ = ["Song", "SongError", "probe", "formats", "song", "QUALITY", "STEREO", "CHIP"]
__version__ = _lib.songLibraryVersion().decode("ascii")
