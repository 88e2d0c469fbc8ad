#!/usr/bin/env bash
# check-maintainer-scripts.sh DEBIAN_DIR: runs the package's postinst, prerm and postrm as dpkg
# does for an installation, an upgrade, a removal and a purge, against stand-ins for systemctl,
# deb-systemd-helper and deb-systemd-invoke that only write down how they were called. It runs in
# a mount namespace of its own with tmpfs on /run (holding /run/systemd/system, so the scripts
# take systemd for running) and on /var/lib: nothing of the machine is touched. Exits 77
# (skipped) where a private mount namespace is not permitted.
set -euo pipefail
debian=$(cd "$1" && pwd)

if [ "${2:-}" != --inside ]; then
  if ! unshare -m true 2>/dev/null; then
    echo "SKIP: unshare -m is not permitted"
    exit 77
  fi
  exec unshare -m --propagation private "$0" "$debian" --inside
fi

socket=com.velmora.corvane.mac.helpertool.socket
service=com.velmora.corvane.mac.helpertool.service
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /var/lib

mkdir "$work/bin"
cat >"$work/bin/standin" <<'EOF'
#!/bin/sh
echo "$(basename "$0") $*" >>"$RECORD"
EOF
chmod 755 "$work/bin/standin"
for tool in systemctl deb-systemd-helper deb-systemd-invoke; do
  ln -s standin "$work/bin/$tool"
done
export PATH="$work/bin:$PATH"
export RECORD="$work/record"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# run SCRIPT ARGUMENTS...: one maintainer script as dpkg runs it; it must succeed.
run() {
  sh "$debian/$1" "${@:2}" || fail "$* ended with $?"
}
# The calls the stand-ins wrote down since the record was last cleared, on one line.
calls() { paste -sd '|' "$RECORD"; }
expect() { # line: the call was made
  grep -qxF -- "$1" "$RECORD" || fail "$case: no '$1' in: $(calls)"
}
expect_none() { # pattern: no call matches it
  if grep -qE -- "$1" "$RECORD"; then fail "$case: unexpected '$1' in: $(calls)"; fi
}
line_of() { grep -nxF -- "$1" "$RECORD" | head -n 1 | cut -d: -f1 || true; }

with_systemd() { mkdir -p /run/systemd/system; }
without_systemd() { rm -rf /run/systemd; }

case="fresh install"
with_systemd
: >"$RECORD"
run postinst configure ""
expect "deb-systemd-helper unmask $socket"
expect "deb-systemd-helper enable $socket"
expect "systemctl --system daemon-reload"
expect "deb-systemd-invoke start $socket"
expect_none "stop|restart"

case="upgrade"
: >"$RECORD"
run prerm upgrade 1.0.0-1
expect_none "deb-systemd-invoke"
run postinst configure 1.0.0-1
expect "deb-systemd-invoke stop $service"
expect "deb-systemd-invoke restart $socket"
expect_none "invoke start"
stopped=$(line_of "deb-systemd-invoke stop $service")
restarted=$(line_of "deb-systemd-invoke restart $socket")
# The old program would keep serving, and the socket would not restart, while the service runs.
if [ -n "$stopped" ] && [ -n "$restarted" ] && [ "$stopped" -gt "$restarted" ]; then
  fail "$case: the socket is restarted before the service is stopped"
fi

case="install without a running systemd"
without_systemd
: >"$RECORD"
run postinst configure ""
expect "deb-systemd-helper enable $socket"
expect_none "^(systemctl|deb-systemd-invoke) "
with_systemd

case="removal"
mkdir -p /var/lib/corvane/system-keychain/private /var/lib/corvane/helper
echo keys >/var/lib/corvane/system-keychain/private/keys.cbor
echo '{}' >/var/lib/corvane/helper/rights.json
: >"$RECORD"
run prerm remove
expect "deb-systemd-invoke stop $socket $service"
run postrm remove
expect "systemctl --system daemon-reload"
expect "deb-systemd-helper mask $socket"
expect_none "purge"
# Removing keeps the System keychain; only a purge deletes it.
[ -e /var/lib/corvane/system-keychain/private/keys.cbor ] || fail "$case: the System keychain was deleted"

case="purge"
: >"$RECORD"
run postrm purge
expect "deb-systemd-helper purge $socket"
expect "deb-systemd-helper unmask $socket"
[ ! -e /var/lib/corvane ] || fail "$case: /var/lib/corvane is still there"

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "PASS: the maintainer scripts install, upgrade, remove and purge as expected"
