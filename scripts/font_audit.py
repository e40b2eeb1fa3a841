#!/usr/bin/env python3
"""Audit of the font rows of `velmor fonts` against what a reader would say.

For every PDF of a folder (variants .classic, .rc4 and .damaged-* that copy an
original are left out), each letter of `velmor letters --format json` is tied to
the PDF font that an independent extractor says draws it (`mutool draw -F
stext`: font name, quad and character of every glyph; letters and glyphs are
paired by page and box), that font's dictionary and descriptor are read with
`qpdf --json`, and the row a reader would expect is derived from that evidence
by the rules below. The expected row is compared with velmor's row (`velmor
fonts --format json`): bold, italic, serif, family, and for condensed fonts a
width scale below 1. A font without evidence for a point is not counted for it.

The family a reader would pick is chosen among the installed families that
`velmor installed-fonts` lists, so the expectations follow the fonts folder.
Expected width ratios compare a simple Type1 or TrueType font's Widths with
the installed face's advance widths (hmtx), median over the digits and Latin
letters both have (codes read through ToUnicode, else the encoding).

usage: font_audit.py [--velmor PATH] [--fonts-dir DIR] [--verbose] [--file NAME]
                     [--save FILE] [--baseline FILE] [--jobs N] [CORPUS_DIR]

  --verbose        one row per font: file, PDF font, evidence, expected, got,
                   wrong points
  --file NAME      only the files whose name contains NAME (repeatable)
  --save FILE      write the per-font results as JSON (for a later --baseline)
  --baseline FILE  compare with a saved run: lists every font that was right on
                   a point and is wrong now, and every font whose own family is
                   installed and whose row changed
"""

import argparse
import collections
import concurrent.futures
import html
import json
import os
import re
import statistics
import struct
import subprocess
import sys

# ===========================================================================
# EXPECTATION RULES
#
# Every regular expression below is matched case-sensitively against the font
# name with its subset prefix ("ABCDEF+") removed; "family part" means that
# name cut at its first '-' or ','. The evidence a rule found is printed with
# --verbose, so a reviewer can see which row decided each point.
# ===========================================================================

# Names that say nothing about the font (synthetic resource names, Type3
# defaults, hashes): they give no evidence for any point.
SYNTHETIC_NAMES = [
    r"^$", r"^[A-Z]$", r"^[FXTRC]\d+$", r"^T3", r"^Unnamed", r"^font[0-9a-f]+$",
    r"^CIDFont\+", r"^HiddenHorzOCR$", r"^Type3",
]

# Symbol, dingbat, math and picture fonts: no text family a reader would pick,
# so neither serif nor family is counted for them (bold and italic still are).
SYMBOL_NAMES = [
    r"Symbol", r"StandardSym", r"Dingbat", r"Wingding", r"Webding", r"CommPi", r"AdobePi",
    r"^Mathematica", r"^MT-?Extra", r"^Marlett", r"^OpenSymbol", r"LMMath(Symbols|Extension)",
    r"^(CM|cm)(SY|sy|BSY|bsy|EX|ex)\d", r"^MS(AM|BM)\d", r"^(msam|msbm|lasy|wasy|rsfs|eufm)",
    r"^(LCIRCLE|LINE|LOGO|XY[A-Z]+|manfnt|lcircle|line10|logo)",
]

# TeX font names: prefix, shape code and design size, e.g. CMBX10, SFTI1000,
# ectt1000, txtt. The shape code gives (nature, bold, italic).
TEX_NAME = re.compile(r"^(?:TeX-)?(cm|sf|ec|tc|CM|SF|EC|TC)([a-zA-Z]+?)(\d+)$")
TEX_SHAPES_CM = {
    # Computer Modern: r roman, b/bx bold, ti/sl/mi italic or slanted, ss sans, tt typewriter
    "r": ("serif", 0, 0), "b": ("serif", 1, 0), "bx": ("serif", 1, 0), "ti": ("serif", 0, 1),
    "sl": ("serif", 0, 1), "csc": ("serif", 0, 0), "bxti": ("serif", 1, 1), "bxsl": ("serif", 1, 1),
    "mi": ("serif", 0, 1), "mib": ("serif", 1, 1), "u": ("serif", 0, 1), "fi": ("serif", 0, 1),
    "dunh": ("serif", 0, 0), "ff": ("serif", 0, 0), "fib": ("serif", 0, 0), "inch": ("serif", 0, 0),
    "ss": ("sans", 0, 0), "ssbx": ("sans", 1, 0), "ssi": ("sans", 0, 1), "ssdc": ("sans", 1, 0),
    "ssq": ("sans", 0, 0), "ssqi": ("sans", 0, 1),
    "tt": ("mono", 0, 0), "itt": ("mono", 0, 1), "sltt": ("mono", 0, 1), "tcsc": ("mono", 0, 0),
    "tex": ("mono", 0, 0), "vtt": ("serif", 0, 0),
    "sy": ("symbol", 0, 0), "bsy": ("symbol", 1, 0), "ex": ("symbol", 0, 0),
}
TEX_SHAPES_SF = {
    # cm-super and EC: rm roman, bx bold, ti/sl italic, bi/bl bold italic, ss/sx/si sans, tt/it/st typewriter
    "rm": ("serif", 0, 0), "bx": ("serif", 1, 0), "ti": ("serif", 0, 1), "sl": ("serif", 0, 1),
    "cc": ("serif", 0, 0), "bi": ("serif", 1, 1), "bl": ("serif", 1, 1), "xc": ("serif", 1, 0),
    "ss": ("sans", 0, 0), "sx": ("sans", 1, 0), "si": ("sans", 0, 1), "so": ("sans", 1, 1),
    "tt": ("mono", 0, 0), "it": ("mono", 0, 1), "st": ("mono", 0, 1), "tc": ("mono", 0, 0),
}

# Bold: any of these words in the name (URW's "Medi" is their bold; "Medium",
# "Book", "Light", "Regular", "Roman" are not bold and are simply not listed).
BOLD_WORDS = [
    r"Bold", r"bold", r"Black", r"Heavy", r"Blk", r"Demi(?!Light|light)", r"Dem(?=$|[-,])",
    r"Medi(?!um)", r"(?:^|[-,_ ]|(?<=[a-z]))Bd(?=$|[-,_ A-Z0-9])", r"(?:^|[-,_ ])Sb(?=$|[-,A-Z])",
    r"(?:^|[-_])W(?:[6-9]|1[0-2])(?=$|[^0-9])",
]
BOLD_WEIGHT = 600          # descriptor FontWeight at or above this is bold
FORCE_BOLD_FLAG = 0x40000  # descriptor Flags bit 19

