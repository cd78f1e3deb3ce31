#!/usr/bin/env bash
# The library as users install and use it: installed into a scratch prefix,
# once static and once shared; a user's C program built against it through
# pkg-config, through find_package(Tarvonel) and with the tree pulled in by
# add_subdirectory; the shared library's exports and SONAME; and the man
# pages. (The Debian packages have a test of their own: package_test.sh.)
#
# Usage: install_test.sh SOURCE WORK   (WORK is emptied first)
set -euo pipefail
src=$(cd "$1" && pwd)
work=$2
rm -rf "$work" && mkdir -p "$work"
work=$(cd "$work" && pwd)
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

song="$src/examples/dawn.lha"
version=$(sed -n 's/^project(tarvonel VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
cmake_flags=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVONEL_TESTS=OFF -DTARVONEL_WERROR=ON)

# What tarvonel-wav writes for the song, without its header: the reference.
expect_samples() {
  local bin=$1 out=$2
  "$bin/tarvonel-wav" -o - "$song" | tail -c +45 > "$out"
}

for kind in static shared; do
  shared=OFF
  [ "$kind" = shared ] && shared=ON
  build="$work/build-$kind" prefix="$work/prefix-$kind"
  cmake -S "$src" -B "$build" "${cmake_flags[@]}" -DBUILD_SHARED_LIBS=$shared \
    -DCMAKE_INSTALL_PREFIX="$prefix" > "$work/$kind-configure.log"
  cmake --build "$build" > "$work/$kind-build.log"
  cmake --install "$build" > "$work/$kind-install.log"
  expect_samples "$prefix/bin" "$work/$kind-expected.raw"
  [ -s "$work/$kind-expected.raw" ] || fail "$kind: the installed tarvonel-wav wrote nothing"
  libdir=$(ls -d "$prefix"/lib*/ | head -1)
  [ -f "$libdir/libtarvonel.a" ] && [ -L "$libdir/libtarvonel.so.1" ] &&
    pass "$kind: both libtarvonel.a and libtarvonel.so.1 are installed" ||
    fail "$kind: libtarvonel.a or libtarvonel.so.1 is not installed"

  # pkg-config, as a user of a static library links: with --static.
  static_flag=()
  [ "$kind" = static ] && static_flag=(--static)
  flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs "${static_flag[@]}" tarvonel)
  # shellcheck disable=SC2086
  cc -o "$work/$kind-render-pc" "$src/tests/install/render.c" $flags
  LD_LIBRARY_PATH="$libdir" "$work/$kind-render-pc" "$song" > "$work/$kind-pc.raw"
  cmp -s "$work/$kind-pc.raw" "$work/$kind-expected.raw" &&
    pass "$kind: pkg-config build plays as tarvonel-wav" ||
    fail "$kind: the pkg-config build's samples differ from tarvonel-wav's"
  [ "$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --modversion tarvonel)" = "$version" ] ||
    fail "$kind: pkg-config gives another version"

  # find_package(Tarvonel) in a user's CMake project.
  cmake -S "$src/tests/install/consumer" -B "$work/$kind-consumer" -G Ninja \
    -DCMAKE_PREFIX_PATH="$prefix" > "$work/$kind-consumer.log"
  cmake --build "$work/$kind-consumer" >> "$work/$kind-consumer.log"
  LD_LIBRARY_PATH="$libdir" "$work/$kind-consumer/render" "$song" > "$work/$kind-cmake.raw"
  cmp -s "$work/$kind-cmake.raw" "$work/$kind-expected.raw" &&
    pass "$kind: find_package build plays as tarvonel-wav" ||
    fail "$kind: the find_package build's samples differ from tarvonel-wav's"

  if [ "$kind" = shared ]; then
    so=$(ls "$libdir"/libtarvonel.so.*.*.* | head -1)
    others=$(nm -D --defined-only "$so" | awk '$2 != "A" {print $3}' | grep -v '^song' || true)
    [ -z "$others" ] && pass "shared: exports only song* functions" ||
      fail "shared: exports more than the flat interface: $others"
    readelf -d "$so" | grep -q 'SONAME.*\[libtarvonel\.so\.1\]' && pass "shared: SONAME libtarvonel.so.1" ||
      fail "shared: no SONAME libtarvonel.so.1"
    # The installed programs find the library beside them.
    "$prefix/bin/tarvonel-wav" --version | grep -q "$version" ||
      fail "shared: the installed tarvonel-wav does not run"
    # The player still loads ALSA only at run time.
    ldd "$prefix/bin/tarvonel-play" | grep -q libasound && fail "shared: tarvonel-play links ALSA" ||
      pass "shared: tarvonel-play does not link ALSA"
  fi
