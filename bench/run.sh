#!/usr/bin/env bash
# Runs every benchmark: installs what is missing, builds Release into
# build-bench, then takes the in-process figures and the whole-process ones
# (wardix beside supervisord and bench/floor.c) under a virtual X server.
# Usage: bench/run.sh [--idle SECONDS] [--kills N] [--startup-runs N] [--status-runs N]
# The table goes to the terminal and to build-bench/bench-results.md.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"

packages=(cmake g++ make qt6-base-dev qt6-qpa-plugins libgl-dev libx11-dev libxcb1-dev libxcb-xtest0-dev libxdo-dev fonts-dejavu-core
          libbenchmark-dev supervisor xvfb xauth)
"$root/scripts/install-missing.sh" "${packages[@]}"

# A fresh build directory needs no GoogleTest; an existing one keeps its choice.
testing=()
[ -f "$build/CMakeCache.txt" ] || testing=(-DBUILD_TESTING=OFF)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DWARDIX_BENCH=ON "${testing[@]}" >/dev/null
# Two jobs at most: the machine is shared.
cmake --build "$build" -j2 --target wardix wardix-window supervision_bench whole_process bench_floor bench_fake_server probe_cost

work=$(mktemp -d /tmp/wardix-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
results="$build/bench-results.md"
bench="$build/bench"

xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" bash -c '
    set -euo pipefail
    echo "## In-process (offscreen window, real children; DISPLAY is Xvfb for the dismiss variants)"
    echo
    echo "\`\`\`"
    QT_QPA_PLATFORM=offscreen "$1/supervision_bench" --benchmark_color=false
    echo "\`\`\`"
    echo
    echo "## Health probes (offscreen window, 50 real udp servers)"
    echo
    QT_QPA_PLATFORM=offscreen "$1/probe_cost"
    echo
    echo "## Whole process"
    echo
    shift
    "$@"
' bash "$bench" "$bench/whole_process" --wardix "$build/app/wardix" --server "$bench/fake_server" \
    --floor "$bench/floor" --supervisord "$(command -v supervisord || echo /usr/bin/supervisord)" \
    --supervisorctl "$(command -v supervisorctl || echo /usr/bin/supervisorctl)" \
    --work "$work" "$@" 2>&1 | tee "$results"
echo
echo "Written to $results"