# Italic: any of these words, a non-zero ItalicAngle, or the Italic flag (64).
ITALIC_WORDS = [
    r"Italic", r"Ital", r"Oblique", r"Obli", r"Slant", r"Inclined", r"Kursiv",
    r"(?:^|[-,_ ]|(?<=[a-z]))It(?=$|[-,_ A-Z0-9])",
]
ITALIC_FLAG = 64

# The nature of a font (symbol, mono, sans, serif) is decided by the first of:
# a symbol name, a TeX shape, a mono word, the FixedPitch flag, a sans word or
# family, a serif word or family, letters that all advance alike, the Serif flag.
#
# Monospace: these words, the FixedPitch flag (1) of a simple font, or a simple
# font whose letters all advance alike (within UNIFORM_SPREAD) and whose name
# says nothing of its design. A CID font's FixedPitch flag marks full-width CJK,
# so CID fonts are judged by name only.
MONO_WORDS = [r"Mono", r"NimbusMon", r"Typewriter", r"Courier", r"Consolas", r"Menlo", r"Monaco", r"^OCR", r"^txtt"]
FIXED_PITCH_FLAG = 1

# Monospace designs with slab serifs (a reader calls them serif) ...
# (TeX typewriter shapes count as slab too.)
SLAB_MONO = [r"Courier", r"NimbusMon", r"FreeMono", r"Typewriter", r"^txtt", r"^LMMono"]
# ... and monospace designs without serifs (besides the sans words below).
SANS_MONO = [r"Menlo", r"Consolas", r"Monaco", r"LiberationMono", r"Cousine", r"SourceCode", r"RobotoMono"]

# Sans serif: the words of the issue (Sans, Gothic, Grotesk, Hei, Dotum) and a
# few more of the same kind, matched on the whole name; and well-known sans
# families, matched on the family part.
SANS_WORDS = [r"Sans", r"Gothic", r"Grotesk", r"Hei(?!sei)", r"Dotum", r"Gulim", r"KakuGo", r"KozGo",
              r"MaruGo", "\u9ed1", "\u9ed2", "\u30b4\u30b7\u30c3\u30af"]
SANS_FAMILIES = [
    r"Arial", r"Helvetica", r"Calibri", r"Aptos", r"Verdana", r"Tahoma", r"Segoe", r"Roboto(?!Slab|Serif)",
    r"Myriad", r"Frutiger", r"Univers(?!al)", r"Futura", r"Gill", r"Trebuchet", r"Candara", r"Corbel",
    r"Geneva", r"Avenir", r"Optima", r"Lato", r"Ubuntu", r"Carlito", r"Arimo", r"NimbusSan", r"Swiss",
    r"Montserrat", r"Raleway", r"Impact", r"Eurostile", r"Bahnschrift",
] + SANS_MONO

# Serif: the word "Serif" (after the sans words, so "SansSerif" stays sans) and
# well-known serif families, on the family part; else the descriptor's Serif
# flag (2). A clear Serif flag is no evidence: many producers never set it.
SERIF_WORDS = [r"Serif", "\u5b8b", "\u660e\u671d", "\u4eff\u5b8b"]
SERIF_FAMILIES = [
    r"Times", r"Roman", r"Georgia", r"Garamond", r"Palatino", r"Cambria", r"Constantia", r"Antiqua",
    r"Bookman", r"Century(?!Goth)", r"Schoolbook", r"Minion", r"Utopia", r"Charter", r"Charis", r"Tinos",
    r"NimbusRom", r"Didot", r"Porson", r"Bodoni", r"Baskerville", r"Caslon", r"Sabon", r"Gentium",
    r"Plantin", r"Perpetua", r"Termes", r"Pagella", r"Bonum", r"Schola", r"Sylfaen",
    r"Mincho", r"Ryumin", r"KozMin", r"HeiseiMin", r"Song", r"SimSun", r"Ming", r"Batang", r"Myeongjo",
    r"Fang",
]
SERIF_FLAG = 2

# Condensed: these words or a descriptor FontStretch narrower than Normal.
CONDENSED_WORDS = [r"Condensed", r"Narrow", r"Compressed", r"(?:^|[-,]|(?<=[a-z]))Cn(?=$|[-,A-Z])"]
CONDENSED_STRETCH = {"UltraCondensed", "ExtraCondensed", "Condensed", "SemiCondensed"}

# The family a reader would pick, in this order:
#  1. the font's own family when it is installed (PostScript name, or family
#     part equal to an installed family written without spaces);
#  2. a stand-in of the same design (first installed of the list);
#  3. by nature: monospace, sans, otherwise serif (first installed of the list).
# Symbol fonts and fonts of unknown nature are not counted for family.
STAND_INS = [
    (r"^(Times|NimbusRom|Tinos|TeXGyreTermes|FreeSerif)", ["Liberation Serif", "DejaVu Serif"]),
    (r"^(Arial|Helvetica|NimbusSan|Arimo|TeXGyreHeros|FreeSans)", ["Liberation Sans", "DejaVu Sans"]),
    (r"^(Courier|NimbusMon|Cousine|FreeMono|TeXGyreCursor)", ["Liberation Mono", "DejaVu Sans Mono"]),
    (r"^BitstreamVeraSansMono", ["DejaVu Sans Mono"]),
    (r"^BitstreamVeraSans", ["DejaVu Sans"]),
    (r"^BitstreamVeraSerif", ["DejaVu Serif"]),
]
NATURE_FAMILIES = {
    "mono": ["Liberation Mono", "DejaVu Sans Mono"],
    "sans": ["Liberation Sans", "DejaVu Sans"],
    "serif": ["Liberation Serif", "DejaVu Serif"],
}

# Width ratios: at least this many distinct digits and letters measured; a
# simple font whose letters' advances (the extractor's glyph quads) differ by
# less than UNIFORM_SPREAD is monospace; a reported scale within
# SCALE_TOLERANCE of the expected ratio is right (informational point, not a
# pass criterion).
MIN_RATIO_CHARS = 8
UNIFORM_SPREAD = 1.02
SCALE_TOLERANCE = 0.03

