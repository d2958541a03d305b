#!/usr/bin/env bash
# Builds everything with the address and undefined-behaviour sanitizers, runs every test,
# then runs each fuzz target for a bounded time.
#   FUZZ_SECONDS  seconds per fuzz target (default 60; 0 skips fuzzing)
#   BUILD_DIR     build folder for the tests (default build-test)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

JOBS=$(nproc)
BUILD_DIR=${BUILD_DIR:-build-test}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUPTALLY_SANITIZE=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS"

FUZZ_SECONDS=${FUZZ_SECONDS:-60}
if [ "$FUZZ_SECONDS" -gt 0 ]; then
  cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUPTALLY_FUZZ=ON \
    -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build build-fuzz -j "$JOBS"
  # Seeds: tables the engine makes, and the independent tools' tables when they are at hand.
  mkdir -p build-fuzz/seeds/fuzz_dbf
  fixtures=$(ls ../shared/fixtures/peers/*/*.dbf 2>/dev/null | head -n 40 || true)
  build-fuzz/fuzz/make_fuzz_seeds build-fuzz/seeds/fuzz_dbf $fixtures
  mkdir -p build-fuzz/seeds/fuzz_dataset
  build-fuzz/fuzz/make_fuzz_seeds build-fuzz/seeds/fuzz_dataset $fixtures
  mkdir -p build-fuzz/seeds/fuzz_index
  indexes=$(cd ../shared/fixtures 2>/dev/null && for f in indexes/probe/tiny indexes/probe/empty; do
    echo "$PWD/$f.dbf $PWD/$f.mdx"; done; for f in SNAME SQTY SBORN; do
    echo "$PWD/indexes/lo/losmall.dbf $PWD/indexes/lo/$f.ndx"; done || true)
  build-fuzz/fuzz/make_index_seeds build-fuzz/seeds/fuzz_index $indexes
  for target in build-fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus="build-fuzz/corpus/$name"
    mkdir -p "$corpus"
    seeds=()
    for dir in "fuzz/seeds/$name" "build-fuzz/seeds/$name"; do [ -d "$dir" ] && seeds+=("$dir"); done
    dict=()
    [ -f "fuzz/$name.dict" ] && dict=("-dict=fuzz/$name.dict")
    echo "fuzzing $name for ${FUZZ_SECONDS}s"
    if ! "$target" "${dict[@]}" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="build-fuzz/$name-" "$corpus" "${seeds[@]}" >"build-fuzz/$name.log" 2>&1; then
      tail -n 40 "build-fuzz/$name.log"
      echo "fuzz target $name found a problem; the input is in build-fuzz/" >&2
      exit 1
    fi
    tail -n 1 "build-fuzz/$name.log"
  done
fi
echo "all tests passed"
