#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang (ASan + UBSan) in
# build-fuzz/ and runs each one for a bounded time, all at once.
# Usage: scripts/fuzz.sh [seconds-per-target]   (default 600)
# The growing corpus stays in build-fuzz/corpus/<target>/; an input that breaks
# an invariant or crashes is kept in build-fuzz/crashes/<target>/ and the
# script ends non-zero. Copy such a file to tests/fuzz/regressions/<target>/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}

"$root/scripts/install-missing.sh" cmake make clang libclang-rt-14-dev \
    qt6-base-dev libgl-dev libx11-dev libxcb1-dev libxcb-xtest0-dev libxdo-dev libgtest-dev

build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=ON -DWARDIX_FUZZ=ON >/dev/null
targets=(id_list_fuzz command_line_fuzz run_records_fuzz request_fuzz)
cmake --build "$build" -j2 --target "${targets[@]}"

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
pids=()
for t in "${targets[@]}"; do
    mkdir -p "$build/corpus/$t" "$build/crashes/$t"
    dict="$root/tests/fuzz/${t%_fuzz}.dict"
    # Kept inputs seed the run; only the first folder is written to.
    "$build/tests/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 \
        -dict="$dict" -artifact_prefix="$build/crashes/$t/" \
        "$build/corpus/$t" "$root/tests/fuzz/regressions/$t" >"$build/$t.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    if wait "${pids[$i]}"; then
        echo "$t: $(grep -E '^(stat::number_of_executed_units|#[0-9]+ +DONE)' "$build/$t.log" | tail -1)"
    else
        status=1
        echo "$t FAILED; log: $build/$t.log; inputs kept:"
        ls -1 "$build/crashes/$t"
    fi
done
exit $status