# ===========================================================================

SAMPLE_CHARS = set("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")
PT_PER_PX = 72.0 / 300.0
MUTOOL_NAME_LENGTH = 24  # the extractor cuts font names to this many bytes
VARIANT = re.compile(r"\.(classic|rc4|damaged-[a-z]+)\.pdf$")


def any_match(patterns, text):
    for pattern in patterns:
        if re.search(pattern, text):
            return pattern
    return None


# ---------------------------------------------------------------------------
# qpdf objects


class PdfObjects:
    """The objects of `qpdf --json`, with references resolved on access."""

    def __init__(self, path):
        proc = subprocess.run(["qpdf", "--json", "--json-key=qpdf", path], capture_output=True)
        # Exit status 3 means warnings (qpdf recovered); the JSON is complete.
        if proc.returncode not in (0, 3) or not proc.stdout:
            raise RuntimeError("qpdf failed (%d)" % proc.returncode)
        data = json.loads(proc.stdout.decode("utf-8", "surrogateescape"))
        self.objects = data["qpdf"][1]

    def get(self, value):
        if isinstance(value, str) and value.endswith(" R"):
            entry = self.objects.get("obj:" + value)
            if entry is None:
                return None
            if "value" in entry:
                return entry["value"]
            return entry.get("stream", {}).get("dict")
        return value

    def root(self):
        return self.get(self.objects.get("trailer", {}).get("value", {}).get("/Root"))


def pdf_text(value):
    """A name or string of qpdf's JSON as text, with a note of how it was written."""
    if not isinstance(value, str):
        return "", "none"
    if value.startswith("/"):
        raw = value[1:].encode("utf-8", "surrogateescape")
        kind = "name"
    elif value.startswith("u:"):
        raw = value[2:].encode("utf-8", "surrogateescape")
        kind = "string"
    elif value.startswith("b:"):
        try:
            raw = bytes.fromhex(value[2:])
        except ValueError:
            return "", "string"
        kind = "string"
    else:
        return "", "none"
    raw = raw.replace(b"\x00", b"")  # names written as UTF-16 strings
    for codec in ("utf-8", "gbk", "shift_jis"):
        try:
            return raw.decode(codec), kind
        except UnicodeDecodeError:
            continue
    return raw.decode("latin-1"), kind


def strip_subset(name):
    return name[7:] if re.match(r"^[A-Z]{6}\+", name) else name


def mutool_name(objs, font):
    """The name the extractor gives a font dictionary (prefix removed, cut short)."""
    subtype = font.get("/Subtype")
    if subtype == "/Type3":
        name = font.get("/Name")
        text = pdf_text(name)[0] if isinstance(name, str) and name.startswith("/") else "Unnamed-T3"
    elif subtype == "/Type0":
        desc = descendant(objs, font)
        base = desc.get("/BaseFont") if desc else None
        text = pdf_text(base)[0] if isinstance(base, str) and base.startswith("/") else ""
    else:
        base = font.get("/BaseFont")
        text = pdf_text(base)[0] if isinstance(base, str) and base.startswith("/") else ""
    return strip_subset(text)


def descendant(objs, font):
    kids = objs.get(font.get("/DescendantFonts"))
    if isinstance(kids, list) and kids:
        kid = objs.get(kids[0])
        if isinstance(kid, dict):
            return kid
    return None


def page_fonts(objs):
    """For each page in order, the font dictionaries it can show: its
    resources (inherited), form XObjects and Type3 glyph resources inside them,
    and its annotations' appearances. Items: (key, dict)."""
    root = objs.root()
    pages = []
    if not isinstance(root, dict):
        return pages

    def collect(resources, out, seen):
        resources = objs.get(resources)
        if not isinstance(resources, dict):
            return
        fonts = objs.get(resources.get("/Font"))
        if isinstance(fonts, dict):
            for res_name, ref in fonts.items():
                font = objs.get(ref)
                if not isinstance(font, dict):
                    continue
                key = ref if isinstance(ref, str) and ref.endswith(" R") else "direct:%d:%s" % (id(fonts), res_name)
                if key not in out:
                    out[key] = font
                if font.get("/Subtype") == "/Type3" and key not in seen:
                    seen.add(key)
                    collect(font.get("/Resources"), out, seen)
        xobjects = objs.get(resources.get("/XObject"))
        if isinstance(xobjects, dict):
            for ref in xobjects.values():
                if not isinstance(ref, str) or ref in seen:
                    continue
                seen.add(ref)
                xobject = objs.get(ref)
                if isinstance(xobject, dict) and xobject.get("/Subtype") == "/Form":
                    collect(xobject.get("/Resources"), out, seen)

    def walk(node_ref, inherited, depth, visited):
        node = objs.get(node_ref)
        if not isinstance(node, dict) or depth > 64:
            return
        if isinstance(node_ref, str):
            if node_ref in visited:
                return
            visited.add(node_ref)
        resources = node.get("/Resources", inherited)
        kids = objs.get(node.get("/Kids"))
        if node.get("/Type") == "/Pages" or (kids is not None and node.get("/Type") != "/Page"):
            for kid in kids or []:
                walk(kid, resources, depth + 1, visited)
            return
        out, seen = {}, set()
        collect(resources, out, seen)
        for annot_ref in objs.get(node.get("/Annots")) or []:
            annot = objs.get(annot_ref)
            if not isinstance(annot, dict):
                continue
            appearance = objs.get(annot.get("/AP"))
            if not isinstance(appearance, dict):
                continue
            normal = objs.get(appearance.get("/N"))
            streams = [normal] if isinstance(normal, dict) and "/Subtype" in normal else \
                [objs.get(v) for v in (normal or {}).values()] if isinstance(normal, dict) else []
            for stream in streams:
                if isinstance(stream, dict):
                    collect(stream.get("/Resources"), out, seen)
        pages.append(list(out.items()))

    walk(root.get("/Pages"), None, 0, set())
    return pages


