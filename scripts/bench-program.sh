#!/usr/bin/env bash
# Builds the program and the floor (a bare Qt window) optimised and measures the program's
# start-up, memory and CPU use, and the time from SIGTERM to the "Shut Down" row on the disk
# under load, on a virtual display (bench/program_startup.py).
#   scripts/bench-program.sh [RUNS] [IDLE_SECONDS] [SHUTDOWN_RUNS]   default 10 runs, 60 s, 10
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DUPTALLY_BENCH=ON -DUPTALLY_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target uptally qt_window_floor
/usr/bin/python3 bench/program_startup.py build-bench/app/uptally build-bench/bench/qt_window_floor "${1:-10}" "${2:-60}" "${3:-10}"
