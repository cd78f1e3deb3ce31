#!/usr/bin/python3
"""Makes Tarvonel's Debian packages from an installed build.

    make_debs.py SOURCE BUILD OUT

BUILD is a CMake build configured with CMAKE_INSTALL_PREFIX=/usr and built.
Each package below takes the install components it names: they are
installed into a folder of their own, stripped, their man pages gzipped,
given their copyright, changelog, control file (with the dependencies
dpkg-shlibdeps finds), md5sums and, for the shared library, its shlibs file
and ldconfig trigger, and built with dpkg-deb into OUT/NAME_VERSION_ARCH.deb.
"""
import gzip
import hashlib
import os
import re
import shutil
import subprocess
import sys

MAINTAINER = "The Tarvonel developers <maintainers@users.noreply.c-seed-72db7337.example>"
HOMEPAGE = "https://tarvonel.example/"

ABOUT = (
    "Tarvonel reads YM chip-music songs, recordings of the registers of the\n"
    "YM2149 sound chip, plain or packed in LHA archives. It converts them into\n"
    "unpacked YM6 files whose register stream is stored frame by frame, the\n"
    "form small hardware players stream, and plays them through an emulation\n"
    "of the chip."
)

# name, install components, section, synopsis, what the package holds,
# Depends beyond what dpkg-shlibdeps finds, Suggests.
PACKAGES = [
    {
        "name": "libtarvonel1",
        "components": ["runtime"],
        "section": "libs",
        "synopsis": "YM chip-music song library",
        "holds": "This package holds the shared library.",
        "shared_library": True,
    },
    {
        "name": "libtarvonel-dev",
        "components": ["development"],
        "section": "libdevel",
        "synopsis": "YM chip-music song library - development files",
        "holds": (
            "This package holds the headers, the static library and the files\n"
            "pkg-config and CMake find the library by."
        ),
        "depends": ["libtarvonel1 (= {version})"],
    },
    {
        "name": "tarvonel",
        "components": ["programs"],
        "section": "sound",
        "synopsis": "YM chip-music converter and player",
        "holds": (
            "This package holds the converter tarvonel, tarvonel-wav, which writes\n"
            "a song as a WAV file, tarvonel-play, which plays songs on the sound\n"
            "device (through ALSA, loaded when a song is played), and\n"
            "tarvonel-stream, which feeds songs to a real YM2149 or AY-3-8910 on a\n"
            "board over a serial line."
        ),
        "suggests": ["libasound2"],
    },
    {
        "name": "python3-tarvonel",
        "components": ["python"],
        "section": "python",
        "architecture": "all",
        "synopsis": "YM chip-music song library - Python 3 package",
        "holds": (
            "This package holds the Python 3 package tarvonel, which loads songs,\n"
            "renders them into numpy arrays (or arrays of the standard library) and\n"
            "gives their register frames, over the shared library through ctypes."
        ),
        "depends": ["python3:any", "libtarvonel1 (>= {version})"],
        "suggests": ["python3-numpy"],
    },
    {
        "name": "gstreamer1.0-tarvonel",
        "components": ["gstreamer"],
        "section": "sound",
        "synopsis": "YM chip-music song library - GStreamer plugin",
        "holds": (
            "This package holds the GStreamer plugin: the element tarvoneldec,\n"
            "which decodes the songs for every player built on GStreamer, and the\n"
            "typefinder of audio/x-ym."
        ),
    },
]


def run(*args, **kwargs):
    return subprocess.run(args, check=True, **kwargs)


def version_of(source):
    with open(os.path.join(source, "CMakeLists.txt")) as f:
        return re.search(r"project\(tarvonel VERSION ([0-9.]+)", f.read()).group(1)


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def files_under(root):
    for folder, _, names in os.walk(root):
        for name in names:
            yield os.path.join(folder, name)


def gzip_bytes(data, out):
    # -9n: no name or time stamp, so the same input gives the same bytes.
    with open(out, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, compresslevel=9, mtime=0) as z:
            z.write(data)


def gzip_file(path, out):
    with open(path, "rb") as f:
        gzip_bytes(f.read(), out)


def stage(build, root, package):
    for component in package["components"]:
        run("cmake", "--install", build, "--component", component,
            env=dict(os.environ, DESTDIR=root), stdout=subprocess.DEVNULL)
    elves = []
    for path in files_under(root):
        if os.path.islink(path):
            continue
        if path.endswith(".a"):
            run("strip", "--strip-debug", "--enable-deterministic-archives",
                "--remove-section=.comment", "--remove-section=.note", path)
        elif is_elf(path):
            run("strip", "--strip-unneeded", "--remove-section=.comment",
                "--remove-section=.note", path)
            elves.append(path)
        if "/share/man/" in path and not path.endswith(".gz"):
            gzip_file(path, path + ".gz")
            os.remove(path)
    return elves


