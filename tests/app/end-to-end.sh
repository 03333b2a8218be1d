#!/usr/bin/env bash
# The real program, end to end. Runs inside tests/app/sandbox.sh --display (private network,
# /var/tmp, /var/Orvida and HOME; an Xvfb display):
#   end-to-end.sh <Pelorin> <close-window helper> <folder for the screenshots>
# Starts the program with a prepared settings file, finds its window by title, enables PosiStageNet
# forwarding with a click and sends a PSN data packet to the group, then switches to RTTrPM and
# sends an RTTrPM packet to its port; both must arrive at oscdump as OSC. A second start must exit 0
# at once without a window; closing the window must write the form into the settings file.
set -euo pipefail

pelorin=$1
close_window=$2
out=$3
mkdir -p "$out"
[ -n "${PELORIN_SANDBOX:-}" ] || { echo "run through tests/app/sandbox.sh --display" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

trap 'echo "FAIL: line $LINENO: $BASH_COMMAND exited with $?" >&2' ERR

fail() {
    echo "FAIL: $*" >&2
    echo "--- oscdump:" >&2; cat "$work/osc.txt" >&2 || true
    echo "--- program:" >&2; cat "$work/pelorin.log" >&2 || true
    exit 1
}

osc_port=9100
psn_group=236.10.10.10
psn_port=56565
rttrpm_port=26001
mkdir -p "$HOME/Orvida"
cat >"$HOME/Orvida/Vireon.settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="Protocol" val="0"/>
  <VALUE name="PsnIP" val="$psn_group"/>
  <VALUE name="PsnPort" val="$psn_port"/>
  <VALUE name="RTTrPMPort" val="$rttrpm_port"/>
  <VALUE name="OSCDestIP" val="127.0.0.1"/>
  <VALUE name="OSCDestPort" val="$osc_port"/>
  <VALUE name="OSCAddrPrefix" val="/stage/"/>
  <VALUE name="OSCAddrSuffix" val="/pos"/>
</PROPERTIES>
XML

oscdump -L "$osc_port" >"$work/osc.txt" 2>&1 &
pids+=($!)

# A PSN data packet (little-endian chunks): frame 1 of 1, tracker 5 at (1.5, 2.5, -3).
printf '\x55\x67\x28\x80''\x00\x00\x0c\x00''\x00\x00\x00\x00\x00\x00\x00\x00''\x02\x03\x01\x01' >"$work/psn.bin"
printf '\x01\x00\x14\x80''\x05\x00\x10\x80''\x00\x00\x0c\x00' >>"$work/psn.bin"
printf '\x00\x00\xc0\x3f''\x00\x00\x20\x40''\x00\x00\x40\xc0' >>"$work/psn.bin"
# An RTTrPM packet (big-endian): trackable "7" with its centroid at (1, 2, 3).
printf '\x41\x54\x43\x34\x00\x02''\x00\x00\x00\x00''\x00''\x00\x35''\x00\x00\x00\x00''\x01' >"$work/rttrpm.bin"
printf '\x01\x00\x23\x01\x37\x01''\x02\x00\x1d\x00\x00' >>"$work/rttrpm.bin"
printf '\x3f\xf0\x00\x00\x00\x00\x00\x00''\x40\x00\x00\x00\x00\x00\x00\x00''\x40\x08\x00\x00\x00\x00\x00\x00' >>"$work/rttrpm.bin"

# Sends the packet (one datagram per cat) until oscdump shows the expected line, for up to 10 s.
send_until() { # file host port pattern
    for _ in $(seq 100); do
        cat "$1" >"/dev/udp/$2/$3" 2>/dev/null || true
        grep -Eq "$4" "$work/osc.txt" && return 0
        sleep 0.1
    done
    return 1
}
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.3; }

