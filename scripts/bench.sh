#!/usr/bin/env bash
# Builds and runs the benchmarks (Google Benchmark). QORV_BENCH_SMOKE=1 uses tiny sizes.
# Every form runs five times, interleaved at random with the others; the summary takes
# the best of the five.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
QORV_WITH_BENCH=1 bash scripts/deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 2 --target qorv_bench >/dev/null
"$build/bench/qorv_bench" --benchmark_min_time=0.3 --benchmark_repetitions=5 \
    --benchmark_enable_random_interleaving=true
