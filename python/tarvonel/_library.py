"""The Tarvonel library through ctypes: found, loaded and given the
signatures of the calls the package makes. Private to the package.

The library is looked for, in this order: at the path written into the
package when it was installed (make install, the Debian package); at the
path in the environment variable TARVONEL_LIBRARY (an uninstalled build's
libtarvonel.so.1); through the system's search (ctypes.util.find_library).
"""

import ctypes
import ctypes.util
import os


class SongInfo(ctypes.Structure):
    _fields_ = [
        ("name", ctypes.c_char_p),
        ("author", ctypes.c_char_p),
        ("comment", ctypes.c_char_p),
        ("type", ctypes.c_char_p),
        ("player", ctypes.c_char_p),
        ("duration_seconds", ctypes.c_int32),
        ("duration_ms", ctypes.c_int32),
    ]


class SongDetails(ctypes.Structure):
    _fields_ = [
        ("program", ctypes.c_char_p),
        ("tracker", ctypes.c_char_p),
        ("year", ctypes.c_int32),
        ("chip", ctypes.c_int32),
        ("layout", ctypes.c_int32),
    ]


class SubsongInfo(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("name", ctypes.c_char_p),
        ("length_ms", ctypes.c_uint32),
        ("fade_ms", ctypes.c_uint32),
        ("length_known", ctypes.c_int32),
    ]


class SongFormatInfo(ctypes.Structure):
    _fields_ = [
        ("name", ctypes.c_char_p),
        ("extensions", ctypes.c_char_p),
        ("mime_type", ctypes.c_char_p),
        ("description", ctypes.c_char_p),
        ("kind", ctypes.c_int32),
        ("flags", ctypes.c_int32),
        ("convert_terms", ctypes.c_char_p),
    ]


# songFormatAt's flags.
FORMAT_PLAYED = 1
FORMAT_CONVERTED = 2
FORMAT_CONTAINER = 4
FORMAT_NAMES_PLAYER = 8
FORMAT_CHECK_STRING = 16


def _installed_library():
    """The library the package was installed with, or None (a source tree)."""
    try:
        from ._installed import LIBRARY
    except ImportError:
        return None
    return LIBRARY if os.path.exists(LIBRARY) else None


def _load():
    path = (_installed_library() or os.environ.get("TARVONEL_LIBRARY")
            or ctypes.util.find_library("tarvonel"))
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
        "songGetFillingLength": (u64, [p, u64]),
        "songSeekExact": (u32, [p, u32]),
        "songGetPosition": (u32, [p]),
        "songSetLoop": (None, [p, i32]),
        "songGetInfo": (None, [p, ctypes.POINTER(SongInfo)]),
        "songGetSongDetails": (None, [p, ctypes.POINTER(SongDetails)]),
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
        "songFormatCount": (i32, []),
        "songFormatAt": (ctypes.POINTER(SongFormatInfo), [i32]),
        "songGetSubsongCount": (i32, [p]),
        "songGetSubsong": (i32, [p]),
        "songSetSubsong": (ctypes.c_int, [p, i32]),
        "songGetSubsongInfo": (ctypes.c_int, [p, i32, ctypes.POINTER(SubsongInfo)]),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments
    return lib


lib = _load()


def formats():
    """The library's format table: one dict per entry, in its order, with
    name, extensions (a list), mime_type, description, kind (the number
    songProbe and songGetType give, or -1) and flags."""
    out = []
    for i in range(lib.songFormatCount()):
        f = lib.songFormatAt(i).contents
        out.append({
            "name": f.name.decode("ascii"),
            "extensions": f.extensions.decode("ascii").split(),
            "mime_type": f.mime_type.decode("ascii"),
            "description": f.description.decode("ascii"),
            "kind": f.kind,
            "flags": f.flags,
        })
    return out


def kind_flags():
    """For each kind a load plays, its name and flags: {kind: (name, flags)},
    the first entry of a kind naming it (YM3 and YM3b are one kind)."""
    kinds = {}
    for f in formats():
        if f["kind"] >= 0 and f["flags"] & FORMAT_PLAYED and f["kind"] not in kinds:
            kinds[f["kind"]] = (f["name"], f["flags"])
    return kinds


def text(raw):
    """A song text: 8-bit, each byte the character of its code."""
    return raw.decode("latin-1") if raw else ""
