#!/usr/bin/env bash
# Builds the library and the velmor tool, then shows the tool on the bundled sample.
set -euo pipefail
cd "$(dirname "$0")"
. tools/install-deps.sh
velmor_install_deps

BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j"$(nproc)" --target velmor_tool velmor

VELMOR="$BUILD_DIR/tools/velmor"
SAMPLE=samples/hello.pdf
echo "\$ velmor info $SAMPLE"
"$VELMOR" info "$SAMPLE"
# Commands that need the later parts of the library are run when the tool has them.
for command in letters text fonts; do
    if "$VELMOR" --help | grep -q "^  $command "; then
        echo "\$ velmor $command $SAMPLE"
        "$VELMOR" "$command" "$SAMPLE"
    fi
done
echo
echo "The tool is $VELMOR; the library is $BUILD_DIR/src/libvelmor.so."
