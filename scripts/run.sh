#!/usr/bin/env bash
# Installs what is missing, builds, and starts Corvane. Without a display it runs under Xvfb.
# Arguments are passed to the application (for example a velmora-cv:// URL).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/install-deps.sh"
export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=true
"$here/scripts/build.sh" "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo

app="$here/build/bin/corvane"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$app" "$@"
fi
exec xvfb-run -a "$app" "$@"
