#!/usr/bin/env bash
# Runs a command in namespaces of its own, so that nothing it does reaches the machine:
#   network: only loopback, up (with a multicast route, so PosiStageNet groups work on it);
#   mounts:  private /tmp and /var/tmp (the framework's single-instance lock lives there),
#            a private, empty /var/Orvida (the all-users settings folder), the rest of /var as it is;
#   HOME:    a fresh folder, so ~/Orvida starts empty.
# With --display an Xvfb server runs inside too (X11 sockets are per network namespace and /tmp),
# and DISPLAY points at it. PELORIN_SANDBOX is set for the command, which tests check before they
# write settings files. Needs root.
#
#   sandbox.sh [--display] command [arguments...]
set -euo pipefail
trap 'echo "sandbox: line $LINENO: $BASH_COMMAND exited with $?" >&2' ERR

display=0
if [ "${1:-}" = "--display" ]; then
    display=1
    shift
fi

if [ -z "${PELORIN_SANDBOX_INSIDE:-}" ]; then
    export PELORIN_SANDBOX_INSIDE=1
    args=("$@")
    ((display)) && args=(--display "${args[@]}")
    exec unshare --net --mount --propagation private -- "$0" "${args[@]}"
fi
unset PELORIN_SANDBOX_INSIDE

ip link set lo up
ip link set lo multicast on
ip route add 224.0.0.0/4 dev lo

# The project itself, or the build folder, may live under /tmp: keep the old /tmp reachable through a
# descriptor and bind such folders back into the private one: this script's folder and that of every
# path among the arguments, the command's own and those of the programs and folders handed to it.
here=$(cd "$(dirname "$0")" && pwd)
keep=("$here")
for arg in "$@"; do
    case "$arg" in
    */*)
        # The nearest folder that exists: a folder the command is still to make lies in it.
        path=$arg
        while [ ! -d "$path" ]; do path=$(dirname "$path"); done
        keep+=("$(cd "$path" && pwd)")
        ;;
    esac
done
exec 9</tmp
mount -t tmpfs -o mode=1777 sandbox-tmp /tmp
for path in "${keep[@]}"; do
    case "$path" in
    /tmp/*)
        top=${path#/tmp/}
        top=${top%%/*}
        if [ ! -d "/tmp/$top" ]; then
            mkdir "/tmp/$top"
            mount --no-canonicalize --bind "/proc/self/fd/9/$top" "/tmp/$top"
        fi
        ;;
    esac
done
exec 9<&-
# A tmpfs over /var, with every original entry bound back in but tmp, plus an empty Orvida.
mkdir /tmp/.var
mount --bind /var /tmp/.var
mount -t tmpfs -o mode=0755 sandbox-var /var
for entry in /tmp/.var/* /tmp/.var/.[!.]*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    name=$(basename "$entry")
    [ "$name" = tmp ] && continue
    if [ -L "$entry" ]; then
        ln -s "$(readlink "$entry")" "/var/$name"
    elif [ -d "$entry" ]; then
        mkdir "/var/$name"
        mount --rbind "$entry" "/var/$name"
    else
        touch "/var/$name"
        mount --bind "$entry" "/var/$name"
    fi
done
mkdir -m 1777 /var/tmp
mkdir /var/Orvida

HOME=$(mktemp -d /tmp/home.XXXXXX)
export HOME
export PELORIN_SANDBOX=1

if ((display)); then
    Xvfb :7 -screen 0 1280x800x24 -noreset -nolisten tcp -nolisten unix >/tmp/xvfb.log 2>&1 &
    xvfb=$!
    export DISPLAY=:7
    for _ in $(seq 200); do
        xdpyinfo >/dev/null 2>&1 && break
        sleep 0.05
    done
    xdpyinfo >/dev/null 2>&1 || { echo "sandbox: Xvfb did not start" >&2; cat /tmp/xvfb.log >&2; exit 1; }
    status=0
    "$@" || status=$?
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    exit "$status"
fi

exec "$@"
