#!/usr/bin/env bash
# Builds everything and runs every test; exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
. tools/install-deps.sh
# poppler-utils and qpdf serve the tests as oracles and fixture makers;
# fonts-urw-base35 gives the Type 1 and CFF font tests real programs;
# python3-pandas reads the tool's TSV back (tests/tool/tsv_roundtrip.py).
velmor_install_deps poppler-utils qpdf fonts-urw-base35 python3-pandas

# 0. The source folders depend one way (the list of offending includes when not).
python3 scripts/check_layers.py

JOBS="$(nproc)"
BUILD_DIR="${BUILD_DIR:-build}"

# 1. The normal build and all tests.
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMOR_TESTS=ON -DVELMOR_BENCH=ON
cmake --build "$BUILD_DIR" -j"$JOBS"
(cd "$BUILD_DIR" && ctest --output-on-failure -j"$JOBS" --timeout 600)

# 2. Sanitizer build (AddressSanitizer and UndefinedBehaviorSanitizer): runs the
#    same tests in a second build directory. VELMOR_TEST_SANITIZE=0 leaves it out.
if [ "${VELMOR_TEST_SANITIZE:-1}" = 1 ]; then
    SAN_DIR="${BUILD_DIR}-sanitize"
    cmake -S . -B "$SAN_DIR" -DCMAKE_BUILD_TYPE=Debug -DVELMOR_SANITIZE=ON -DVELMOR_BENCH=OFF
    cmake --build "$SAN_DIR" -j"$JOBS"
    (cd "$SAN_DIR" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --output-on-failure -j"$JOBS" --timeout 900)
fi

# 3. Fuzz smoke run: the libFuzzer target (built with clang) replays the saved
#    regressions, then runs for a few seconds from the test fixtures.
velmor_install_deps clang libclang-rt-14-dev
VELMOR_FUZZ_BUILD="${BUILD_DIR}-fuzz" bash fuzz/smoke.sh "${VELMOR_FUZZ_SECONDS:-10}"

echo "All tests passed."
