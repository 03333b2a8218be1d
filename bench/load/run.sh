#!/usr/bin/env bash
# Runs the load tool (bench/load/LoadTool.cpp) inside a network namespace of its own, with only the
# loopback interface up, so nothing it sends can leave the machine.
#   bench/load/run.sh BUILD_DIR soak psn 60 auto
#   bench/load/run.sh BUILD_DIR speed psn 10 1 | speed psn 100 5 | speed rttrpm 10
#   bench/load/run.sh BUILD_DIR latency psn 1000 5000
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
shift
exec "$root/scripts/in-netns" "$build/bench/load/pelorin_load" "$@"