def width_values(objs, font):
    """The advance widths (1/1000 em) a font declares, or None for Type3."""
    subtype = font.get("/Subtype")
    if subtype == "/Type3":
        return None
    values = set()
    if subtype == "/Type0":
        kid = descendant(objs, font)
        if kid is None:
            return None
        dw = objs.get(kid.get("/DW"))
        values.add(round(dw) if isinstance(dw, (int, float)) else 1000)
        for item in objs.get(kid.get("/W")) or []:
            item = objs.get(item)
            if isinstance(item, list):
                values.update(round(v) for v in (objs.get(x) for x in item) if isinstance(v, (int, float)))
            elif isinstance(item, (int, float)):
                values.add(round(item))  # CIDs of ranges come along; harmless
        return values
    for w in objs.get(font.get("/Widths")) or []:
        w = objs.get(w)
        if isinstance(w, (int, float)):
            values.add(round(w))
    return values or None


def tounicode_map(path, font):
    """Code -> text of a font's ToUnicode map (empty without a map). Ranges
    are expanded up to 65536 codes."""
    ref = font.get("/ToUnicode")
    if not isinstance(ref, str) or not ref.endswith(" R"):
        return {}
    number, generation = ref.split()[:2]
    proc = subprocess.run(["qpdf", "--show-object=%s,%s" % (number, generation), "--filtered-stream-data", path],
                          capture_output=True)
    text = proc.stdout.decode("latin-1")
    mapping = {}

    def decode(hexdigits):
        try:
            return bytes.fromhex(hexdigits).decode("utf-16-be", "replace")
        except ValueError:
            return ""

    for block in re.findall(r"beginbfchar(.*?)endbfchar", text, re.S):
        for src, dst in re.findall(r"<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]*)>", block):
            mapping[int(src, 16)] = decode(dst)
    for block in re.findall(r"beginbfrange(.*?)endbfrange", text, re.S):
        for lo, hi, rest in re.findall(r"<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>\s*(\[[^\]]*\]|<[0-9A-Fa-f]*>)", block):
            lo, hi = int(lo, 16), min(int(hi, 16), int(lo, 16) + 0xFFFF)
            if rest.startswith("["):
                for k, dst in enumerate(re.findall(r"<([0-9A-Fa-f]*)>", rest)):
                    mapping[lo + k] = decode(dst)
                continue
            first = decode(rest[1:-1])
            if not first:
                continue
            for k in range(hi - lo + 1):
                if ord(first[-1]) + k < 0x110000:
                    mapping[lo + k] = first[:-1] + chr(ord(first[-1]) + k)
    return mapping


