#!/usr/bin/env bash
# The Debian packages as Debian and their users take them: lintian finds no
# error or warning; each package holds its part of what the install rules
# install, and together all of it; libtarvonel1 carries its shlibs file and
# ldconfig trigger; libtarvonel-dev depends on exactly its libtarvonel1;
# unpacked into a throwaway root, a user's program builds against the
# headers and libraries there through pkg-config (PKG_CONFIG_SYSROOT_DIR),
# linked to the shared library and statically, and plays as the packaged
# tarvonel-wav does.
#
# Usage: package_test.sh SOURCE PACKAGE_BUILD WORK   (WORK is emptied first)
set -euo pipefail
src=$(cd "$1" && pwd)
packages=$(cd "$2" && pwd)
work=$3
rm -rf "$work" && mkdir -p "$work"
work=$(cd "$work" && pwd)
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

version=$(sed -n 's/^project(tarvonel VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
arch=$(dpkg --print-architecture)
deb() {
  case "$1" in python3-*) echo "$packages/${1}_${version}_all.deb" ;; *) echo "$packages/${1}_${version}_${arch}.deb" ;; esac
}
names=(libtarvonel1 libtarvonel-dev tarvonel python3-tarvonel)
# The plugin's package, where the build had GStreamer's development files.
[ -f "$(deb gstreamer1.0-tarvonel)" ] && names+=(gstreamer1.0-tarvonel) ||
  echo "WARNING: no gstreamer1.0-tarvonel package (GStreamer's development files missing): not checked"
for name in "${names[@]}"; do
  [ -f "$(deb "$name")" ] || { echo "FAILED: no $(deb "$name")"; exit 1; }
done

if command -v lintian > /dev/null; then
  debs=()
  for name in "${names[@]}"; do debs+=("$(deb "$name")"); done
  if lintian --fail-on error,warning "${debs[@]}" > "$work/lintian.txt" 2>&1; then
    pass "lintian finds no error or warning"
  else
    fail "lintian: $(grep -E '^[EW]:' "$work/lintian.txt" | tr '\n' ' ')"
  fi
else
  echo "WARNING: lintian is not installed: the packages are not checked by it"
fi

# What each package holds, and together what the install rules install.
root="$work/root"
mkdir -p "$root"
for name in "${names[@]}"; do
  dpkg-deb -x "$(deb "$name")" "$root"
  dpkg-deb -c "$(deb "$name")" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' |
    grep -v "^/usr/share/doc/$name/" >> "$work/packaged.txt" || true
  for doc in copyright changelog.gz; do
    [ -f "$root/usr/share/doc/$name/$doc" ] || fail "$name has no /usr/share/doc/$name/$doc"
  done
done
DESTDIR="$work/destdir" cmake --install "$packages" > /dev/null
(cd "$work/destdir" && find . -type f -o -type l | sed 's|^\.||' | sed 's|\(/man/.*\.1\)$|\1.gz|') |
  sort > "$work/installed.txt"
sort -o "$work/packaged.txt" "$work/packaged.txt"
if diff "$work/installed.txt" "$work/packaged.txt" > "$work/diff.txt"; then
  pass "the packages hold the installed files ($(wc -l < "$work/installed.txt") of them)"
else
  fail "the packages and the install rules differ: $(tr '\n' ' ' < "$work/diff.txt")"
fi

# The shared library's control files.
dpkg-deb -e "$(deb libtarvonel1)" "$work/control-lib"
grep -qx "libtarvonel 1 libtarvonel1 (>= $version)" "$work/control-lib/shlibs" &&
  pass "libtarvonel1 has its shlibs file" || fail "libtarvonel1: no shlibs file for libtarvonel.so.1"
grep -qx "activate-noawait ldconfig" "$work/control-lib/triggers" &&
  pass "libtarvonel1 activates the ldconfig trigger" || fail "libtarvonel1: no ldconfig trigger"
[ "$(dpkg-deb -f "$(deb libtarvonel-dev)" Depends)" = "libtarvonel1 (= $version)" ] &&
  pass "libtarvonel-dev depends on libtarvonel1 (= $version)" ||
  fail "libtarvonel-dev depends on: $(dpkg-deb -f "$(deb libtarvonel-dev)" Depends)"
dpkg-deb -f "$(deb tarvonel)" Depends | grep -q "libtarvonel1 (>= $version)" &&
  pass "tarvonel, linked to the shared library, depends on libtarvonel1" ||
  fail "tarvonel does not depend on libtarvonel1: $(dpkg-deb -f "$(deb tarvonel)" Depends)"
for name in "${names[@]}"; do
  [ "$(dpkg-deb -f "$(deb "$name")" Description | wc -l)" -gt 3 ] ||
    fail "$name has no extended description"
done