done

# A user's prefix, as make install PREFIX=... makes it (the static kind, with
# the shared library beside it), used from the README alone: Python through
# PYTHONPATH, GStreamer through GST_PLUGIN_PATH, nothing else set (the
# registry is the test's own, so that the user's is left alone).
prefix="$work/prefix-static"
libdir=$(ls -d "$prefix"/lib*/ | head -1)
readme_env=(env -i "PATH=/usr/bin:/bin" "HOME=$work" "GST_REGISTRY=$work/registry.bin"
  "PYTHONPATH=$prefix/lib/python3/dist-packages" "GST_PLUGIN_PATH=${libdir}gstreamer-1.0")
if [ -x /usr/bin/python3 ]; then
  "${readme_env[@]}" /usr/bin/python3 -c '
import sys, tarvonel
song = tarvonel.Song(sys.argv[1])
samples = song.read(10**7)
sys.stdout.buffer.write(samples.tobytes())
' "$song" > "$work/python.raw" 2> "$work/python.err" || true
  cmp -s "$work/python.raw" "$work/static-expected.raw" &&
    pass "Python from the prefix plays as tarvonel-wav, with PYTHONPATH alone" ||
    fail "Python from the prefix: $(head -c 600 "$work/python.err")"
fi
plugin="${libdir}gstreamer-1.0/libgsttarvonel.so"
if [ -f "$plugin" ] && command -v gst-launch-1.0 > /dev/null; then
  readelf -d "$plugin" | grep -qE 'R(UN)?PATH.*\[\$ORIGIN/\.\.\]' &&
    pass "the plugin finds the library in its own prefix (\$ORIGIN/..)" ||
    fail "the plugin has no run path to its prefix: $(readelf -d "$plugin" | grep -i path)"
  "${readme_env[@]}" gst-inspect-1.0 tarvoneldec > "$work/inspect.txt" 2>&1 &&
    pass "gst-inspect-1.0 finds tarvoneldec with GST_PLUGIN_PATH alone" ||
    fail "gst-inspect-1.0 tarvoneldec: $(head -5 "$work/inspect.txt")"
  "$prefix/bin/tarvonel-wav" --quality high -o "$work/high.wav" "$song"
  "${readme_env[@]}" gst-launch-1.0 -q filesrc location="$song" ! tarvoneldec ! wavenc ! \
    filesink location="$work/gst.wav" > "$work/launch.txt" 2>&1 || true
  # wavenc puts the tags after the samples: the samples are compared.
  samples=$(( $(stat -c %s "$work/high.wav") - 44 ))
  cmp -s -n "$samples" <(tail -c +45 "$work/gst.wav" 2>/dev/null) <(tail -c +45 "$work/high.wav") &&
    pass "the plugin from the prefix plays to wavenc as tarvonel-wav --quality high" ||
    fail "the plugin from the prefix: $(head -5 "$work/launch.txt")"
else
  echo "WARNING: no GStreamer plugin in the prefix, or no gst-launch-1.0: the prefix's plugin is not tried"
fi