# Glyph names of the sample characters (every other name maps to nothing here).
SAMPLE_GLYPH_NAMES = dict({c: c for c in SAMPLE_CHARS},
                          **{n: str(i) for i, n in enumerate(
                              ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"])})


def simple_font_widths(path, objs, font):
    """Width in em of each sample character a simple Type1 or TrueType font
    declares in Widths, its code read through ToUnicode, else through the
    encoding's Differences over ASCII positions. Empty for other fonts."""
    if font.get("/Subtype") not in ("/Type1", "/MMType1", "/TrueType"):
        return {}
    widths = objs.get(font.get("/Widths"))
    first = objs.get(font.get("/FirstChar"))
    if not isinstance(widths, list) or not isinstance(first, int):
        return {}
    chars = {}
    tounicode = tounicode_map(path, font)
    if tounicode:
        chars = {code: text for code, text in tounicode.items() if text in SAMPLE_CHARS}
    else:
        encoding = objs.get(font.get("/Encoding"))
        desc = objs.get(font.get("/FontDescriptor")) or {}
        flags = desc.get("/Flags") if isinstance(desc.get("/Flags"), int) else 0
        # A symbolic TrueType font without an encoding reaches its glyphs
        # through its own map: its codes say nothing of the characters.
        if encoding is None and font.get("/Subtype") == "/TrueType" and flags & 4:
            return {}
        chars = {ord(c): c for c in SAMPLE_CHARS}
        if isinstance(encoding, dict):
            code = None
            for item in objs.get(encoding.get("/Differences")) or []:
                item = objs.get(item)
                if isinstance(item, int):
                    code = item
                elif isinstance(item, str) and item.startswith("/") and code is not None:
                    glyph = SAMPLE_GLYPH_NAMES.get(item[1:])
                    if glyph:
                        chars[code] = glyph
                    else:
                        chars.pop(code, None)
                    code += 1
    per_char = collections.defaultdict(list)
    for code, char in chars.items():
        at = code - first
        if 0 <= at < len(widths):
            w = objs.get(widths[at])
            if isinstance(w, (int, float)) and w > 0:
                per_char[char].append(w / 1000.0)
    return {c: statistics.median(v) for c, v in per_char.items()}


# ---------------------------------------------------------------------------
# Installed fonts


class InstalledFonts:
    def __init__(self, velmor, fonts_dir):
        cmd = [velmor] + (["--fonts-dir", fonts_dir] if fonts_dir else []) + ["installed-fonts"]
        out = subprocess.run(cmd, capture_output=True, text=True, check=True).stdout
        self.dir = fonts_dir or os.environ.get("VELMOR_FONTS_DIR") or "/usr/share/fonts/truetype"
        self.entries = []
        for line in out.splitlines()[1:]:
            cols = line.split("\t")
            if len(cols) < 8 or cols[1] != "yes":
                continue
            self.entries.append({"family": cols[2], "ps": cols[3], "bold": cols[4] == "1",
                                 "italic": cols[5] == "1", "file": cols[7]})
        self.families = {e["family"] for e in self.entries}
        self.by_ps = {e["ps"]: e["family"] for e in self.entries}
        self.by_compact = {e["family"].replace(" ", ""): e["family"] for e in self.entries}
        self.advance_cache = {}

    def first_installed(self, families):
        for family in families:
            if family in self.families:
                return family
        return None

    def own_family(self, name):
        """The installed family that is the font's own, or None."""
        if name in self.by_ps:
            return self.by_ps[name]
        part = re.split(r"[-,]", name)[0]
        return self.by_compact.get(part) or self.by_compact.get(name.split(",")[0])

    def face(self, family, bold, italic):
        faces = [e for e in self.entries if e["family"] == family]
        for want in ((bold, italic), (False, italic), (bold, False), (False, False)):
            for e in faces:
                if (e["bold"], e["italic"]) == want:
                    return e
        return faces[0] if faces else None

    def advances(self, entry):
        """Advance widths in em of the sample characters of an installed face."""
        path = os.path.join(self.dir, entry["file"])
        if path not in self.advance_cache:
            try:
                self.advance_cache[path] = truetype_advances(path, SAMPLE_CHARS)
            except (OSError, struct.error, ValueError):
                self.advance_cache[path] = {}
        return self.advance_cache[path]


def truetype_advances(path, chars):
    with open(path, "rb") as f:
        data = f.read()
    num_tables = struct.unpack(">H", data[4:6])[0]
    tables = {}
    for i in range(num_tables):
        tag, _, offset, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        tables[tag] = (offset, length)
    units = struct.unpack(">H", data[tables[b"head"][0] + 18:tables[b"head"][0] + 20])[0]
    metrics = struct.unpack(">H", data[tables[b"hhea"][0] + 34:tables[b"hhea"][0] + 36])[0]
    hmtx = tables[b"hmtx"][0]
    cmap = tables[b"cmap"][0]
    sub = None
    for i in range(struct.unpack(">H", data[cmap + 2:cmap + 4])[0]):
        pid, eid, off = struct.unpack(">HHI", data[cmap + 4 + 8 * i:cmap + 12 + 8 * i])
        if (pid, eid) in ((3, 1), (3, 0), (0, 3)) and struct.unpack(">H", data[cmap + off:cmap + off + 2])[0] == 4:
            sub = cmap + off
            break
    if sub is None or not units:
        return {}
    seg2 = struct.unpack(">H", data[sub + 6:sub + 8])[0]
    ends = sub + 14
    starts = ends + seg2 + 2
    deltas = starts + seg2
    ranges = deltas + seg2

    def glyph(code):
        for s in range(seg2 // 2):
            end = struct.unpack(">H", data[ends + 2 * s:ends + 2 * s + 2])[0]
            if end < code:
                continue
            start = struct.unpack(">H", data[starts + 2 * s:starts + 2 * s + 2])[0]
            if start > code:
                return 0
            delta = struct.unpack(">H", data[deltas + 2 * s:deltas + 2 * s + 2])[0]
            roff = struct.unpack(">H", data[ranges + 2 * s:ranges + 2 * s + 2])[0]
            if roff == 0:
                return (code + delta) & 0xFFFF
            at = ranges + 2 * s + roff + 2 * (code - start)
            g = struct.unpack(">H", data[at:at + 2])[0]
            return (g + delta) & 0xFFFF if g else 0
        return 0

    out = {}
    for ch in chars:
        g = glyph(ord(ch))
        if g == 0:
            continue
        at = hmtx + 4 * min(g, metrics - 1)
        out[ch] = struct.unpack(">H", data[at:at + 2])[0] / units
    return out


# ---------------------------------------------------------------------------
# Evidence and expectations


def font_evidence(objs, font):
    """What the font dictionary and its descriptor say, as plain values."""
    ev = {"subtype": font.get("/Subtype", "")[1:], "cid": False}
    base_value = font.get("/BaseFont")
    desc_font = font
    type0_name = font.get("/Subtype") == "/Type0"
    if type0_name:
        kid = descendant(objs, font)
        if kid is not None:
            desc_font = kid
            ev["cid"] = True
            ev["subtype"] = "Type0/" + kid.get("/Subtype", "/?")[1:]
            if kid.get("/BaseFont") is not None:
                base_value = kid.get("/BaseFont")
                type0_name = False
    elif font.get("/Subtype") == "/Type3":
        base_value = font.get("/Name", base_value)
    name, written = pdf_text(base_value)
    if type0_name:
        # No descendant name: the Type0 name, without the CMap it adds.
        name = re.sub(r"-(Identity|Uni\w+|UCS2|V|H)(-[HV])?$", "", name)
    ev["raw_name"] = name
    ev["name"] = strip_subset(name)
    ev["written"] = written
    desc = objs.get(desc_font.get("/FontDescriptor"))
    ev["has_desc"] = isinstance(desc, dict)
    desc = desc if isinstance(desc, dict) else {}
    ev["flags"] = desc.get("/Flags") if isinstance(desc.get("/Flags"), int) else None
    angle = objs.get(desc.get("/ItalicAngle"))
    ev["angle"] = angle if isinstance(angle, (int, float)) else None
    weight = objs.get(desc.get("/FontWeight"))
    ev["weight"] = weight if isinstance(weight, (int, float)) else None
    stretch = desc.get("/FontStretch")
    ev["stretch"] = stretch[1:] if isinstance(stretch, str) and stretch.startswith("/") else None
    return ev


def expected_row(ev, advances, widths, installed):
    """The row a reader would expect, each point with the evidence that decided
    it; a point without evidence is None."""
    name = ev["name"]
    family_part = re.split(r"[-,]", name)[0]
    flags = ev["flags"]
    meaningful = not any_match(SYNTHETIC_NAMES, name)
    notes = []

    tex = TEX_NAME.match(name) if meaningful else None
    tex_shape = None
    if tex:
        table = TEX_SHAPES_CM if tex.group(1).lower() == "cm" else TEX_SHAPES_SF
        tex_shape = table.get(tex.group(2).lower())
    if tex_shape:
        notes.append("tex:" + tex.group(2).lower())

    # Bold.
    bold = None
    if meaningful:
        word = any_match(BOLD_WORDS, name)
        bold = bool(word) or bool(tex_shape and tex_shape[1])
        if word:
            notes.append("bold-word")
    if ev["weight"] is not None:
        bold = bool(bold) or ev["weight"] >= BOLD_WEIGHT
        notes.append("weight=%g" % ev["weight"])
    if flags is not None and flags & FORCE_BOLD_FLAG:
        bold = True
        notes.append("forcebold")

    # Italic.
    italic = None
    if meaningful:
        word = any_match(ITALIC_WORDS, name)
        italic = bool(word) or bool(tex_shape and tex_shape[2])
        if word:
            notes.append("italic-word")
    if ev["angle"] is not None:
        italic = bool(italic) or ev["angle"] != 0
        if ev["angle"] != 0:
            notes.append("angle=%g" % ev["angle"])
    if flags is not None:
        italic = bool(italic) or bool(flags & ITALIC_FLAG)
        if flags & ITALIC_FLAG:
            notes.append("italic-flag")

    # Nature: symbol, mono, sans, serif or unknown.
    nature = None
    if meaningful and any_match(SYMBOL_NAMES, name):
        nature = "symbol"
    elif tex_shape:
        nature = tex_shape[0]
    if nature is None and meaningful and any_match(MONO_WORDS, name):
        nature = "mono"
        notes.append("mono-word")
    if nature is None and not ev["cid"] and flags is not None and flags & FIXED_PITCH_FLAG:
        nature = "mono"
        notes.append("fixedpitch")
    sans = meaningful and (any_match(SANS_WORDS, name) or any_match(SANS_FAMILIES, family_part))
    serif_name = meaningful and (any_match(SERIF_WORDS, name) or any_match(SERIF_FAMILIES, family_part))
    if nature is None and sans:
        nature = "sans"
    if nature is None and serif_name:
        nature = "serif"
    sample = list(advances.values())
    if nature is None and not ev["cid"] and len(sample) >= 10 and min(sample) > 0 \
            and max(sample) / min(sample) < UNIFORM_SPREAD:
        nature = "mono"
        notes.append("uniform-widths")
    if nature is None:
        if flags is not None and flags & SERIF_FLAG:
            nature = "serif"
            notes.append("serif-flag")

    # Serif.
    serif = None
    if nature == "sans":
        serif = False
    elif nature == "serif":
        serif = True
    elif nature == "mono":
        if (tex_shape and tex_shape[0] == "mono") or any_match(SLAB_MONO, name):
            serif = True
            notes.append("slab")
        elif sans:
            serif = False
        elif flags is not None and flags & SERIF_FLAG:
            serif = True
            notes.append("serif-flag")

    # Family.
    family = None
    own = installed.own_family(name) if meaningful else None
    if own:
        family = own
        notes.append("own-family")
    if family is None and meaningful:
        for pattern, families in STAND_INS:
            if re.search(pattern, family_part):
                family = installed.first_installed(families)
                if family:
                    notes.append("stand-in")
                break
    if family is None and nature in NATURE_FAMILIES:
        family = installed.first_installed(NATURE_FAMILIES[nature])
    notes.append("nature=%s" % (nature or "unknown"))

    # Condensed.
    condensed = None
    if meaningful and any_match(CONDENSED_WORDS, name) or ev["stretch"] in CONDENSED_STRETCH:
        condensed = True
        notes.append("condensed")
    if condensed and family and re.search(r"Condensed|Narrow", family):
        condensed = None  # matched to a condensed family: no scale expected

    ratio = None
    if family:
        face = installed.face(family, bool(bold), bool(italic))
        if face:
            reference = installed.advances(face)
            ratios = [widths[c] / reference[c] for c in widths if reference.get(c)]
            if len(ratios) >= MIN_RATIO_CHARS:
                ratio = statistics.median(ratios)

    return {"bold": bold, "italic": italic, "serif": serif, "family": family, "condensed": condensed,
            "ratio": ratio, "own": bool(own), "nature": nature, "notes": notes}


# ---------------------------------------------------------------------------
# Tying letters to the extractor's glyphs


STEXT_TAG = re.compile(rb'<(page|font|char) ([^>]*)>')
STEXT_ATTR = re.compile(rb'(\w+)="([^"]*)"')


def read_stext(path):
    """Pages of glyphs: (x0, y0, x1, y1, char, font name, advance in em)."""
    proc = subprocess.run(["mutool", "draw", "-F", "stext", "-o", "-", path], capture_output=True)
    pages = []
    font, size = "", 1.0
    # The extractor writes one element per line in a fixed form; a regular
    # expression reads it far faster than an XML parser.
    for m in STEXT_TAG.finditer(proc.stdout):
        tag = m.group(1)
        if tag == b"page":
            pages.append([])
            continue
        attrs = {k.decode(): html.unescape(v.decode("utf-8", "replace")) for k, v in STEXT_ATTR.findall(m.group(2))}
        if tag == b"font":
            font = attrs.get("name", "")
            try:
                size = float(attrs.get("size", "1")) or 1.0
            except ValueError:
                size = 1.0
        elif pages:
            c = attrs.get("c", "")
            if not c or c.isspace():
                continue
            try:
                q = [float(v) for v in attrs.get("quad", "").split()]
            except ValueError:
                continue
            if len(q) != 8:
                continue
            xs, ys = q[0::2], q[1::2]
            advance = ((q[2] - q[0]) ** 2 + (q[3] - q[1]) ** 2) ** 0.5 / size
            pages[-1].append((min(xs), min(ys), max(xs), max(ys), c, font, advance))
    return pages


class GlyphGrid:
    CELL = 12.0

    def __init__(self, glyphs):
        self.glyphs = glyphs
        self.cells = collections.defaultdict(list)
        for i, g in enumerate(glyphs):
            for cx in range(int(g[0] // self.CELL), int(g[2] // self.CELL) + 1):
                for cy in range(int(g[1] // self.CELL), int(g[3] // self.CELL) + 1):
                    self.cells[(cx, cy)].append(i)

    def best(self, x, y, char):
        """The glyph whose quad holds the point (the same character first, then
        the nearest centre); else the nearest glyph of the same character
        within 2 points."""
        key = (int(x // self.CELL), int(y // self.CELL))
        best, best_score = None, None
        for i in self.cells.get(key, ()):
            g = self.glyphs[i]
            dx = max(g[0] - x, 0, x - g[2])
            dy = max(g[1] - y, 0, y - g[3])
            gap = max(dx, dy)
            inside = gap <= 0.3
            same = g[4] == char
            if not inside and not (same and gap <= 2.0):
                continue
            dist = abs((g[0] + g[2]) / 2 - x) + abs((g[1] + g[3]) / 2 - y)
            score = (0 if inside else 1, 0 if same else 1, dist)
            if best_score is None or score < best_score:
                best, best_score = i, score
        return best


def tie_fonts(letters, stext_pages):
    """For each velmor font index: Counter of (page, extractor font name,
    extractor character, advance in 1/1000 em), the advances of the tied
    glyphs per character, and letter counts."""
    grids = {}
    result = collections.defaultdict(lambda: {"votes": collections.Counter(), "letters": 0, "tied": 0,
                                              "advances": collections.defaultdict(list)})
    for letter in letters:
        index = letter["font"]
        entry = result[index]
        entry["letters"] += 1
        page = letter["page"] - 1
        if page < 0 or page >= len(stext_pages):
            continue
        grid = grids.get(page)
        if grid is None:
            grid = grids[page] = GlyphGrid(stext_pages[page])
        x = (letter["left"] + letter["width"] / 2.0) * PT_PER_PX
        y = (letter["top"] + letter["height"] / 2.0) * PT_PER_PX
        i = grid.best(x, y, letter.get("char", ""))
        if i is None:
            continue
        g = grid.glyphs[i]
        entry["tied"] += 1
        entry["votes"][(page, g[5], g[4], round(g[6] * 1000))] += 1
        if g[4] in SAMPLE_CHARS and g[4] == letter.get("char") and len(entry["advances"][g[4]]) < 50:
            entry["advances"][g[4]].append(g[6])
    return result


def resolve_pages(objs, stext_pages):
    """Per page: extractor font name -> keys of the font dictionaries it can
    be. Names are compared as the extractor writes them; one name and one
    dictionary left over on a page are paired."""
    fonts_by_key = {}
    pairing = []
    pdf_pages = page_fonts(objs)
    for page, glyphs in enumerate(stext_pages):
        items = pdf_pages[page] if page < len(pdf_pages) else []
        names = {g[5] for g in glyphs}
        table = collections.defaultdict(list)
        used = set()
        for key, font in items:
            fonts_by_key[key] = font
            mname = mutool_name(objs, font)
            short = mname[:MUTOOL_NAME_LENGTH]
            for name in names:
                if name == mname or (name == short and len(name) >= MUTOOL_NAME_LENGTH - 1):
                    table[name].append(key)
                    used.add(key)
        left_names = [n for n in names if n not in table]
        left_keys = [k for k, _ in items if k not in used]
        if len(left_names) == 1 and len(left_keys) == 1:
            table[left_names[0]].append(left_keys[0])
        pairing.append(table)
    return pairing, fonts_by_key


# ---------------------------------------------------------------------------
# One file


def audit_file(path, velmor, fonts_dir, installed):
    base = os.path.basename(path)
    prefix = [velmor] + (["--fonts-dir", fonts_dir] if fonts_dir else [])
    out = {"file": base, "fonts": [], "untied": [], "error": None}
    try:
        letters_proc = subprocess.run(prefix + ["letters", path, "--format", "json"], capture_output=True)
        fonts_proc = subprocess.run(prefix + ["fonts", path, "--format", "json"], capture_output=True)
        if letters_proc.returncode != 0 or fonts_proc.returncode != 0:
            out["error"] = "velmor refused the file"
            return out
        pages = json.loads(letters_proc.stdout.decode("utf-8", "replace"))["pages"]
        letters = [dict(letter, page=page["page"]) for page in pages for letter in page["letters"]]
        rows = {r["index"]: r for r in json.loads(fonts_proc.stdout.decode("utf-8", "replace"))["fonts"]}
        objs = PdfObjects(path)
        stext_pages = read_stext(path)
    except (RuntimeError, ValueError, OSError) as error:
        out["error"] = str(error)
        return out

    ties = tie_fonts(letters, stext_pages)
    pairing, fonts_by_key = resolve_pages(objs, stext_pages)
    evidence = {key: font_evidence(objs, font) for key, font in fonts_by_key.items()}
    # Dictionaries that say the same (a font repeated with another encoding or
    # prefix) are one candidate; the first of them stands for the others.
    signature = {key: tuple(ev[k] for k in ("name", "subtype", "flags", "angle", "weight", "stretch"))
                 for key, ev in evidence.items()}
    covered, widths = {}, {}

    def coverage(key):
        if key not in covered:
            covered[key] = set("".join(tounicode_map(path, fonts_by_key[key]).values()))
        return covered[key]

    def widths_of(key):
        if key not in widths:
            widths[key] = width_values(objs, fonts_by_key[key])
        return widths[key]

    for index in sorted(ties):
        tie = ties[index]
        row = rows.get(index)
        votes = collections.Counter()
        ambiguous = 0
        names = collections.Counter()
        for (page, name, char, advance), n in tie["votes"].items():
            names[name] += n
            keys = pairing[page].get(name, []) if page < len(pairing) else []
            if len(set(signature[k] for k in keys)) > 1:
                # The same name for several fonts (a simple and a CID copy of
                # one font, or names the extractor cannot read): the fonts
                # whose ToUnicode map gives the character, then those whose
                # widths hold the glyph's advance, are the candidates.
                covering = [k for k in keys if char in coverage(k)]
                keys = covering or keys
                fitting = [k for k in keys if widths_of(k) is not None and
                           any(abs(advance - w) <= 1 for w in widths_of(k))]
                keys = fitting or keys
            groups = list(dict.fromkeys(signature[k] for k in keys))
            if len(groups) > 1:
                ambiguous += n
            for group in groups:
                votes[next(k for k in keys if signature[k] == group)] += n / len(groups)
        if not votes or row is None:
            top = names.most_common(1)
            out["untied"].append({"index": index, "letters": tie["letters"], "tied": tie["tied"],
                                  "name": top[0][0] if top else None,
                                  "why": "no glyph of the extractor at its letters" if not top
                                  else "no font dictionary of that name on its pages"})
            continue
        key, share = votes.most_common(1)[0]
        ev = evidence[key]
        advances = {c: statistics.median(v) for c, v in tie["advances"].items()}
        # Only characters the font shows: producers fill unused Widths slots.
        widths = {c: w for c, w in simple_font_widths(path, objs, fonts_by_key[key]).items() if c in advances}
        exp = expected_row(ev, advances, widths, installed)
        got = {"family": row["name"], "scale": row["scale_x"], "bold": bool(row["bold"]),
               "italic": bool(row["italic"]), "serif": bool(row["serif"])}
        out["fonts"].append({
            "index": index, "object": key, "letters": tie["letters"], "tied": tie["tied"],
            "share": share / max(1, sum(votes.values())), "ambiguous": ambiguous,
            "evidence": ev, "expected": exp, "got": got, "points": judge(exp, got)})
    return out


def judge(exp, got):
    """Per point: True right, False wrong, None not counted."""
    points = {}
    for point in ("bold", "italic", "serif"):
        points[point] = None if exp[point] is None else exp[point] == got[point]
    points["family"] = None if exp["family"] is None else exp["family"] == got["family"]
    points["condensed"] = None if not exp["condensed"] else got["scale"] < 1.0
    points["scale"] = None if exp["ratio"] is None or exp["nature"] == "symbol" else \
        abs(got["scale"] - exp["ratio"]) <= SCALE_TOLERANCE
    return points


# ---------------------------------------------------------------------------
# Report

POINTS = [("bold", "bold"), ("italic", "italic"), ("serif", "serif"), ("family", "family"),
          ("condensed", "condensed: scale < 1"),
          ("scale", "scale within %.2f of the ratio (informational)" % SCALE_TOLERANCE)]


def yes_no(value):
    return "-" if value is None else ("1" if value else "0")


def describe(result, font):
    ev, exp, got = font["evidence"], font["expected"], font["got"]
    wrong = [p for p, ok in font["points"].items() if ok is False]
    evidence = "%s %s%s F=%s A=%s W=%s S=%s [%s]" % (
        ev["subtype"], ev["raw_name"] or '""', "" if ev["written"] == "name" else " (%s)" % ev["written"],
        ev["flags"], ev["angle"], ev["weight"], ev["stretch"], " ".join(exp["notes"]))
    expected = "b=%s i=%s s=%s fam=%s%s ratio=%s" % (
        yes_no(exp["bold"]), yes_no(exp["italic"]), yes_no(exp["serif"]), exp["family"] or "-",
        " condensed" if exp["condensed"] else "", "-" if exp["ratio"] is None else "%.3f" % exp["ratio"])
    gotten = "b=%d i=%d s=%d fam=%s scale=%.4g" % (got["bold"], got["italic"], got["serif"], got["family"],
                                                   got["scale"])
    tie = "%d/%d letters" % (font["tied"], font["letters"])
    if font["share"] < 0.999:
        tie += ", %.0f%% on this font" % (100 * font["share"])
    return "%s\t#%d %s\t%s\t%s\texpected %s\tgot %s\t%s" % (
        result["file"], font["index"], font["object"], tie, evidence, expected, gotten,
        "WRONG " + ",".join(wrong) if wrong else "ok")


def summary(results):
    lines = []
    fonts = [f for r in results for f in r["fonts"]]
    untied = [u for r in results for u in r["untied"]]
    lines.append("files: %d (%d refused or unreadable)" % (len(results), sum(1 for r in results if r["error"])))
    lines.append("velmor fonts with letters: %d; tied to a PDF font: %d; not tied: %d" % (
        len(fonts) + len(untied), len(fonts), len(untied)))
    lines.append("")
    lines.append("%-48s %9s %7s %7s %8s" % ("point", "evidence", "right", "wrong", "right %"))
    for point, label in POINTS:
        counted = [f["points"][point] for f in fonts if f["points"][point] is not None]
        right = sum(1 for ok in counted if ok)
        share = "%.1f" % (100.0 * right / len(counted)) if counted else "-"
        lines.append("%-48s %9d %7d %7d %8s" % (label, len(counted), right, len(counted) - right, share))
    any_wrong = sum(1 for f in fonts if any(ok is False for p, ok in f["points"].items() if p != "scale"))
    lines.append("%-48s %9d %7d %7d" % ("fonts wrong on at least one point (scale aside)", len(fonts),
                                         len(fonts) - any_wrong, any_wrong))
    own = [f for f in fonts if f["expected"]["own"]]
    own_right = sum(1 for f in own if all(ok is not False for p, ok in f["points"].items() if p != "scale"))
    lines.append("own family installed: %d fonts, right on every counted point: %d" % (len(own), own_right))
    return "\n".join(lines)


def compare(results, baseline_path):
    with open(baseline_path) as f:
        before = {(r["file"], x["index"]): x for r in json.load(f) for x in r["fonts"]}
    lines = []
    for r in results:
        for font in r["fonts"]:
            old = before.get((r["file"], font["index"]))
            if old is None:
                continue
            lost = [p for p, ok in font["points"].items() if ok is False and old["points"].get(p) is True]
            if lost:
                lines.append("worse\t%s\t#%d\t%s\t%s" % (r["file"], font["index"], ",".join(lost),
                                                        font["evidence"]["raw_name"]))
            old_right = all(ok is not False for p, ok in old["points"].items() if p != "scale")
            if old["expected"]["own"] and old_right and old["got"] != font["got"]:
                lines.append("own-changed\t%s\t#%d\t%s\t%s -> %s" % (r["file"], font["index"],
                                                                    font["evidence"]["raw_name"], old["got"],
                                                                    font["got"]))
    return "\n".join(lines) if lines else "no font got worse; no right row of an installed family changed"


def main():
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    default_corpus = os.path.join(repo, "..", "shared", "corpus")
    if not os.path.isdir(default_corpus):
        default_corpus = "/work/shared/corpus"
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("corpus", nargs="?", default=default_corpus)
    parser.add_argument("--velmor", default=os.path.join(repo, "build", "tools", "velmor"))
    parser.add_argument("--fonts-dir")
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--file", action="append", default=[])
    parser.add_argument("--save")
    parser.add_argument("--baseline")
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()

    names = sorted(n for n in os.listdir(args.corpus) if n.lower().endswith(".pdf"))
    originals = set(names)
    files = []
    for n in names:
        m = VARIANT.search(n)
        if m and n[:m.start()] + ".pdf" in originals:
            continue  # a variant copies an original that is audited itself
        if args.file and not any(s in n for s in args.file):
            continue
        files.append(os.path.join(args.corpus, n))

    installed = InstalledFonts(args.velmor, args.fonts_dir)
    with concurrent.futures.ProcessPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        results = list(pool.map(audit_file, files, [args.velmor] * len(files), [args.fonts_dir] * len(files),
                                [installed] * len(files)))

    if args.verbose:
        for r in results:
            if r["error"]:
                print("%s\terror: %s" % (r["file"], r["error"]))
            for font in r["fonts"]:
                print(describe(r, font))
            for u in r["untied"]:
                print("%s\t#%d\tnot tied (%d letters, %d paired with glyphs; extractor name %s): %s" % (
                    r["file"], u["index"], u["letters"], u["tied"], u["name"], u["why"]))
        print()
    print(summary(results))
    if args.baseline:
        print()
        print(compare(results, args.baseline))
    if args.save:
        with open(args.save, "w") as f:
            json.dump(results, f)
    return 0


if __name__ == "__main__":
    sys.exit(main())
