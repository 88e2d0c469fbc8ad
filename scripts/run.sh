#!/usr/bin/env bash
# Installs what is missing, builds, and starts Corvane. Without a display it runs under Xvfb.
# Arguments are passed to the application (for example a velmora-cv:// URL).
#
# Unless CORVANE_SERVER names a real enrollment server, a demo server (corvane-testserver with its
# demo scenario) and Debian's scepserver are started on 127.0.0.1 beside the application, and both
# are stopped when it exits. Their files live in build/demo/.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/install-deps.sh"
export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=true
"$here/scripts/build.sh" "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo

app="$here/build/bin/corvane"
run_app() {
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    "$app" "$@"
  else
    xvfb-run -a "$app" "$@"
  fi
}

if [ -n "${CORVANE_SERVER:-}" ]; then
  echo "Enrollment server: $CORVANE_SERVER"
  run_app "$@"
  exit
fi

# A port on 127.0.0.1 that nobody answers on.
free_port() {
  local port
  for port in $(seq "$1" $(($1 + 200))); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
  echo "no free port from $1" >&2
  return 1
}

demo="$here/build/demo"
mkdir -p "$demo"
depot="$demo/scep-depot"
if [ ! -f "$depot/ca.pem" ]; then
  rm -rf "$depot"
  scepserver ca -init -depot "$depot" -keySize 2048 -organization "Corvane Demo" \
    -organizational_unit "Corvane Demo SCEP CA" >"$demo/scep-ca-init.log" 2>&1
fi

pids=()
stop_servers() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_servers EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

scep_port=$(free_port 18080)
scep_challenge=$(openssl rand -hex 12)
# scepserver takes a port only and listens on every interface.
scepserver -depot "$depot" -port "$scep_port" -allowrenew 0 -challenge "$scep_challenge" \
  >"$demo/scepserver.log" 2>&1 &
pids+=($!)

rm -f "$demo/testserver.out"
"$here/build/bin/corvane-testserver" --demo --dir "$demo/testserver" --port "${CORVANE_DEMO_PORT:-0}" \
  --scep-url "http://127.0.0.1:$scep_port/scep" --scep-challenge "$scep_challenge" \
  >"$demo/testserver.out" 2>"$demo/testserver.log" &
pids+=($!)

for _ in $(seq 1 300); do
  if grep -qx ready "$demo/testserver.out" 2>/dev/null && (exec 3<>"/dev/tcp/127.0.0.1/$scep_port") 2>/dev/null; then
    break
  fi
  if ! kill -0 "${pids[0]}" 2>/dev/null || ! kill -0 "${pids[1]}" 2>/dev/null; then
    echo "A demo server did not start; see $demo/scepserver.log and $demo/testserver.log" >&2
    exit 1
  fi
  sleep 0.1
done
if ! grep -qx ready "$demo/testserver.out"; then
  echo "The demo server is not ready; see $demo/testserver.log" >&2
  exit 1
fi
url=$(sed -n 's/^url=//p' "$demo/testserver.out")
ca=$(sed -n 's/^ca=//p' "$demo/testserver.out")
hostport=${url#https://}

cat <<INFO
== Demo enrollment server (no CORVANE_SERVER given)
   server     $url   (host ${hostport%:*}, port ${hostport##*:})
   CA file    $ca
   SCEP       http://127.0.0.1:$scep_port/scep   (scepserver, depot $depot)
   users      alice / alice-demo   approved at once
              bob   / bob-demo     needs approval: curl --cacert $ca -X POST '$url/__admin/approve?user=bob'
              carol / carol-demo   approved at once, asks for a device note
   logs       $demo/testserver.log, $demo/scepserver.log
INFO

set +e
run_app "$@"
status=$?
set -e
exit "$status"
