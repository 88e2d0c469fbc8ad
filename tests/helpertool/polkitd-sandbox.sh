#!/bin/sh
# Runs the real polkitd for a test, on the test's private bus, seeing only the files given here:
# in a mount namespace of its own the folders polkitd reads its actions and rules from are
# covered by folders in WORKDIR, so the machine's polkit setup is neither read nor touched. The
# namespace also has a process namespace of its own, so polkitd (whichever user it turns into)
# ends when this script does, and this script ends when whoever started it does.
#
#   polkitd-sandbox.sh check WORKDIR
#       exits 0 when this machine lets us make such a namespace and bind-mount in it.
#   polkitd-sandbox.sh run WORKDIR BUSADDRESS POLICYFILE ACTIONID
#       polkitd with POLICYFILE as its only actions and one rule for ACTIONID that answers by
#       WORKDIR/mode: "grant" yes, "deny" no, "slow" yes after nine seconds. Prints
#       "polkitd-sandbox: ready" once polkitd owns its name on the bus, then runs until ended.
set -eu

if [ "${1:-}" != --inside ]; then
    exec unshare --mount --pid --fork --kill-child --propagation private /bin/sh "$0" --inside "$@"
fi
shift

fail() {
    echo "polkitd-sandbox: $*" >&2
    exit 1
}

# Bind mounts on the machine's own folders are made only in a namespace of our own.
[ "$$" -eq 1 ] || fail "not in a process namespace of its own"
[ "$(readlink /proc/self/ns/mnt)" != "$(readlink /proc/1/ns/mnt)" ] || fail "not in a mount namespace of its own"

command=$1
work=$2
case $command in
check)
    mkdir -p "$work/check-source" "$work/check-target"
    exec mount --bind "$work/check-source" "$work/check-target"
    ;;
run) ;;
*) fail "unknown command $command" ;;
esac
bus=$3
policy=$4
action=$5

# polkitd reads these as its own user: folders 0755, files 0644.
umask 022
mkdir -p "$work/polkit/actions" "$work/polkit/rules" "$work/polkit/empty"
cp "$policy" "$work/polkit/actions/"
# polkit.spawn gives up after ten seconds: the slow answer stays below that.
cat >"$work/polkit/rules/50-corvane-test.rules" <<EOF
polkit.addRule(function(action, subject) {
    if (action.id != "$action")
        return polkit.Result.NOT_HANDLED;
    var mode = polkit.spawn(["/bin/cat", "$work/mode"]).trim();
    polkit.log("corvane rule: " + action.id + " for uid " + subject.user + " pid " + subject.pid + ": " + mode);
    if (mode == "grant")
        return polkit.Result.YES;
    if (mode == "slow") {
        polkit.spawn(["/bin/sleep", "9"]);
        polkit.log("corvane rule: slow answer given");
        return polkit.Result.YES;
    }
    return polkit.Result.NO;
});
EOF
mount --bind "$work/polkit/actions" /usr/share/polkit-1/actions
mount --bind "$work/polkit/rules" /etc/polkit-1/rules.d
mount --bind "$work/polkit/empty" /usr/share/polkit-1/rules.d

DBUS_SYSTEM_BUS_ADDRESS=$bus /usr/lib/polkit-1/polkitd &
polkitd=$!

# Ready once the name is taken; a polkitd that ends or takes more than twenty seconds fails.
tries=0
until dbus-send --bus="$bus" --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.PolicyKit1 2>/dev/null | grep -q true; do
    kill -0 "$polkitd" 2>/dev/null || fail "polkitd ended before it took its name"
    tries=$((tries + 1))
    [ "$tries" -lt 200 ] || fail "polkitd did not take its name within twenty seconds"
    sleep 0.1
done
echo "polkitd-sandbox: ready"

wait "$polkitd"
