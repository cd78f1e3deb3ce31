#!/usr/bin/env bash
# The tests that involve time (the stream to a board, the wave output, the
# player on a terminal) once more while every core of the machine is busy,
# as on a user's machine that compiles something else meanwhile.
#
# Usage: under_load.sh BUILD...   (folders whose bin/ holds the test programs)
set -uo pipefail
cores=$(nproc)
load=()
if command -v stress-ng > /dev/null; then
  stress-ng --cpu "$cores" --cpu-method matrixprod --timeout 900 --quiet &
  load+=($!)
else
  echo "WARNING: stress-ng is not installed (Debian's stress-ng): the load is $cores busy shell loops"
  for _ in $(seq "$cores"); do
    (while :; do :; done) &
    load+=($!)
  done
fi
stop_load() { kill "${load[@]}" 2> /dev/null; wait "${load[@]}" 2> /dev/null; }
trap stop_load EXIT
sleep 1
echo "under load: $cores cores busy"
failures=0
for build in "$@"; do
  for suite in stream_test wave_out_test play_test; do
    program="$build/bin/$suite"
    [ -x "$program" ] || { echo "WARNING: $program was not built: not run under load"; continue; }
    if "$program" --gtest_brief=1 > "$build/$suite.under-load.log" 2>&1; then
      echo "ok: $program under load"
    else
      echo "FAILED: $program under load"
      tail -40 "$build/$suite.under-load.log"
      failures=$((failures + 1))
    fi
  done
done
[ "$failures" -eq 0 ] && echo "under load: all passed" || { echo "under load: $failures failed"; exit 1; }
