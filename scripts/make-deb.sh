#!/usr/bin/env bash
# make-deb.sh [OUTDIR]: builds the programs in Release (in build-deb/ or $CORVANE_DEB_BUILD_DIR)
# for the prefix /usr and makes the Debian package corvane_<version>_<arch>.deb in OUTDIR
# (default: the build folder's packages/). Prints the package's path last.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${CORVANE_DEB_BUILD_DIR:-$here/build-deb}
out=${1:-$dir/packages}

for tool in cmake cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "make-deb.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

# The tests and benchmarks are not shipped; the installed paths are compiled into the helper's
# peer check and the broker, so the prefix is the package's.
cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$dir" --target corvane cvhelpertool cvxpcservice --parallel "$(nproc 2>/dev/null || echo 2)"

mkdir -p "$out"
out=$(cd "$out" && pwd)
# CPack writes every file as root's, so no fakeroot is needed.
(cd "$dir" && cpack -G DEB -B "$out/.cpack" --config CPackConfig.cmake >/dev/null)
deb=$(find "$out/.cpack" -maxdepth 1 -name 'corvane_*.deb' -print -quit)
[ -n "$deb" ] || { echo "make-deb.sh: cpack made no package" >&2; exit 1; }
mv -f "$deb" "$out/"
rm -rf "$out/.cpack"
echo "$out/$(basename "$deb")"
