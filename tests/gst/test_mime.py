"""The desktop's name for the songs: gst/tarvonel.xml through
update-mime-database into a temporary XDG_DATA_HOME, asked of gio (not
xdg-mime, which without a desktop asks file(1)) for every kind, plain and
packed in an LHA archive with a .ym name."""

import os
import shutil
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
import lha_stored  # noqa: E402

if not shutil.which("update-mime-database") or not shutil.which("gio"):
    pytest.skip("update-mime-database (shared-mime-info) or gio (libglib2.0-bin) is missing",
                allow_module_level=True)

SONGS = ["ym2-drum.ym", "ym3b-loop.ym", "ym5-drums.ym", "ym6-drums-signed.ym",
         "ym6-frame-major.ym", "vtx-ay.vtx", "vtx-ym-old.vtx", "psg-all.psg"]


@pytest.fixture(scope="module")
def desktop(tmp_path_factory):
    home = tmp_path_factory.mktemp("xdg")
    packages = home / "mime" / "packages"
    packages.mkdir(parents=True)
    shutil.copy(os.path.join(REPO, "gst", "tarvonel.xml"), packages)
    subprocess.run(["update-mime-database", str(home / "mime")], check=True)
    return home


def content_type(desktop, path):
    env = dict(os.environ, XDG_DATA_HOME=str(desktop), XDG_DATA_DIRS="/usr/share")
    out = subprocess.run(["gio", "info", "-a", "standard::content-type", str(path)], env=env,
                         check=True, capture_output=True, text=True).stdout
    return out.split("standard::content-type:")[1].strip()


@pytest.mark.parametrize("song", SONGS)
def test_each_kind_is_audio_x_ym(desktop, tmp_path, song):
    data = open(os.path.join(REPO, "tests", "fixtures", "play", song), "rb").read()
    plain = tmp_path / song
    plain.write_bytes(data)
    assert content_type(desktop, plain) == "audio/x-ym"
    # By its bytes alone, the name telling nothing.
    unnamed = tmp_path / "song"
    unnamed.write_bytes(data)
    assert content_type(desktop, unnamed) == "audio/x-ym"
    packed = tmp_path / ("packed-" + os.path.splitext(song)[0] + ".ym")
    packed.write_bytes(lha_stored.stored(song, data))
    assert content_type(desktop, packed) == "audio/x-ym"


def test_a_vgm_log_is_audio_x_vgm(desktop, tmp_path):
    data = open(os.path.join(REPO, "tests", "fixtures", "vgm-ay.vgm"), "rb").read()
    unnamed = tmp_path / "log"
    unnamed.write_bytes(data)
    assert content_type(desktop, unnamed) == "audio/x-vgm"
    packed = tmp_path / "log.vgz"
    packed.write_bytes(open(os.path.join(REPO, "tests", "fixtures", "vgm-ay.vgz"), "rb").read())
    assert content_type(desktop, packed) == "audio/x-vgm"


def test_an_lh5_archive_named_ym(desktop, tmp_path):
    path = tmp_path / "dawn.ym"
    shutil.copy(os.path.join(REPO, "examples", "dawn.lha"), path)
    assert content_type(desktop, path) == "audio/x-ym"