# Under AddressSanitizer the framework's X11 libraries, which it opens itself and closes at exit,
# would leave their leaks without a module name for scripts/lsan.supp to match; loading them up
# front keeps them mapped to the end.
if ldd "$pelorin" | grep libasan >/dev/null; then
    preload=()
    for lib in libX11.so.6 libXext.so.6 libXcursor.so.1 libXinerama.so.1 libXrender.so.1 libXrandr.so.2; do
        # awk reads to the end: an early exit would kill ldconfig with SIGPIPE, a failure under pipefail.
        path=$(ldconfig -p | awk -v l="$lib" '!found && $1 == l && /x86-64|x86_64/ { print $NF; found = 1 }')
        [ -n "$path" ] && preload+=("$path")
    done
    export LD_PRELOAD="${preload[*]}"
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
fi

"$close_window" --atoms
# Command-line arguments are ignored, on the first start as on the second.
"$pelorin" --no-such-option "$HOME" >"$work/pelorin.log" 2>&1 &
pelorin_pid=$!
pids+=($pelorin_pid)

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Pelorin 1\.4\.1$' | head -n 1) || fail "no window titled 'Pelorin 1.4.1'"
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" = 500 ] && [ "$HEIGHT" = 460 ] || fail "window is ${WIDTH}x$HEIGHT, not 500x460"
# Centred on the 1280 by 800 screen of the sandbox's Xvfb; the window manager is offered the three
# title-bar buttons but no resizing.
[ "$X" = 390 ] && [ "$Y" = 170 ] || fail "window is at $X,$Y, not centred at 390,170"
actions=$(xprop -id "$window" _NET_WM_ALLOWED_ACTIONS)
for action in CLOSE MINIMIZE FULLSCREEN; do
    grep -q "_NET_WM_ACTION_$action" <<<"$actions" || fail "window does not offer $action: $actions"
done
grep -q _NET_WM_ACTION_RESIZE <<<"$actions" && fail "window offers resizing: $actions"
sleep 0.5
import -window "$window" "$out/pelorin-stopped.png"

# PosiStageNet: Enable (the button's centre is at 250, 419).
click 250 419
send_until "$work/psn.bin" "$psn_group" "$psn_port" '^.*/stage/5/pos fff 1\.50* 2\.50* -3\.0*$' ||
    fail "no OSC from the PSN packet"
# While data keeps coming the lamp is lit; keep a picture of that.
for _ in $(seq 5); do cat "$work/psn.bin" >"/dev/udp/$psn_group/$psn_port"; sleep 0.05; done
import -window "$window" "$out/pelorin-running.png"

# A second start exits at once with 0 and opens no second window.
start=$(date +%s%N)
set +e
timeout 10 "$pelorin" --no-such-option >/dev/null 2>&1
second=$?
set -e
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
[ "$second" = 0 ] || fail "second start exited with $second"
[ "$elapsed_ms" -lt 5000 ] || fail "second start took $elapsed_ms ms"
[ "$(xdotool search --name '^Pelorin 1\.4\.1$' | wc -l)" = 1 ] || fail "a second window appeared"
kill -0 "$pelorin_pid" || fail "the first instance has gone"

# Stop, choose RTTrPM (its toggle's centre is at 31, 167), Enable again.
click 250 419
click 31 167
click 250 419
send_until "$work/rttrpm.bin" 127.0.0.1 "$rttrpm_port" '^.*/stage/7/pos fff 1\.0* 2\.0* 3\.0*$' ||
    fail "no OSC from the RTTrPM packet"

# Closing the window quits the program and writes the form.
"$close_window" "$window"
for _ in $(seq 100); do kill -0 "$pelorin_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pelorin_pid" 2>/dev/null && fail "the program did not quit when its window was closed"
set +e
wait "$pelorin_pid"
status=$?
set -e
[ "$status" = 0 ] || fail "the program exited with $status"
settings=$(cat "$HOME/Orvida/Vireon.settings")
for expected in 'name="Protocol" val="1"' "name=\"RTTrPMPort\" val=\"$rttrpm_port\"" "name=\"OSCDestPort\" val=\"$osc_port\"" \
    'name="OSCAddrPrefix" val="/stage/"' 'name="OSCAddrSuffix" val="/pos"'; do
    grep -qF "$expected" <<<"$settings" || fail "settings file lacks $expected: $settings"
done
grep -q OSCAddrRotationSuffix <<<"$settings" && fail "settings file holds OSCAddrRotationSuffix"

echo "end to end: window, PSN and RTTrPM forwarding, second start, closing: all passed"
