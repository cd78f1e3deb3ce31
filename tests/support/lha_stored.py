"""LHA archives made by this project for its tests: one member, stored
("-lh0-") under a level-0 header, with its CRC-16."""

import struct


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def stored(name, data):
    """The bytes of an archive holding `data` as its one member `name`."""
    name = name.encode("latin-1")
    body = b"-lh0-" + struct.pack("<IIIBBB", len(data), len(data), 0, 0x20, 0, len(name)) + name
    body += struct.pack("<H", crc16(data))
    return bytes([len(body), sum(body) & 0xFF]) + body + data + b"\0"
