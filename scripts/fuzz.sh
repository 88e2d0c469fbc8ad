#!/usr/bin/env bash
# fuzz.sh [SECONDS]: builds the libFuzzer targets with clang into build-fuzz/ and runs each for
# SECONDS (default 20). A crash, a sanitizer report or a timeout fails the script; the input that
# caused it is kept in build-fuzz/artifacts/. New inputs found by a run go to build-fuzz/corpus/,
# never to the seed corpora in tests/fuzz/corpus/. FUZZ_BUILD_DIR chooses another build folder.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-20}
build=${FUZZ_BUILD_DIR:-$here/build-fuzz}
jobs=$(nproc 2>/dev/null || echo 2)
targets=(profile_scanner data_scan pkcs7_flatten cert_rep status_archive pending_reminders helper_message
  keystore_format link_query interactive_link launch_request reminder_hand_over scep_server_answers ca_download
  scep_ca_memory helper_command)
"$here/scripts/install-deps.sh" # clang and its libFuzzer runtime

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANE_FUZZ=ON -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --parallel "$jobs" --target "${targets[@]/#/fuzz_}"

# Whatever the targets write stays in a throwaway home.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$build/artifacts"
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "-- fuzz_$target for ${seconds}s"
  log="$build/fuzz_$target.log"
  if ! CORVANE_HOME="$home" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" "$corpus" "$here/tests/fuzz/corpus/$target" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz_$target failed; the input is in $build/artifacts/" >&2
    exit 1
  fi
  grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || tail -n 3 "$log"
done
