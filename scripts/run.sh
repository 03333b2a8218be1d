#!/usr/bin/env bash
# Builds everything and starts the program in a network namespace of its own (loopback only), so
# that nothing it sends leaves the machine. Without a display it runs under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
if [ -n "${DISPLAY:-}" ]; then
    exec scripts/in-netns build/app/Pelorin
fi
echo "No display: starting the program under Xvfb (see README.md, 'The application')."
exec scripts/in-netns xvfb-run -a -s "-screen 0 1280x800x24 -noreset" build/app/Pelorin
