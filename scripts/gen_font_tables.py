#!/usr/bin/env python3
"""Writes the built-in font tables of the library as C++ source.

Reads the verified tables (glyphlist.tsv, the five encoding-*.tsv files and
cff-standard-strings.tsv) from DATA_DIR, and the ZapfDingbats built-in
encoding from scripts/data/encoding-zapfdingbats.tsv of the repository, and
writes pd_glyph_tables.h and pd_glyph_tables.cpp into OUT_DIR.

The ZapfDingbats table holds the codes and glyph names of the AFM file of
fonts-urw-base35 (D050000L.afm) whose names the glyph list knows, each with
the glyph list's value; --zapf-afm AFM writes it again from such a file.

    gen_font_tables.py [DATA_DIR] [-o OUT_DIR]

DATA_DIR defaults to ../shared/data beside the repository, OUT_DIR to
src/fonts of the repository. Standard library only. The output depends on
nothing but the data, so re-running it must reproduce the committed files.
"""

import argparse
import os
import re
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_DATA = os.path.join(os.path.dirname(REPO), "shared", "data")
DEFAULT_OUT = os.path.join(REPO, "src", "fonts")

HEX4 = re.compile(r"^[0-9A-F]{4}$")
NAME = re.compile(r"^[!-~]+$")
NO_GLYPH = 0xFFFF

# File stem, C identifier stem, and the number of codes that must carry a value.
ENCODINGS = [
    ("standard", "Standard", 151),
    ("macroman", "MacRoman", 209),
    ("winansi", "WinAnsi", 219),
    ("macexpert", "MacExpert", 165),
    ("symbol", "Symbol", 189),
    ("zapfdingbats", "ZapfDingbats", 188),
]
REPO_DATA = os.path.join(REPO, "scripts", "data")
# Tables kept in the repository rather than in DATA_DIR.
REPO_TABLES = {"zapfdingbats"}

GLYPH_COUNT = 1126
SID_COUNT = 391
SID_WITH_VALUE = 378


class DataError(Exception):
    pass


def read_rows(path, ncols):
    try:
        with open(path, "rb") as f:
            text = f.read().decode("ascii")
    except (OSError, UnicodeDecodeError) as e:
        raise DataError("%s: %s" % (path, e))
    rows = []
    for number, line in enumerate(text.split("\n"), 1):
        if line == "":
            continue
        parts = line.split("\t")
        if len(parts) != ncols:
            raise DataError("%s:%d: expected %d columns" % (path, number, ncols))
        rows.append((number, parts))
    return rows


def hex_value(path, number, text):
    if not HEX4.match(text):
        raise DataError("%s:%d: bad value %r" % (path, number, text))
    return int(text, 16)


def read_glyph_list(data_dir):
    path = os.path.join(data_dir, "glyphlist.tsv")
    entries = []
    seen = set()
    for number, (name, value) in read_rows(path, 2):
        if not NAME.match(name):
            raise DataError("%s:%d: bad name %r" % (path, number, name))
        if name in seen:
            raise DataError("%s:%d: duplicate name %s" % (path, number, name))
        seen.add(name)
        entries.append((name.encode("ascii"), hex_value(path, number, value)))
    if len(entries) != GLYPH_COUNT:
        raise DataError("%s: %d entries, expected %d" % (path, len(entries), GLYPH_COUNT))
    # The lookup bisects by unsigned byte comparison; bytes objects compare that way.
    entries.sort(key=lambda e: e[0])
    return entries


def read_encoding(data_dir, stem, expected, glyph_index):
    path = os.path.join(data_dir, "encoding-%s.tsv" % stem)
    unicode = [0] * 256
    glyphs = [NO_GLYPH] * 256
    seen = set()
    for number, (code_text, name, value) in read_rows(path, 3):
        if not code_text.isdigit() or int(code_text) > 255:
            raise DataError("%s:%d: bad code %r" % (path, number, code_text))
        code = int(code_text)
        if code in seen:
            raise DataError("%s:%d: code %d twice" % (path, number, code))
        seen.add(code)
        v = hex_value(path, number, value)
        if v == 0:
            raise DataError("%s:%d: code %d has value 0" % (path, number, code))
        unicode[code] = v
        if name != "-":
            if name not in glyph_index:
                raise DataError("%s:%d: %s is not in the glyph list" % (path, number, name))
            glyphs[code] = glyph_index[name]
    if len(seen) != expected:
        raise DataError("%s: %d codes, expected %d" % (path, len(seen), expected))
    reverse = sorted((v, c) for c, v in enumerate(unicode) if v != 0)
    return unicode, glyphs, reverse


