#!/usr/bin/env python3
"""Checks that the programs and hosts keep no list of song kinds of their
own: in the code of tool/, gst/, python/ and web/ (comments and docstrings
left out, they are documentation), no line names two or more of the kinds
or file extensions the library's format table gives (songFormatAt, read
through the built library). What they say of kinds they take from the
table at run time.

Usage: check_kinds.py LIBRARY [ROOT]   (LIBRARY: the built libtarvonel.so.1)
Exit status 1 when a line names kinds, each such line named."""

import ctypes
import os
import re
import sys

FOLDERS = ["tool", "gst", "python", "web"]
SOURCES = (".cpp", ".h", ".c", ".py", ".js", ".mjs", ".html")
# Folders below those that are no source of the programs.
SKIPPED = {"tests", "node_modules", "__pycache__"}


class FormatInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("extensions", ctypes.c_char_p),
                ("mime_type", ctypes.c_char_p), ("description", ctypes.c_char_p),
                ("kind", ctypes.c_int32), ("flags", ctypes.c_int32),
                ("convert_terms", ctypes.c_char_p)]


def table_words(library):
    """The kinds' names and their extensions, as patterns."""
    lib = ctypes.CDLL(library)
    lib.songFormatCount.restype = ctypes.c_int32
    lib.songFormatAt.restype = ctypes.POINTER(FormatInfo)
    lib.songFormatAt.argtypes = [ctypes.c_int32]
    names, extensions = set(), set()
    for i in range(lib.songFormatCount()):
        f = lib.songFormatAt(i).contents
        names.add(f.name.decode("ascii"))
        extensions.update(f.extensions.decode("ascii").split())
    # "ym" and "ay" are also the chips' names (the YM2149, the AY-3-8910),
    # which the programs' options take: as a kind's name or a bare word they
    # do not count, only an extension's dotted form does.
    chips = {"ym", "ay"}
    patterns = [re.compile(r"(?<![\w.])" + re.escape(n) + r"(?!\w)", re.I)
                for n in names if n.lower() not in chips]
    # An extension counts written with its dot, or as a quoted word ("vtx").
    for e in extensions:
        patterns.append(re.compile(r"\." + re.escape(e) + r"\b", re.I))
        if e not in chips:
            patterns.append(re.compile(r"[\"']" + re.escape(e) + r"[\"']", re.I))
    return patterns


def code_lines(path):
    """The file's lines with comments (and Python docstrings) blanked."""
    text = open(path, encoding="utf-8", errors="replace").read()
    if path.endswith(".py"):
        text = re.sub(r'"""[\s\S]*?"""', lambda m: "\n" * m.group(0).count("\n"), text)
        text = re.sub(r"#.*", "", text)
    elif path.endswith(".html"):
        text = re.sub(r"<!--[\s\S]*?-->", lambda m: "\n" * m.group(0).count("\n"), text)
    else:
        text = re.sub(r"/\*[\s\S]*?\*/", lambda m: "\n" * m.group(0).count("\n"), text)
        text = re.sub(r"(?<![:\"'])//.*", "", text)
    return text.split("\n")


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    root = argv[2] if len(argv) > 2 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    patterns = table_words(argv[1])
    found = 0
    for folder in FOLDERS:
        for directory, subdirs, files in os.walk(os.path.join(root, folder)):
            subdirs[:] = [d for d in subdirs if d not in SKIPPED]
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(directory, name)
                for number, line in enumerate(code_lines(path), 1):
                    named = {p.pattern for p in patterns if p.search(line)}
                    if len(named) >= 2:
                        print(f"{os.path.relpath(path, root)}:{number}: names kinds: {line.strip()}")
                        found += 1
    if found:
        print(f"check_kinds: {found} lines list kinds of their own; take them from songFormatAt")
        return 1
    print("check_kinds: no program or host lists kinds of its own")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
