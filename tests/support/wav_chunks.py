"""Reads what the tests compare in a RIFF WAV file: its format fields and its
data chunk."""

import struct


def wav_data(path):
    """The format fields (tag, channels, rate, byte rate, block align, bits)
    and the data chunk of the WAV at path."""
    data = open(path, "rb").read()
    at, fmt = 12, None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", data[at + 8:at + 24])
        if tag == b"data":
            return fmt, data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    raise AssertionError("no data chunk in " + path)
