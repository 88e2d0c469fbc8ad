#!/usr/bin/env bash
# check-deb-contents.sh BUILD_DIR: makes the Debian package from the programs built in BUILD_DIR
# (cpack, as scripts/make-deb.sh does) and compares what it holds with expected-contents.txt:
# every path with its type and mode and owner, and the maintainer scripts. Exits 77 (skipped)
# where cpack or the Debian tools are missing.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$1

for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is missing"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! (cd "$build" && cpack -G DEB -B "$work" --config CPackConfig.cmake >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log" >&2
  exit 1
fi
deb=$(find "$work" -maxdepth 1 -name 'corvane_*.deb' -print -quit)
[ -n "$deb" ] || { echo "FAIL: cpack made no corvane_*.deb" >&2; exit 1; }

# "drwxr-xr-x root/root 0 2026-12-15 12:00 ./usr/bin/" -> "/usr/bin drwxr-xr-x root/root"
dpkg-deb -c "$deb" | awk '{ path = $6; sub(/^\./, "", path); sub(/\/$/, "", path); if (path != "") print path, $1, $2 }' \
  | LC_ALL=C sort >"$work/contents.txt"
for script in postinst prerm postrm; do
  dpkg-deb --info "$deb" "$script" >/dev/null 2>&1 && echo "control $script" >>"$work/contents.txt"
done

if ! diff -u "$here/expected-contents.txt" "$work/contents.txt"; then
  echo "FAIL: the package's contents differ from expected-contents.txt (- expected, + made)" >&2
  exit 1
fi
echo "PASS: $(basename "$deb") holds the expected files"
