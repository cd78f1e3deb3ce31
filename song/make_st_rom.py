#!/usr/bin/env python3
"""Assembles song/st_rom.s (with binutils-m68k-linux-gnu) into song/st_rom.h:
the routines' bytes and the offset of each label. Run it after a change to
st_rom.s and commit both.

Usage: make_st_rom.py [AS [OBJCOPY [NM]]]
"""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
LABELS = ["start", "idle", "rate", "rateEnd", "vbl", "hz200", "spare", "gemdos", "bios", "xbios",
          "supexecEnd", "crash"]


def main():
    tools = sys.argv[1:] + ["m68k-linux-gnu-as", "m68k-linux-gnu-objcopy", "m68k-linux-gnu-nm"][len(sys.argv[1:]):]
    assembler, objcopy, nm = tools[:3]
    with tempfile.TemporaryDirectory() as work:
        obj, binary = os.path.join(work, "rom.o"), os.path.join(work, "rom.bin")
        subprocess.run([assembler, "-m68000", "-o", obj, os.path.join(HERE, "st_rom.s")], check=True)
        subprocess.run([objcopy, "-O", "binary", "-j", ".text", obj, binary], check=True)
        symbols = {}
        for line in subprocess.run([nm, obj], check=True, capture_output=True, text=True).stdout.split("\n"):
            parts = line.split()
            if len(parts) == 3:
                symbols[parts[2]] = int(parts[0], 16)
        code = open(binary, "rb").read()
    lines = ["// Made by song/make_st_rom.py from song/st_rom.s: do not edit.",
             "#ifndef TARVONEL_SONG_ST_ROM_H", "#define TARVONEL_SONG_ST_ROM_H", "",
             "#include <cstdint>", "", "namespace strom {", "",
             "inline constexpr uint32_t kBase = 0x1000;", ""]
    for label in LABELS:
        name = "k" + label[0].upper() + label[1:]
        lines.append(f"inline constexpr uint32_t {name} = kBase + 0x{symbols[label]:X};")
    lines += ["", f"inline constexpr uint8_t kCode[{len(code)}] = {{"]
    for at in range(0, len(code), 12):
        lines.append("    " + " ".join(f"0x{b:02X}," for b in code[at:at + 12]))
    lines += ["};", "", "}  // namespace strom", "", "#endif", ""]
    open(os.path.join(HERE, "st_rom.h"), "w").write("\n".join(lines))


if __name__ == "__main__":
    main()
