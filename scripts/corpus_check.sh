#!/usr/bin/env bash
# Corpus regression run: `velmor letters` and `velmor fonts` over every PDF of a
# folder, under the sanitizer build (default) or valgrind's memcheck. Fails on
# any crash, sanitizer or memcheck report, leak or hang. A file the library
# refuses with a status (exit 1) is a result, not a failure.
#
#   scripts/corpus_check.sh [--valgrind] [--timeout SECONDS] [--build DIR] [FOLDER]
#
# FOLDER defaults to ../shared/corpus beside the checkout. Without --build the
# sanitizer build is made in build-corpus-san (or build-corpus for valgrind).
set -uo pipefail
SRC=$(cd "$(dirname "$0")/.." && pwd)
MODE=sanitize
TIMEOUT=300
BUILD=
FOLDER=$SRC/../shared/corpus

while [ $# -gt 0 ]; do
    case "$1" in
        --valgrind) MODE=valgrind ;;
        --timeout) TIMEOUT=$2; shift ;;
        --build) BUILD=$2; shift ;;
        -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
        *) FOLDER=$1 ;;
    esac
    shift
done

if [ ! -d "$FOLDER" ]; then
    echo "corpus_check: no folder $FOLDER" >&2
    exit 2
fi
JOBS=$(nproc 2>/dev/null || echo 2)

if [ -z "$BUILD" ]; then
    if [ "$MODE" = sanitize ]; then
        BUILD=$SRC/build-corpus-san
        cmake -S "$SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMOR_SANITIZE=ON \
            -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF >/dev/null || exit 2
    else
        BUILD=$SRC/build-corpus
        cmake -S "$SRC" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF >/dev/null || exit 2
    fi
    cmake --build "$BUILD" -j"$JOBS" --target velmor_tool >/dev/null || exit 2
fi
VELMOR=$BUILD/tools/velmor
if [ ! -x "$VELMOR" ]; then
    echo "corpus_check: no $VELMOR" >&2
    exit 2
fi

# Every finding stops the process with its own exit status, so that a report is
# never mistaken for the library's own error exit (1).
FINDING=99
export ASAN_OPTIONS="detect_leaks=1:exitcode=$FINDING:abort_on_error=0:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=$FINDING"
export LSAN_OPTIONS="exitcode=$FINDING"
VALGRIND=(valgrind -q --error-exitcode=$FINDING --leak-check=full --show-leak-kinds=definite,indirect
          --errors-for-leak-kinds=definite,indirect)

LOG=$(mktemp -d "${TMPDIR:-/tmp}/velmor-corpus.XXXXXX")
trap 'rm -rf "$LOG"' EXIT

nFiles=0 nRefused=0 nFailed=0
failures=()
start=$(date +%s)
for pdf in "$FOLDER"/*.pdf; do
    [ -e "$pdf" ] || continue
    nFiles=$((nFiles + 1))
    name=$(basename "$pdf")
    refused=0
    for command in letters fonts; do
        run=("$VELMOR" "$command" "$pdf")
        [ "$MODE" = valgrind ] && run=("${VALGRIND[@]}" "${run[@]}")
        timeout -k 10 "$TIMEOUT" "${run[@]}" >/dev/null 2>"$LOG/err"
        rc=$?
        reason=
        if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
            reason="hang (over ${TIMEOUT}s)"
        elif [ $rc -eq $FINDING ] || grep -q -e 'Sanitizer' -e 'runtime error:' "$LOG/err"; then
            reason="memory or undefined-behaviour report"
        elif [ $rc -gt 128 ]; then
            reason="killed by signal $((rc - 128))"
        elif [ $rc -ne 0 ] && [ $rc -ne 1 ]; then
            reason="exit status $rc"
        elif [ $rc -eq 1 ]; then
            refused=1
        fi
        if [ -n "$reason" ]; then
            nFailed=$((nFailed + 1))
            failures+=("$name $command: $reason")
            echo "FAIL $name $command: $reason"
            head -n 30 "$LOG/err" | sed 's/^/    /'
        fi
    done
    if [ $refused = 1 ]; then
        nRefused=$((nRefused + 1))
        echo "refused $name: $(tail -n 1 "$LOG/err")"
    fi
done
elapsed=$(( $(date +%s) - start ))

echo "corpus_check ($MODE): $nFiles files, $nRefused refused with a status, $nFailed failures, ${elapsed}s"
if [ $nFailed -gt 0 ]; then
    printf '  %s\n' "${failures[@]}"
    exit 1
fi
exit 0