# A user's program, built against the unpacked root through pkg-config.
libdir=$(dirname "$(find "$root/usr/lib" -name libtarvonel.so.1 | head -1)")
song="$src/examples/dawn.lha"
LD_LIBRARY_PATH="$libdir" "$root/usr/bin/tarvonel-wav" -o - "$song" | tail -c +45 > "$work/expected.raw"
[ -s "$work/expected.raw" ] || fail "the packaged tarvonel-wav wrote nothing"
# One second at 50 frames a second, and the silent frame.
[ "$(LD_LIBRARY_PATH="$libdir" "$root/usr/bin/tarvonel-stream" --seconds 1 "$song" - | wc -c)" = 816 ] &&
  pass "the packaged tarvonel-stream streams" || fail "the packaged tarvonel-stream does not stream"
pc() {
  PKG_CONFIG_SYSROOT_DIR="$root" PKG_CONFIG_LIBDIR="$libdir/pkgconfig" pkg-config "$@" tarvonel
}
# shellcheck disable=SC2046
cc -o "$work/render-shared" "$src/tests/install/render.c" $(pc --cflags --libs)
readelf -d "$work/render-shared" | grep -q 'NEEDED.*libtarvonel\.so\.1' ||
  fail "the program built through pkg-config does not load libtarvonel.so.1"
LD_LIBRARY_PATH="$libdir" "$work/render-shared" "$song" > "$work/shared.raw"
cmp -s "$work/shared.raw" "$work/expected.raw" &&
  pass "a program linked through pkg-config to the packaged shared library plays as tarvonel-wav" ||
  fail "the program linked to the packaged shared library plays otherwise"
# shellcheck disable=SC2046
cc -static -o "$work/render-static" "$src/tests/install/render.c" $(pc --static --cflags --libs)
"$work/render-static" "$song" > "$work/static.raw"
cmp -s "$work/static.raw" "$work/expected.raw" &&
  pass "a program linked through pkg-config --static to the packaged static library plays as tarvonel-wav" ||
  fail "the program linked to the packaged static library plays otherwise"

# The MIME type, the Python package and the plugin, from the unpacked root.
[ -f "$root/usr/share/mime/packages/tarvonel.xml" ] &&
  pass "tarvonel holds the MIME type's file" || fail "tarvonel holds no share/mime/packages/tarvonel.xml"
if /usr/bin/python3 -c 'import numpy' 2> /dev/null; then
  PYTHONPATH="$root/usr/lib/python3/dist-packages" TARVONEL_LIBRARY="$libdir/libtarvonel.so.1" \
    /usr/bin/python3 -c "import sys, tarvonel; sys.stdout.buffer.write(tarvonel.Song('$song').read(10**7).tobytes())" \
    > "$work/python.raw" || true
  cmp -s "$work/python.raw" "$work/expected.raw" &&
    pass "the packaged Python package plays as tarvonel-wav" ||
    fail "the packaged Python package plays otherwise"
fi
if [[ " ${names[*]} " == *" gstreamer1.0-tarvonel "* ]] && command -v gst-inspect-1.0 > /dev/null; then
  plugins=$(dirname "$(find "$root/usr/lib" -name libgsttarvonel.so | head -1)")
  GST_PLUGIN_PATH="$plugins" GST_REGISTRY="$work/registry.bin" LD_LIBRARY_PATH="$libdir" \
    gst-inspect-1.0 tarvoneldec > /dev/null 2>&1 &&
    pass "GStreamer loads the packaged plugin" || fail "GStreamer cannot load the packaged plugin"
  # The hardening flags reach the plugin too: bound at load, and no run path
  # (the library is in the system's folders).
  dynamic=$(readelf -d "$plugins/libgsttarvonel.so")
  echo "$dynamic" | grep -qE 'BIND_NOW|FLAGS.*NOW' && ! echo "$dynamic" | grep -qE 'R(UN)?PATH' &&
    pass "the packaged plugin is bound at load (BIND_NOW) and has no run path" ||
    fail "the packaged plugin: $(echo "$dynamic" | grep -E 'FLAGS|PATH' | tr '\n' ' ')"
  if command -v lintian > /dev/null; then
    lintian -I "$(deb gstreamer1.0-tarvonel)" 2>&1 | grep -q 'hardening-no-bindnow' &&
      fail "lintian: gstreamer1.0-tarvonel: hardening-no-bindnow" ||
      pass "lintian finds the plugin hardened"
  fi
  dpkg-deb -f "$(deb gstreamer1.0-tarvonel)" Depends | grep -q "libtarvonel1" &&
    pass "gstreamer1.0-tarvonel depends on libtarvonel1" ||
    fail "gstreamer1.0-tarvonel does not depend on libtarvonel1"
fi

[ "$failures" -eq 0 ] && echo "package test: all passed" || { echo "package test: $failures failed"; exit 1; }
