# The fuzz targets and how each is run; sourced by smoke.sh and campaign.sh.
#
#   pdf       velmor_fuzz           whole PDF files through the exported functions
#   filters   velmor_fuzz_filters   a filter chain: a header naming the decryption,
#                                   the filters and their parameters, then the data
#   cmap      velmor_fuzz_cmap      the text of a CMap
#   fonts     velmor_fuzz_fonts     a byte choosing the reader, then a font program
#   content   velmor_fuzz_content   the content stream of a fixed page
#
# Seeds: the pdf target starts from the test fixtures and the shared corpus
# files; the others from the streams of the corpus files, which
# velmor_fuzz_stream_seeds writes (raw streams behind their filter header,
# decoded CMaps, font programs, page contents and forms). Inputs that once
# failed are kept in fuzz/regressions/ (the pdf target's at its top, the
# others' in fuzz/regressions/TARGET/).

FUZZ_TARGETS_ALL="pdf filters cmap fonts content"

fuzz_binary() {
    case $1 in
    pdf) echo velmor_fuzz ;;
    *) echo "velmor_fuzz_$1" ;;
    esac
}

# The dictionary of a target (under fuzz/), empty for none.
fuzz_dict() {
    case $1 in
    pdf) echo pdf.dict ;;
    cmap) echo cmap.dict ;;
    fonts) echo fonts.dict ;;
    content) echo content.dict ;;
    *) echo "" ;;
    esac
}

# Longest input: font programs are larger than the other streams.
fuzz_max_len() {
    case $1 in
    fonts) echo 262144 ;;
    *) echo 65536 ;;
    esac
}

# The saved reproducers of a target, one path a line.
fuzz_regressions() {
    if [ "$2" = pdf ]; then
        find "$1/fuzz/regressions" -maxdepth 1 -type f 2>/dev/null | sort
    else
        find "$1/fuzz/regressions/$2" -type f 2>/dev/null | sort
    fi
}

# Builds every target and the seed writers (SRC BUILD JOBS).
fuzz_build() {
    cmake -S "$1" -B "$2" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DVELMOR_FUZZ=ON -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF >/dev/null
    # shellcheck disable=SC2046 # one argument per target
    cmake --build "$2" -j"$3" --target $(for t in $FUZZ_TARGETS_ALL; do fuzz_binary "$t"; done) \
        velmor_fuzz_seeds velmor_fuzz_stream_seeds
}

# Writes the seeds of every target into SEEDS/TARGET (BUILD SEEDS CORPUS_DIR
# PDF_SIZE: the largest corpus PDF taken as a seed of the pdf target, as find
# -size gives it, empty for all).
fuzz_make_seeds() {
    mkdir -p "$2/pdf"
    "$1/fuzz/velmor_fuzz_seeds" "$2/pdf" >/dev/null
    if [ -d "$3" ]; then
        if [ -n "$4" ]; then
            find "$3" -maxdepth 1 -name '*.pdf' -size "-$4" -exec cp {} "$2/pdf/" \;
        else
            find "$3" -maxdepth 1 -name '*.pdf' -exec cp {} "$2/pdf/" \;
        fi
    fi
    # Without the corpus the writer still makes its own few seeds.
    "$1/fuzz/velmor_fuzz_stream_seeds" "$3" "$2"
}