def documents(source, root, package):
    doc = os.path.join(root, "usr/share/doc", package["name"])
    os.makedirs(doc, exist_ok=True)
    with open(os.path.join(source, "LICENSE")) as f:
        licence = f.read().strip()
    with open(os.path.join(doc, "copyright"), "w") as f:
        f.write(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
            "Upstream-Name: tarvonel\n"
            f"Upstream-Contact: {MAINTAINER}\n\n"
            "Files: *\n"
            "Copyright: 2026 the Tarvonel developers\n"
            "License: Expat\n\n"
            "License: Expat\n"
            + "\n".join(" " + line if line else " ." for line in licence.splitlines()[2:])
            + "\n"
        )
    # The changelog's latest entry is the project's version (CMakeLists.txt).
    with open(os.path.join(source, "cmake/debian/changelog.in")) as f:
        changelog = f.read().replace("@PROJECT_VERSION@", version_of(source))
    gzip_bytes(changelog.encode("utf-8"), os.path.join(doc, "changelog.gz"))


def dependencies(work, package, elves):
    if not elves:
        return []
    with open(os.path.join(work, "debian/control"), "w") as f:
        f.write("Source: tarvonel\n\nPackage: " + package["name"] + "\nArchitecture: any\n")
    libraries = os.path.join(work, "debian/libtarvonel1/usr/lib")
    found = subprocess.run(
        ["dpkg-shlibdeps", "-O", "-l" + libraries] +
        ["-l" + folder for folder, _, _ in os.walk(libraries)] +
        [os.path.relpath(e, work) for e in elves],
        cwd=work, check=True, capture_output=True, text=True).stdout
    depends = re.search(r"^shlibs:Depends=(.*)$", found, re.M)
    return [d.strip() for d in depends.group(1).split(",")] if depends else []


def control(root, package, version, architecture, depends):
    debian = os.path.join(root, "DEBIAN")
    os.makedirs(debian, exist_ok=True)
    size = sum(os.lstat(p).st_size for p in files_under(root) if "/DEBIAN/" not in p)
    holds = package["holds"].replace("\n", "\n ")
    fields = [
        ("Package", package["name"]),
        ("Version", version),
        ("Architecture", package.get("architecture", architecture)),
        ("Maintainer", MAINTAINER),
        ("Installed-Size", str((size + 1023) // 1024)),
        ("Depends", ", ".join(depends)),
        ("Suggests", ", ".join(package.get("suggests", []))),
        ("Section", package["section"]),
        ("Priority", "optional"),
        ("Multi-Arch", "same" if package["name"].startswith("lib") else ""),
        ("Homepage", HOMEPAGE),
        ("Description", package["synopsis"] + "\n " + ABOUT.replace("\n", "\n ") +
         "\n .\n " + holds),
    ]
    with open(os.path.join(debian, "control"), "w") as f:
        for key, value in fields:
            if value:
                f.write(f"{key}: {value}\n")
    if package.get("shared_library"):
        major = version.split(".")[0]
        with open(os.path.join(debian, "shlibs"), "w") as f:
            f.write(f"libtarvonel {major} libtarvonel{major} (>= {version})\n")
        with open(os.path.join(debian, "triggers"), "w") as f:
            f.write("activate-noawait ldconfig\n")
    with open(os.path.join(debian, "md5sums"), "w") as f:
        for path in sorted(files_under(root)):
            if "/DEBIAN/" in path or os.path.islink(path):
                continue
            with open(path, "rb") as data:
                digest = hashlib.md5(data.read()).hexdigest()
            f.write(f"{digest}  {os.path.relpath(path, root)}\n")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source, build, out = (os.path.abspath(a) for a in sys.argv[1:])
    version = version_of(source)
    architecture = subprocess.run(["dpkg", "--print-architecture"], check=True,
                                  capture_output=True, text=True).stdout.strip()
    work = os.path.join(out, "work")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "debian"))
    # The shared library first: the others' dependencies are found through it.
    for package in PACKAGES:
        root = os.path.join(work, "debian", package["name"])
        elves = stage(build, root, package)
        documents(source, root, package)
        depends = [d.format(version=version) for d in package.get("depends", [])]
        depends += dependencies(work, package, elves)
        control(root, package, version, architecture, depends)
        for folder, _, names in os.walk(root):
            os.chmod(folder, 0o755)
            for name in names:
                path = os.path.join(folder, name)
                if not os.path.islink(path):
                    executable = "/bin/" in path and "/DEBIAN/" not in path
                    os.chmod(path, 0o755 if executable else 0o644)
        deb = os.path.join(out, f"{package['name']}_{version}_{package.get('architecture', architecture)}.deb")
        run("dpkg-deb", "--root-owner-group", "-Zxz", "--build", root, deb,
            stdout=subprocess.DEVNULL)
        print(deb)


if __name__ == "__main__":
    main()
