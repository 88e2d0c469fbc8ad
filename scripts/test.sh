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

echo "== Build (warnings are errors)"
"$here/scripts/build.sh" "$here/build-ci" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON
echo "== Tests"
ctest --test-dir "$here/build-ci" --output-on-failure --parallel "$jobs"

echo "== Fuzzing (short runs)"
"$here/scripts/fuzz.sh" 20

echo "== Build with AddressSanitizer and UndefinedBehaviorSanitizer"
"$here/scripts/build.sh" "$here/build-asan" -DCMAKE_BUILD_TYPE=Debug -DCORVANE_WERROR=ON \
  -DCORVANE_SANITIZE=ON -DCORVANE_BUILD_BENCHMARKS=OFF
echo "== Tests under the sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$here/build-asan" --output-on-failure --parallel "$jobs"
