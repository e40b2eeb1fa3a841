#!/bin/sh
# Builds every fuzz target with clang (fuzz/targets.sh lists them), replays
# each target's saved regressions, then fuzzes each for a share of the time
# given: the whole-file target from the test fixtures and the small corpus
# files, the others from the smallest of their corpus seeds.
#   fuzz/smoke.sh [SECONDS]      total fuzzing time, default 10 (at least 2 s a
#                                target); VELMOR_FUZZ_BUILD picks the build
#                                folder, VELMOR_FUZZ_BUILD_JOBS the build jobs
# Each run's output is in BUILD/fuzz-smoke/TARGET.log; a failure prints its end.
set -eu
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VELMOR_FUZZ_BUILD:-$SRC/build-fuzz}
RUN_SECONDS=${1:-10}
BUILD_JOBS=${VELMOR_FUZZ_BUILD_JOBS:-$(nproc 2>/dev/null || echo 2)}
. "$SRC/fuzz/targets.sh"

fuzz_build "$SRC" "$BUILD" "$BUILD_JOBS"
# Absolute from here on: the fuzzing runs below work inside the build folder.
BUILD=$(cd "$BUILD" && pwd)

SEEDS=$BUILD/fuzz-seeds
SMOKE=$BUILD/fuzz-smoke
rm -rf "$SEEDS" "$SMOKE"
mkdir -p "$SEEDS" "$SMOKE"
# Small real files of the shared corpus, when it is there (never kept in the repository).
fuzz_make_seeds "$BUILD" "$SEEDS" "${VELMOR_CORPUS_DIR:-$SRC/../shared/corpus}" 32k >/dev/null

set -- $FUZZ_TARGETS_ALL
PER_TARGET=$((RUN_SECONDS / $#))
[ "$PER_TARGET" -ge 2 ] || PER_TARGET=2

cd "$BUILD"
for TARGET in $FUZZ_TARGETS_ALL; do
    BINARY=$BUILD/fuzz/$(fuzz_binary "$TARGET")
    LOG=$SMOKE/$TARGET.log

    # Inputs that once failed must keep passing (the pdf target's slow/ folder
    # keeps inputs that are correct but too slow for a smoke run).
    REGRESSIONS=$(fuzz_regressions "$SRC" "$TARGET")
    if [ -n "$REGRESSIONS" ]; then
        # shellcheck disable=SC2086 # one argument per file; the names have no spaces
        if ! "$BINARY" -timeout=10 -rss_limit_mb=2048 $REGRESSIONS >"$LOG.regressions" 2>&1; then
            tail -n 40 "$LOG.regressions"
            echo "smoke: $TARGET: a saved regression fails"
            exit 1
        fi
    fi

    # The whole-file target keeps what it found from run to run, as before;
    # the others start from their forty smallest seeds each time, so that
    # loading them stays within the run's seconds.
    if [ "$TARGET" = pdf ]; then
        CORPUS=$BUILD/fuzz-corpus
        START=$SEEDS/pdf
    else
        CORPUS=$SMOKE/$TARGET-corpus
        START=$SMOKE/$TARGET-seeds
        mkdir -p "$START"
        ls -S "$SEEDS/$TARGET" | tail -n 40 | while read -r NAME; do cp "$SEEDS/$TARGET/$NAME" "$START/"; done
    fi
    mkdir -p "$CORPUS"
    DICT=$(fuzz_dict "$TARGET")
    if ! "$BINARY" -max_total_time="$PER_TARGET" -timeout=10 -rss_limit_mb=2048 \
        -max_len="$(fuzz_max_len "$TARGET")" ${DICT:+-dict="$SRC/fuzz/$DICT"} -print_final_stats=1 \
        -artifact_prefix="$SMOKE/$TARGET-" "$CORPUS" "$START" >"$LOG" 2>&1; then
        tail -n 60 "$LOG"
        echo "smoke: $TARGET: the run failed (findings: $SMOKE/$TARGET-*)"
        exit 1
    fi
    echo "smoke: $TARGET: $(grep -E '^#[0-9]+' "$LOG" | tail -n 1)"
done
