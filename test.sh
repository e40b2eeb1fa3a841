#!/usr/bin/env bash
# Builds everything and runs every test; exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
. tools/install-deps.sh
# poppler-utils and qpdf serve the tests as oracles and fixture makers;
# fonts-urw-base35 gives the Type 1 and CFF font tests real programs; the
# Python package needs numpy, its tests pytest, and its installation test
# venv, setuptools and wheel; python3-pandas reads the tool's TSV back
# (tests/tool/tsv_roundtrip.py); python3-distributed runs velmor.dask.
velmor_install_deps poppler-utils qpdf fonts-urw-base35 python3-numpy python3-pytest python3-venv \
    python3-setuptools python3-wheel python3-pandas python3-distributed

# 0. The source folders depend one way (the list of offending includes when not).
python3 scripts/check_layers.py

JOBS="$(nproc)"
BUILD_DIR="${BUILD_DIR:-build}"

# 1. The normal build and all tests.
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMOR_TESTS=ON -DVELMOR_BENCH=ON
cmake --build "$BUILD_DIR" -j"$JOBS"
(cd "$BUILD_DIR" && ctest --output-on-failure -j"$JOBS" --timeout 600)

# The Python package (python/) on this build, against its tool. Debian's
# python3 is the one python3-numpy and python3-pytest serve.
PYTHON="${VELMOR_PYTHON:-/usr/bin/python3}"
VELMOR_BUILD_DIR="$(cd "$BUILD_DIR" && pwd)" "$PYTHON" -m pytest -q -p no:cacheprovider tests/python

# 2. Sanitizer build (AddressSanitizer and UndefinedBehaviorSanitizer): runs the
#    same tests in a second build directory. VELMOR_TEST_SANITIZE=0 leaves it out.
if [ "${VELMOR_TEST_SANITIZE:-1}" = 1 ]; then
    SAN_DIR="${BUILD_DIR}-sanitize"
    cmake -S . -B "$SAN_DIR" -DCMAKE_BUILD_TYPE=Debug -DVELMOR_SANITIZE=ON -DVELMOR_BENCH=OFF
    cmake --build "$SAN_DIR" -j"$JOBS"
    (cd "$SAN_DIR" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --output-on-failure -j"$JOBS" --timeout 900)
fi

# 3. ThreadSanitizer build of the exported-interface tests: calls from
#    several threads at once. VELMOR_TEST_THREADS=0 leaves it out.
if [ "${VELMOR_TEST_THREADS:-1}" = 1 ]; then
    TSAN_DIR="${BUILD_DIR}-tsan"
    cmake -S . -B "$TSAN_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMOR_SANITIZE_THREAD=ON -DVELMOR_BENCH=OFF
    cmake --build "$TSAN_DIR" -j"$JOBS" --target test_api
    TSAN_OPTIONS=halt_on_error=1 "$TSAN_DIR/tests/test_api" --gtest_filter='Threads.*'
fi

# 4. Fuzz smoke run: every libFuzzer target (built with clang) replays its saved
#    regressions, then runs for its share of the seconds from its seeds.
velmor_install_deps clang libclang-rt-14-dev
VELMOR_FUZZ_BUILD="${BUILD_DIR}-fuzz" bash fuzz/smoke.sh "${VELMOR_FUZZ_SECONDS:-10}"

echo "All tests passed."
