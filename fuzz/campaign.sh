#!/bin/sh
# A long fuzzing run of the libFuzzer target under AddressSanitizer and
# UndefinedBehaviorSanitizer, seeded with every test fixture and every PDF of
# the shared corpus, in parallel jobs. Findings land in the run folder
# (crash-*, timeout-*, oom-*); minimise one with
#   velmor_fuzz -minimize_crash=1 -runs=10000 FILE
# and keep it in fuzz/regressions/, which ./test.sh replays.
#
#   fuzz/campaign.sh [SECONDS] [JOBS]     wall time, default 900; default 8 jobs
# VELMOR_FUZZ_BUILD picks the build folder, VELMOR_FUZZ_RUN the run folder.
set -eu
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VELMOR_FUZZ_BUILD:-$SRC/build-fuzz}
RUN=${VELMOR_FUZZ_RUN:-$BUILD/campaign}
SECONDS_TOTAL=${1:-900}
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
# Fork mode: JOBS processes at a time, each finding saved and the run going
# on. Inputs up to 64 KB (longer seeds are cut there, which exercises the
# repair of truncated files: whole 100-page documents would make a few runs a
# minute); a per-input limit of 25 s and 2 GB (sanitizer builds are several
# times slower than the release build).
"$BUILD/fuzz/velmor_fuzz" -fork="$JOBS" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
    -max_total_time="$SECONDS_TOTAL" -timeout=25 -rss_limit_mb=2048 -max_len=65536 \
    -dict="$SRC/fuzz/pdf.dict" -print_final_stats=1 -artifact_prefix="$RUN/" "$CORPUS" "$SEEDS" 2>&1 |
    tee "$RUN/campaign.log" | grep -E '^#[0-9]+: cov|INFO: log|crash|leak|timeout|oom' | tail -n 40 || true

# Accumulated fuzzing time is JOBS times the wall time of the run.
nFindings=0
for f in "$RUN"/crash-* "$RUN"/timeout-* "$RUN"/oom-* "$RUN"/leak-*; do
    [ -e "$f" ] || continue
    echo "finding: $f"
    nFindings=$((nFindings + 1))
done
echo "campaign: $nFindings findings"
