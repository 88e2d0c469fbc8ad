#!/usr/bin/env bash
# check-helper-unit.sh SERVICE SOCKET PROGRAM: the helper's service unit as CMake configured it
# starts PROGRAM (the helper where the build installs it) and nothing is left unconfigured; where
# systemd-analyze is present, both units parse without a warning and the service's exposure
# stays at the level its sandbox reaches now (a loosened setting fails here until it is argued for).
set -euo pipefail
service=$1
socket=$2
program=$3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ -r "$service" ] || fail "$service is missing (run cmake)"
if grep -n '@[A-Za-z_]*@' "$service"; then
  fail "$service still holds unconfigured names"
fi
starts=$(sed -n 's/^ExecStart=//p' "$service")
[ "$starts" = "$program" ] || fail "ExecStart is '$starts', expected '$program'"

if ! command -v systemd-analyze >/dev/null; then
  echo "PASS: ExecStart=$program (systemd-analyze is missing: the units were not verified)"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# verify wants the program to exist; the build's prefix is not installed here.
sed 's|^ExecStart=.*|ExecStart=/bin/true|' "$service" >"$work/$(basename "$service")"
cp "$socket" "$work/"
# verify reports an unknown or malformed setting as a warning only: any output fails.
(cd "$work" && systemd-analyze verify "./$(basename "$service")" "./$(basename "$socket")") >"$work/verify.log" 2>&1 \
  || { cat "$work/verify.log" >&2; fail "systemd-analyze verify failed"; }
[ ! -s "$work/verify.log" ] || { cat "$work/verify.log" >&2; fail "systemd-analyze verify warned"; }
# The exposure on systemd's scale of 0 to 10, in tenths: 1.7.
if ! (cd "$work" && systemd-analyze security --offline=yes --threshold=17 "./$(basename "$service")") >"$work/security.log" 2>&1; then
  cat "$work/security.log" >&2
  fail "the service's exposure grew above 1.7"
fi
echo "PASS: ExecStart=$program; the units verify; $(tail -n 1 "$work/security.log")"
