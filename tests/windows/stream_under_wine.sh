#!/usr/bin/env bash
# tarvonel-stream.exe under wine against tarvonel-stream on Linux: the same
# bytes on standard output for every song and protocol (so the Windows build
# writes them in binary, with no line-end translation), and a COM port that
# is not there refused in one line with status 1.
#
#   stream_under_wine.sh WINDOWS_EXE LINUX_PROGRAM
set -euo pipefail
exe=$1
linux=$2
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEPREFIX="$work/wine" WINEDEBUG=-all
failures=0

for song in examples/dawn.lha tests/fixtures/play/ym6-drums-4bit.ym tests/fixtures/play/ym2-drum.ym \
  tests/fixtures/play/vtx-ay.vtx; do
  for protocol in raw16 pairs; do
    args=(--protocol "$protocol" --baud 115200 --seconds 3 "$here/$song" -)
    "$linux" "${args[@]}" >"$work/linux.bin" 2>"$work/linux.err"
    wine "$exe" "${args[@]}" >"$work/windows.bin" 2>"$work/windows.err"
    if cmp -s "$work/linux.bin" "$work/windows.bin" && [ -s "$work/linux.bin" ]; then
      echo "ok - $song, $protocol: the same $(wc -c <"$work/linux.bin") bytes"
    else
      echo "not ok - $song, $protocol: Windows sent other bytes"
      failures=$((failures + 1))
    fi
  done
done

status=0
wine "$exe" --board-reset-wait 0 "$here/examples/dawn.lha" COM97 >"$work/out" 2>"$work/err" || status=$?
if [ "$status" = 1 ] && grep -q '^tarvonel-stream: cannot open "COM97": ' "$work/err" &&
  [ "$(grep -c . "$work/err")" = 1 ] && [ ! -s "$work/out" ]; then
  echo "ok - a COM port that is not there is refused"
else
  echo "not ok - COM97: status $status, $(cat "$work/err")"
  failures=$((failures + 1))
fi
exit $((failures > 0))