# add_subdirectory: the library alone, without the project's tests, programs
# or fuzz targets.
cmake -S "$src/tests/install/subproject" -B "$work/subproject" -G Ninja \
  -DTARVONEL_SOURCE="$src" > "$work/subproject.log"
cmake --build "$work/subproject" >> "$work/subproject.log"
"$work/subproject/render" "$song" > "$work/subproject.raw"
cmp -s "$work/subproject.raw" "$work/static-expected.raw" && pass "add_subdirectory build plays as tarvonel-wav" ||
  fail "the add_subdirectory build's samples differ from tarvonel-wav's"
targets=$(cmake --build "$work/subproject" --target help)
for unwanted in song_test cli_test fuzz_load replay_load tarvonel-wav chip_bench; do
  echo "$targets" | grep -q "^$unwanted:" && fail "add_subdirectory builds $unwanted"
done
pass "add_subdirectory builds no tests, programs or fuzzers"

# The man pages: rendered without a warning, and naming the options that
# --help names, and no others.
mandir="$work/prefix-static/share/man/man1"
for page in tarvonel tarvonel-wav tarvonel-play tarvonel-stream; do
  warnings=$(man --warnings -l "$mandir/$page.1" 2>&1 > /dev/null)
  [ -z "$warnings" ] && pass "man page $page renders cleanly" || fail "man page $page: $warnings"
  head -1 "$mandir/$page.1" | grep -qF "\"Tarvonel $version\"" && pass "man page $page names version $version" ||
    fail "man page $page does not name version $version: $(head -1 "$mandir/$page.1")"
done
# Every reason the library can give a program is in the man pages: the play
# loader's own words in the pages of the programs that use it, the
# converter's texts in the converter's. (The set-ups' reasons reach no
# program.)
page_text() { MANWIDTH=1000 man -l "$mandir/$1.1" 2>/dev/null | tr -s ' \n' '  '; }
while IFS=$'\t' read -r name text; do
  case "$name" in kErrorMix* | kErrorTracker* | kErrorTypeSizes) continue ;; esac
  # Nor do the output calls': the programs check their options first.
  # (A song number out of range likewise: they count the songs first.)
  case "$name" in kErrorOutput | kErrorStereo | kErrorVoiceMask | kErrorChipModel | kErrorQuality | kErrorNoWholeSample | kErrorSubsong) continue ;; esac
  pages="tarvonel"
  case "$name" in kPlay*) pages="tarvonel-wav tarvonel-play tarvonel-stream" ;; esac
  for page in $pages; do
    page_text "$page" | grep -qF -- "$text" || fail "man page $page does not list \"$text\" ($name)"
  done
done < <(tr '\n' ' ' < "$src/song/song_texts.h" | grep -oE 'inline constexpr const char\* k[A-Za-z0-9]+ *= *("[^"]*" *)+;' |
  sed -E 's/" *"//g; s/^inline constexpr const char\* (k[A-Za-z0-9]+) *= *"([^"]*)" *;/\1\t\2/; s/(\\r|\\n)+$//')
pass "the man pages list the library's reasons"

options_of() { grep -oE -- '(^|[^a-z0-9-])--?[a-z][a-z-]*' | grep -oE -- '--?[a-z][a-z-]*' | sort -u; }
for program in tarvonel-wav tarvonel-play tarvonel-stream; do
  help=$("$work/prefix-static/bin/$program" --help 2>&1 | options_of)
  page=$(MANWIDTH=200 man -l "$mandir/$program.1" 2>/dev/null | sed -n '/^OPTIONS/,/^[A-Z]/p' | options_of)
  [ "$help" = "$page" ] && pass "man page $program names the options --help names" ||
    fail "man page $program and --help differ: $(diff <(echo "$help") <(echo "$page") | tr '\n' ' ')"
done

[ "$failures" -eq 0 ] && echo "install test: all passed" || { echo "install test: $failures failed"; exit 1; }