def read_sid_strings(data_dir):
    path = os.path.join(data_dir, "cff-standard-strings.tsv")
    rows = read_rows(path, 3)
    if len(rows) != SID_COUNT:
        raise DataError("%s: %d rows, expected %d" % (path, len(rows), SID_COUNT))
    values = []
    for sid, (number, (sid_text, name, value)) in enumerate(rows):
        if sid_text != str(sid):
            raise DataError("%s:%d: expected string number %d" % (path, number, sid))
        values.append((name, hex_value(path, number, value)))
    reverse = sorted((v, sid) for sid, (_, v) in enumerate(values) if v != 0)
    if len(reverse) != SID_WITH_VALUE:
        raise DataError("%s: %d values, expected %d" % (path, len(reverse), SID_WITH_VALUE))
    if len(set(v for v, _ in reverse)) != len(reverse):
        raise DataError("%s: a value occurs twice" % path)
    return values, reverse


def wrap(items, per_line, indent="    "):
    lines = []
    for i in range(0, len(items), per_line):
        lines.append(indent + ", ".join(items[i:i + per_line]) + ",")
    return "\n".join(lines)


HEADER = """\
// Generated by scripts/gen_font_tables.py from the verified glyph-name,
// encoding and CFF string tables. Do not edit; re-run the script instead.
#pragma once

#include <cstdint>

// One glyph name and the Unicode value it denotes.
struct PD_GLYPH_ENTRY
{
    uint32_t dwUnicode;
    const char* szName;
};

// Unicode value and code of one reverse pair of a 256-code table.
struct PD_CODE_PAIR
{
    uint16_t wUnicode;
    uint8_t bCode;
};

// Unicode value and standard string number of one reverse pair of the CFF strings.
struct PD_SID_PAIR
{
    uint16_t wUnicode;
    uint32_t dwSid;
};

// The built-in simple-font encodings, in the order of PD_BUILTIN_ENCODINGS.
enum PdBuiltinEncoding : uint32_t
{
    PD_BUILTIN_STANDARD = 0,
    PD_BUILTIN_MACROMAN = 1,
    PD_BUILTIN_WINANSI = 2,
    PD_BUILTIN_MACEXPERT = 3,
    PD_BUILTIN_SYMBOL = 4,
    PD_BUILTIN_ZAPFDINGBATS = 5,
    PD_BUILTIN_COUNT = 6
};

// One built-in encoding: Unicode value per code (0: none), glyph-list index
// per code (PD_NO_GLYPH: none), and the reverse pairs sorted by Unicode value.
struct PD_BUILTIN_ENCODING
{
    const char* szName;
    const uint16_t* pUnicode;
    const uint16_t* pGlyphIndex;
    const PD_CODE_PAIR* pReverse;
    uint32_t dwReverseCount;
};

constexpr uint32_t PD_GLYPH_LIST_COUNT = %(glyph_count)d;
constexpr uint32_t PD_SID_COUNT = %(sid_count)d;
constexpr uint32_t PD_SID_REVERSE_COUNT = %(sid_reverse_count)d;
constexpr uint16_t PD_NO_GLYPH = 0x%(no_glyph)04X;

// Sorted by name in unsigned byte order, each name once.
extern const PD_GLYPH_ENTRY PD_GLYPH_LIST[PD_GLYPH_LIST_COUNT];

// Unicode value per CFF standard string number; 0 for strings that name no glyph.
extern const uint16_t PD_SID_UNICODE[PD_SID_COUNT];
// The strings with a value, sorted by Unicode value.
extern const PD_SID_PAIR PD_SID_REVERSE[PD_SID_REVERSE_COUNT];
// The names of the CFF standard strings.
extern const char* const PD_SID_NAMES[PD_SID_COUNT];

extern const PD_BUILTIN_ENCODING PD_BUILTIN_ENCODINGS[PD_BUILTIN_COUNT];
"""


def c_string(name):
    # The names are printable ASCII; only the quote and backslash need escaping.
    return '"' + name.replace("\\", "\\\\").replace('"', '\\"') + '"'


