#!/usr/bin/env bash
# Installs a build to a scratch prefix and builds a small C program against
# it through find_package and through pkg-config, and against the source tree
# through add_subdirectory; each program must read the sample as the tool
# does.
#   install_test.sh SOURCE_DIR BUILD_DIR CMAKE C_COMPILER [FLAGS]
# FLAGS: compiler and linker flags the programs need (the sanitizers of a
# sanitizer build).
set -euo pipefail
SOURCE=$1 BUILD=$2 CMAKE=$3 CC=$4 FLAGS=${5:-}
JOBS=${VELMOR_TEST_JOBS:-4}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/velmor-install-test.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
SAMPLE=$SOURCE/samples/hello.pdf

fail() { echo "install_test: $*" >&2; exit 1; }

PREFIX=$WORK/prefix
"$CMAKE" --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" || { cat "$WORK/install.log"; fail "install failed"; }
LIBDIR=$(dirname "$(ls "$PREFIX"/lib*/libvelmor.so)")
for f in "$LIBDIR"/libvelmor.so.1 "$LIBDIR"/libvelmor.so.1.0.0 "$LIBDIR"/libvelmor_ext.so.1 "$LIBDIR"/libkelvane.so.1 \
         "$LIBDIR"/libmoska.so.1 "$PREFIX"/include/velmor/velmor.h "$PREFIX"/include/velmor/velmor_ext.h \
         "$PREFIX"/include/velmor/kelvane.h "$PREFIX"/bin/velmor "$PREFIX"/share/man/man1/velmor.1 \
         "$PREFIX"/share/doc/velmor/LICENSE "$LIBDIR"/cmake/velmor/velmorConfig.cmake \
         "$LIBDIR"/cmake/velmor/velmorConfigVersion.cmake "$LIBDIR"/pkgconfig/velmor.pc "$LIBDIR"/pkgconfig/velmor_ext.pc; do
    [ -e "$f" ] || fail "not installed: ${f#$PREFIX/}"
done
[ "$(readelf -d "$LIBDIR/libvelmor.so.1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')" = libvelmor.so.1 ] ||
    fail "libvelmor.so has no soname libvelmor.so.1"
# The build folder is no longer needed by what was installed.
INSTALLED_TOOL=$PREFIX/bin/velmor
if readelf -d "$INSTALLED_TOOL" "$LIBDIR"/*.so.1 | grep -F "$BUILD" >/dev/null; then
    fail "an installed file's run path names the build folder"
fi
# The loader reads an empty or relative run path entry as a folder below the
# current one: the tool, which needs no run path, and the installed files
# have no such entry.
for f in "$BUILD/tools/velmor" "$INSTALLED_TOOL" "$LIBDIR"/*.so.1; do
    RUNPATH=$(readelf -d "$f" | sed -n 's/.*(R[UN]*PATH).*\[\(.*\)\]/\1/p')
    [ -z "$RUNPATH" ] && continue
    if echo "$RUNPATH" | awk -F: '{ for (i = 1; i <= NF; ++i) if ($i !~ /^(\/|\$ORIGIN)/) bad = 1 } END { exit !bad }'; then
        fail "${f#$WORK/}: run path '$RUNPATH' has an entry that names no fixed folder"
    fi
done

# What every program must print, from the tool's own reading of the sample.
PAGES=$("$INSTALLED_TOOL" info "$SAMPLE" | sed -n 's/^pages: //p')
LETTERS=$("$INSTALLED_TOOL" letters "$SAMPLE" --pages 1 | tail -n +2 | wc -l)
FONTS=$("$INSTALLED_TOOL" fonts "$SAMPLE" --pages 1 | tail -n +2 | grep -vc '^undecodable:')
EXPECTED="version 900 pages $PAGES letters $LETTERS fonts $FONTS"
WIDTH=$("$INSTALLED_TOOL" info "$SAMPLE" --format json | sed -n 's/.*"width_px": \([0-9.]*\).*/\1/p')
EXPECTED_EXT="ext 10100 width $WIDTH"
[ "$LETTERS" -gt 0 ] || fail "the installed tool finds no letters in the sample"

check() { # check WHAT PROGRAM [ext]
    local out
    out=$("$2" "$SAMPLE") || fail "$1: the program failed ($?)"
    local want=$EXPECTED
    [ "${3:-}" = ext ] && want="$EXPECTED"$'\n'"$EXPECTED_EXT"
    [ "$out" = "$want" ] || fail "$1: printed '$out', expected '$want'"
    echo "$1: $out" | head -1
}

# 1. find_package
"$CMAKE" -S "$SOURCE/tests/tool/consumer" -B "$WORK/package" -DVELMOR_CONSUMER=package \
    -DCMAKE_PREFIX_PATH="$PREFIX" -DCMAKE_C_COMPILER="$CC" -DCMAKE_C_FLAGS="$FLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="$FLAGS" >"$WORK/package.log" 2>&1 || { cat "$WORK/package.log"; fail "find_package: configure failed"; }
"$CMAKE" --build "$WORK/package" -j"$JOBS" >>"$WORK/package.log" 2>&1 || { cat "$WORK/package.log"; fail "find_package: build failed"; }
check find_package "$WORK/package/app"
check "find_package (velmor_ext)" "$WORK/package/app_ext" ext

# 2. pkg-config
export PKG_CONFIG_PATH=$LIBDIR/pkgconfig
for lib in velmor velmor_ext; do
    define=""
    [ $lib = velmor_ext ] && define=-DVELMOR_EXT
    # shellcheck disable=SC2046,SC2086
    "$CC" $FLAGS $define "$SOURCE/tests/tool/consumer/app.c" -o "$WORK/app_pc_$lib" $(pkg-config --cflags --libs $lib) \
        -Wl,-rpath,"$(pkg-config --variable=libdir $lib)" || fail "pkg-config: $lib: build failed"
    version=1.0.0
    [ $lib = velmor_ext ] && version=1.1.0
    [ "$(pkg-config --modversion $lib)" = $version ] || fail "pkg-config: $lib: version $(pkg-config --modversion $lib)"
done
check pkg-config "$WORK/app_pc_velmor"
check "pkg-config (velmor_ext)" "$WORK/app_pc_velmor_ext" ext

# 3. add_subdirectory of the source tree (its own build of the library, Debug
#    for speed; the library is not instrumented, so neither is the program).
"$CMAKE" -S "$SOURCE/tests/tool/consumer" -B "$WORK/subdirectory" -DVELMOR_CONSUMER=subdirectory \
    -DVELMOR_SOURCE="$SOURCE" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER="$CC" \
    >"$WORK/subdirectory.log" 2>&1 || { cat "$WORK/subdirectory.log"; fail "add_subdirectory: configure failed"; }
"$CMAKE" --build "$WORK/subdirectory" -j"$JOBS" >>"$WORK/subdirectory.log" 2>&1 ||
    { tail -40 "$WORK/subdirectory.log"; fail "add_subdirectory: build failed"; }
check add_subdirectory "$WORK/subdirectory/app"
check "add_subdirectory (velmor_ext)" "$WORK/subdirectory/app_ext" ext
echo "install_test: all consumers built and ran"
