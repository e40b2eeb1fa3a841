#!/bin/sh
# A long fuzzing run of every libFuzzer target (fuzz/targets.sh lists them)
# under AddressSanitizer and UndefinedBehaviorSanitizer. The targets run at
# the same time for the whole wall time, the jobs split evenly among them
# (at least one each), each target in fork mode: a finding is saved and the
# run goes on. Seeds: every test fixture and every PDF of the shared corpus
# for the whole-file target, the corpus's own streams for the others.
#
#   fuzz/campaign.sh [SECONDS] [JOBS]     wall time, default 900; default 8 jobs in all
#
# VELMOR_FUZZ_TARGETS picks targets (default "pdf filters cmap fonts content"),
# VELMOR_FUZZ_BUILD the build folder, VELMOR_FUZZ_RUN the run folder. Each
# target works in RUN/TARGET: corpus/ (kept between campaigns), seeds/, the
# log campaign.log and the findings (crash-*, timeout-*, oom-*, leak-*).
# Minimise a finding with
#   velmor_fuzz_TARGET -minimize_crash=1 -runs=10000 FILE
# and keep it in fuzz/regressions/TARGET/ (the whole-file target's in
# fuzz/regressions/), which ./test.sh replays. The accumulated fuzzing time is
# JOBS times the wall time.
set -eu
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VELMOR_FUZZ_BUILD:-$SRC/build-fuzz}
RUN=${VELMOR_FUZZ_RUN:-$BUILD/campaign}
SECONDS_TOTAL=${1:-900}
JOBS=${2:-8}
. "$SRC/fuzz/targets.sh"
TARGETS=${VELMOR_FUZZ_TARGETS:-$FUZZ_TARGETS_ALL}

fuzz_build "$SRC" "$BUILD" "$JOBS"
BUILD=$(cd "$BUILD" && pwd)
mkdir -p "$RUN"
RUN=$(cd "$RUN" && pwd)

SEEDS=$RUN/seeds
rm -rf "$SEEDS"
mkdir -p "$SEEDS"
fuzz_make_seeds "$BUILD" "$SEEDS" "${VELMOR_CORPUS_DIR:-$SRC/../shared/corpus}" ""

set -- $TARGETS
PER_TARGET=$((JOBS / $#))
[ "$PER_TARGET" -ge 1 ] || PER_TARGET=1
echo "campaign: $# targets, $PER_TARGET jobs each, $SECONDS_TOTAL s"

for TARGET in $TARGETS; do
    DIR=$RUN/$TARGET
    mkdir -p "$DIR/corpus"
    rm -rf "$DIR/seeds"
    mv "$SEEDS/$TARGET" "$DIR/seeds"
    DICT=$(fuzz_dict "$TARGET")
    # Inputs up to the target's length (longer PDF seeds are cut there, which
    # exercises the repair of truncated files: whole 100-page documents would
    # make a few runs a minute); a per-input limit of 25 s and 2 GB
    # (sanitizer builds are several times slower than the release build).
    (cd "$DIR" && "$BUILD/fuzz/$(fuzz_binary "$TARGET")" -fork="$PER_TARGET" -ignore_crashes=1 -ignore_ooms=1 \
        -ignore_timeouts=1 -max_total_time="$SECONDS_TOTAL" -timeout=25 -rss_limit_mb=2048 \
        -max_len="$(fuzz_max_len "$TARGET")" ${DICT:+-dict="$SRC/fuzz/$DICT"} -print_final_stats=1 \
        -artifact_prefix="$DIR/" "$DIR/corpus" "$DIR/seeds" >"$DIR/campaign.log" 2>&1 || true) &
done
wait

nFindings=0
for TARGET in $TARGETS; do
    DIR=$RUN/$TARGET
    echo "campaign: $TARGET: $(grep -E '^#[0-9]+: cov' "$DIR/campaign.log" | tail -n 1)"
    for f in "$DIR"/crash-* "$DIR"/timeout-* "$DIR"/oom-* "$DIR"/leak-*; do
        [ -e "$f" ] || continue
        echo "finding: $f"
        nFindings=$((nFindings + 1))
    done
done
echo "campaign: $nFindings findings"
