#!/usr/bin/env bash
# Builds the benchmark program (optimised, no sanitizers) and runs the "people" workload beside
# the peer programs (shapelib, SQLite, the physical floor) in one run.
#   scripts/bench.sh [N] [RUNS]      default N=1000000, RUNS=3
#   PEERS="uptally sqlite" scripts/bench.sh 100000 5
# As root, the peers' libraries (libshp-dev, libsqlite3-dev) are installed when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
SHARED_BENCH=${SHARED_BENCH:-../shared/bench}
[ -d "$SHARED_BENCH" ] || { echo "no benchmark peers at $SHARED_BENCH (../shared/bench from the project)" >&2; exit 1; }
SHARED_BENCH=$(cd "$SHARED_BENCH" && pwd)
if [ "$(id -u)" -eq 0 ]; then
  for p in libshp-dev libsqlite3-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
      DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$p" >&2
  done
fi
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DUPTALLY_BENCH=ON -DUPTALLY_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target bench_uptally
LOG=$(mktemp)
UPTALLY_BENCH="$(pwd)/build-bench/bench/bench_uptally" BENCH_LOG="$LOG" "$SHARED_BENCH/run-peers" "${1:-1000000}" "${2:-3}"
python3 bench/dataset_ratios.py "$LOG"
rm -f "$LOG"
