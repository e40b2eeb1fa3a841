#!/bin/sh
# Builds the fuzz target with clang, replays the saved regressions, then fuzzes
# for a few seconds from the seed corpus (the test fixtures).
#   fuzz/smoke.sh [SECONDS]      default 10; VELMOR_FUZZ_BUILD picks the build folder
set -eu
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VELMOR_FUZZ_BUILD:-$SRC/build-fuzz}
RUN_SECONDS=${1:-10}
JOBS=$(nproc 2>/dev/null || echo 2)

cmake -S "$SRC" -B "$BUILD" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVELMOR_FUZZ=ON -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j"$JOBS" --target velmor_fuzz velmor_fuzz_seeds
# Absolute from here on: the fuzzing run below works inside the build folder.
BUILD=$(cd "$BUILD" && pwd)

SEEDS=$BUILD/fuzz-seeds
CORPUS=$BUILD/fuzz-corpus
rm -rf "$SEEDS"
mkdir -p "$SEEDS" "$CORPUS"
"$BUILD/fuzz/velmor_fuzz_seeds" "$SEEDS"
# Small real files of the shared corpus, when it is there (never kept in the repository).
CORPUS_DIR=${VELMOR_CORPUS_DIR:-$SRC/../shared/corpus}
if [ -d "$CORPUS_DIR" ]; then
    find "$CORPUS_DIR" -maxdepth 1 -name '*.pdf' -size -32k -exec cp {} "$SEEDS/" \;
fi

# Inputs that once failed must keep passing (the files of fuzz/regressions;
# its slow/ folder keeps inputs that are correct but too slow for a smoke run).
REGRESSIONS=$(find "$SRC/fuzz/regressions" -maxdepth 1 -type f 2>/dev/null | sort)
if [ -n "$REGRESSIONS" ]; then
    # shellcheck disable=SC2086 # one argument per file; the names have no spaces
    "$BUILD/fuzz/velmor_fuzz" -timeout=10 -rss_limit_mb=2048 $REGRESSIONS
fi

cd "$BUILD"
"$BUILD/fuzz/velmor_fuzz" -max_total_time="$RUN_SECONDS" -timeout=10 -rss_limit_mb=2048 \
    -dict="$SRC/fuzz/pdf.dict" -print_final_stats=1 "$CORPUS" "$SEEDS"
