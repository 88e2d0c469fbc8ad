#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test, runs each fuzz
# target briefly, then builds once more with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test again.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/install-deps.sh"

export QT_QPA_PLATFORM=offscreen
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# CI builds a fresh clone in another folder each time; paths relative to the clone keep the
# cache useful across clones.
export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=true
jobs=$(nproc 2>/dev/null || echo 2)

# A full disk shows up as a linker error half an hour in; say it at the start instead.
free_kb=$(df -Pk "$here" | awk 'NR == 2 { print $4 }')
if [ "${free_kb:-0}" -lt $((8 * 1024 * 1024)) ]; then
  echo "warning: only $((free_kb / 1024)) MB free under $here; the two builds need about 8 GB" >&2
fi

echo "== Build (warnings are errors)"
"$here/scripts/build.sh" "$here/build-ci" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON
echo "== Tests"
ctest --test-dir "$here/build-ci" --output-on-failure --parallel "$jobs"

echo "== Fuzzing (short runs)"
"$here/scripts/fuzz.sh" 20

if [ -n "${CI:-}" ]; then
  # A CI clone is thrown away afterwards; the first tree is of no further use once its tests
  # passed, and dropping it halves what the run needs on disk.
  rm -rf "$here/build-ci"
fi

echo "== Build with AddressSanitizer and UndefinedBehaviorSanitizer"
"$here/scripts/build.sh" "$here/build-asan" -DCMAKE_BUILD_TYPE=Debug -DCORVANE_WERROR=ON \
  -DCORVANE_SANITIZE=ON -DCORVANE_BUILD_BENCHMARKS=OFF
echo "== Tests under the sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$here/build-asan" --output-on-failure --parallel "$jobs"