def render_source(glyphs, encodings, sid_values, sid_reverse):
    out = []
    out.append("// Generated by scripts/gen_font_tables.py from the verified glyph-name,")
    out.append("// encoding and CFF string tables. Do not edit; re-run the script instead.")
    out.append('#include "fonts/pd_glyph_tables.h"')
    out.append("")
    out.append("const PD_GLYPH_ENTRY PD_GLYPH_LIST[PD_GLYPH_LIST_COUNT] = {")
    for name, value in glyphs:
        out.append("    {0x%04X, %s}," % (value, c_string(name.decode("ascii"))))
    out.append("};")
    out.append("")
    out.append("const uint16_t PD_SID_UNICODE[PD_SID_COUNT] = {")
    out.append(wrap(["0x%04X" % v for _, v in sid_values], 8))
    out.append("};")
    out.append("")
    out.append("const PD_SID_PAIR PD_SID_REVERSE[PD_SID_REVERSE_COUNT] = {")
    out.append(wrap(["{0x%04X, %d}" % (v, sid) for v, sid in sid_reverse], 6))
    out.append("};")
    out.append("")
    out.append("const char* const PD_SID_NAMES[PD_SID_COUNT] = {")
    out.append(wrap([c_string(n) for n, _ in sid_values], 6))
    out.append("};")
    out.append("")
    out.append("namespace {")
    for stem, ident, (unicode, glyph_idx, reverse) in encodings:
        out.append("")
        out.append("const uint16_t s_w%sUnicode[256] = {" % ident)
        out.append(wrap(["0x%04X" % v for v in unicode], 8))
        out.append("};")
        out.append("")
        out.append("const uint16_t s_w%sGlyphs[256] = {" % ident)
        out.append(wrap(["0x%04X" % v for v in glyph_idx], 8))
        out.append("};")
        out.append("")
        out.append("const PD_CODE_PAIR s_%sReverse[%d] = {" % (ident, len(reverse)))
        out.append(wrap(["{0x%04X, %d}" % (v, c) for v, c in reverse], 6))
        out.append("};")
    out.append("")
    out.append("} // namespace")
    out.append("")
    out.append("const PD_BUILTIN_ENCODING PD_BUILTIN_ENCODINGS[PD_BUILTIN_COUNT] = {")
    for stem, ident, (unicode, glyph_idx, reverse) in encodings:
        out.append('    {"%sEncoding", s_w%sUnicode, s_w%sGlyphs, s_%sReverse, %d},'
                   % (ident, ident, ident, ident, len(reverse)))
    out.append("};")
    out.append("")
    return "\n".join(out)


def write_zapf_table(data_dir, afm_path):
    values = {name.decode("ascii"): value for name, value in read_glyph_list(data_dir)}
    rows = []
    try:
        with open(afm_path, "rb") as f:
            lines = f.read().decode("latin-1").splitlines()
    except OSError as e:
        raise DataError("%s: %s" % (afm_path, e))
    for line in lines:
        m = re.match(r"C (\d+) ; WX \d+ ; N (\S+) ;", line)
        if m and m.group(2) in values:
            rows.append("%d\t%s\t%04X\n" % (int(m.group(1)), m.group(2), values[m.group(2)]))
    os.makedirs(REPO_DATA, exist_ok=True)
    with open(os.path.join(REPO_DATA, "encoding-zapfdingbats.tsv"), "w", encoding="ascii", newline="\n") as f:
        f.writelines(rows)


def generate(data_dir):
    glyphs = read_glyph_list(data_dir)
    glyph_index = {name.decode("ascii"): i for i, (name, _) in enumerate(glyphs)}
    encodings = []
    for stem, ident, expected in ENCODINGS:
        folder = REPO_DATA if stem in REPO_TABLES else data_dir
        encodings.append((stem, ident, read_encoding(folder, stem, expected, glyph_index)))
    sid_values, sid_reverse = read_sid_strings(data_dir)
    header = HEADER % {
        "glyph_count": len(glyphs),
        "sid_count": len(sid_values),
        "sid_reverse_count": len(sid_reverse),
        "no_glyph": NO_GLYPH,
    }
    source = render_source(glyphs, encodings, sid_values, sid_reverse)
    return {"pd_glyph_tables.h": header, "pd_glyph_tables.cpp": source}


def main(argv):
    parser = argparse.ArgumentParser(description="Write the built-in font tables as C++ source.")
    parser.add_argument("data_dir", nargs="?", default=DEFAULT_DATA,
                        help="folder of the verified tables (default: %(default)s)")
    parser.add_argument("-o", "--out", default=DEFAULT_OUT,
                        help="output folder (default: %(default)s)")
    parser.add_argument("--zapf-afm", default=None,
                        help="write scripts/data/encoding-zapfdingbats.tsv from this AFM file first")
    args = parser.parse_args(argv)
    try:
        if args.zapf_afm:
            write_zapf_table(args.data_dir, args.zapf_afm)
        files = generate(args.data_dir)
    except DataError as e:
        print("gen_font_tables: %s" % e, file=sys.stderr)
        return 1
    os.makedirs(args.out, exist_ok=True)
    for name, text in files.items():
        with open(os.path.join(args.out, name), "w", encoding="ascii", newline="\n") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
