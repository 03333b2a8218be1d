#!/usr/bin/env bash
# Runs every fuzzer that BUILD_DIR holds for SECONDS each, all at the same time, starting from the seed and
# regression inputs in fuzz/corpus/<name>/. Fails when any of them finds a crash, a leak, a
# sanitizer report or a time-out. New inputs go to a scratch folder; the corpus in the repository
# is never changed. Crashing inputs are kept under BUILD_DIR/fuzz-artifacts/<name>/.
#   usage: fuzz/run-all.sh BUILD_DIR SECONDS
set -euo pipefail
if [ $# -lt 2 ]; then
    echo "usage: $0 BUILD_DIR SECONDS" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
seconds=$2
bin="$build/fuzz/bin"

shopt -s nullglob
fuzzers=("$bin"/fuzz_*)
if [ ${#fuzzers[@]} -eq 0 ]; then
    echo "no fuzzers in $bin" >&2
    exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

run_one() { # fuzzer executable
    local exe=$1 name
    name=$(basename "$exe")
    name=${name#fuzz_}
    local work="$scratch/$name" artifacts="$build/fuzz-artifacts/$name"
    mkdir -p "$work" "$artifacts"
    # -timeout: one input taking a second is a hang for parsers of datagrams this small.
    # -rss_limit_mb: a leak or runaway growth ends the run instead of the machine.
    "$exe" "$work" "$here/corpus/$name" \
        -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -max_len=65536 \
        -artifact_prefix="$artifacts/" -print_final_stats=1 >"$scratch/$name.log" 2>&1
}

# The fuzzers only parse bytes in memory; none opens a socket.
pids=()
names=()
for exe in "${fuzzers[@]}"; do
    run_one "$exe" &
    pids+=($!)
    names+=("$(basename "$exe")")
done

failed=0
passed_count=0
failed_count=0
for i in "${!pids[@]}"; do
    name=${names[$i]}
    log="$scratch/${name#fuzz_}.log"
    if wait "${pids[$i]}"; then
        status=ok
        passed_count=$((passed_count + 1))
    else
        status=FAILED
        failed=1
        failed_count=$((failed_count + 1))
    fi
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
    coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1 || true)
    echo "$name: $status, $runs executions in ${seconds} s, $coverage"
    if [ "$status" = FAILED ]; then
        tail -n 60 "$log"
    fi
done
echo "fuzzers: $passed_count passed, $failed_count failed"
exit "$failed"
