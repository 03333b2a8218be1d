#!/usr/bin/env bash
# Measures what the idle program costs: window open, forwarding on, nothing arriving. Run inside
# tests/app/sandbox.sh --display:
#   tests/app/sandbox.sh --display tests/app/idle-cost.sh build/app/Pelorin [seconds]
# Prints the CPU share of one core and the resident memory at the start and the end.
set -euo pipefail
pelorin=$1
seconds=${2:-60}
[ -n "${PELORIN_SANDBOX:-}" ] || { echo "run through tests/app/sandbox.sh --display" >&2; exit 1; }

"$pelorin" >/dev/null 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
window=$(timeout 20 xdotool search --sync --name '^Pelorin 1\.4\.1$' | head -n 1)
sleep 1
xdotool mousemove --window "$window" 250 419 click 1
xdotool mousemove 0 0
sleep 5

ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$pid/status"; }
hz=$(getconf CLK_TCK)
t0=$(ticks); r0=$(rss); s0=$(date +%s%N)
sleep "$seconds"
t1=$(ticks); r1=$(rss); s1=$(date +%s%N)
awk -v t="$((t1 - t0))" -v hz="$hz" -v ns="$((s1 - s0))" -v r0="$r0" -v r1="$r1" 'BEGIN {
    printf "cpu %.2f%% of one core over %.0f s; resident memory %d KiB -> %d KiB (%+d KiB)\n",
           100 * t / hz / (ns / 1e9), ns / 1e9, r0, r1, r1 - r0 }'
