#!/usr/bin/env bash
# Builds and runs every test: a normal build, then the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, and each fuzzer for a while.
# Sockets are only ever opened inside network namespaces of the tests' own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/deps.sh

jobs=$(nproc)
fuzz_seconds=${PELORIN_FUZZ_SECONDS:-60}
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

run_suite() { # build-dir label-filter cmake-args...
    local dir=$1 labels=$2
    shift 2
    echo "== $dir =="
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    local filter=()
    [ -n "$labels" ] && filter=(-L "$labels")
    (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600 "${filter[@]}")
}

run_suite build "" -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_suite build-asan "" -DCMAKE_BUILD_TYPE=Debug -DPELORIN_SANITIZE=address,undefined \
    -DPELORIN_BUILD_BENCHMARKS=OFF
run_suite build-tsan threaded -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELORIN_SANITIZE=thread \
    -DPELORIN_BUILD_BENCHMARKS=OFF

if [ -f fuzz/CMakeLists.txt ]; then
    echo "== fuzzers, ${fuzz_seconds} s each =="
    cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DPELORIN_BUILD_FUZZERS=ON -DPELORIN_BUILD_TESTS=OFF -DPELORIN_BUILD_BENCHMARKS=OFF >/dev/null
    cmake --build build-fuzz -j "$jobs"
    bash fuzz/run-all.sh build-fuzz "$fuzz_seconds"
fi
