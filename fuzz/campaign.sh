#!/bin/sh
# A long fuzzing run of the libFuzzer target under AddressSanitizer and
# UndefinedBehaviorSanitizer, seeded with every test fixture and every PDF of
# the shared corpus, in parallel jobs. Findings land in the run folder
# (crash-*, timeout-*, oom-*); minimise one with
#   velmor_fuzz -minimize_crash=1 -runs=10000 FILE
# and keep it in fuzz/regressions/, which ./test.sh replays.
#
#   fuzz/campaign.sh [SECONDS_PER_JOB] [JOBS]     default 900 and 8
# VELMOR_FUZZ_BUILD picks the build folder, VELMOR_FUZZ_RUN the run folder.
set -eu
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VELMOR_FUZZ_BUILD:-$SRC/build-fuzz}
RUN=${VELMOR_FUZZ_RUN:-$BUILD/campaign}
SECONDS_PER_JOB=${1:-900}
JOBS=${2:-8}

cmake -S "$SRC" -B "$BUILD" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVELMOR_FUZZ=ON -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j"$JOBS" --target velmor_fuzz velmor_fuzz_seeds

SEEDS=$RUN/seeds
CORPUS=$RUN/corpus
mkdir -p "$SEEDS" "$CORPUS"
"$BUILD/fuzz/velmor_fuzz_seeds" "$SEEDS"
CORPUS_DIR=${VELMOR_CORPUS_DIR:-$SRC/../shared/corpus}
if [ -d "$CORPUS_DIR" ]; then
    find "$CORPUS_DIR" -maxdepth 1 -name '*.pdf' -exec cp {} "$SEEDS/" \;
fi

cd "$RUN"
# Inputs up to 256 KB (longer seeds are cut there, which exercises the repair
# of truncated files); a per-input limit of 25 s and 2 GB
# (sanitizer builds are several times slower than the release build).
"$BUILD/fuzz/velmor_fuzz" -jobs="$JOBS" -workers="$JOBS" -max_total_time="$SECONDS_PER_JOB" \
    -timeout=25 -rss_limit_mb=2048 -max_len=262144 -dict="$SRC/fuzz/pdf.dict" \
    -print_final_stats=1 "$CORPUS" "$SEEDS" || true

# Totals over the jobs' logs.
awk '/^stat::number_of_executed_units/ {runs += $2}
     /^Done [0-9]+ runs in/ {secs += $5}
     END {printf "campaign: %d executions in %d job-seconds\n", runs, secs}' fuzz-*.log
ls crash-* timeout-* oom-* leak-* 2>/dev/null || echo "campaign: no findings"
