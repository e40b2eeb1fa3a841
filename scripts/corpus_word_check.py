#!/usr/bin/env python3
"""Word check of `velmor text` against pdftotext -raw, used only as an oracle.

For the corpus files with a classic cross-reference table whose fonts are all
simple TrueType fonts or not embedded (manifest columns xref and font_kinds),
every page must give the same words as `pdftotext -raw`, order aside, for at
least 95 % of the words, and every letter box's centre must lie inside the
page. Prints one row per file; exits 1 when a page fails, 0 otherwise.

With --all-kinds every classic-table file is checked, whatever its fonts.
The host splits ligature characters into their letters, so a word of the
oracle with a ligature counts as the same word spelled out.

usage: corpus_word_check.py VELMOR CORPUS_DIR [--min-ratio R] [--pages-detail]
                            [--all-kinds] [--file NAME] [--skip NAME,NAME...]
                            [--jobs N]
"""

import collections
import concurrent.futures
import csv
import os
import re
import subprocess
import sys


def qualifies(row):
    if row["xref"] != "table":
        return False
    kinds = [k.strip() for k in row["font_kinds"].split(",") if k.strip()]
    if not kinds:
        return False
    for kind in kinds:
        simple_truetype = kind.startswith("TrueType[")
        not_embedded = kind.endswith("[noemb]")
        if not (simple_truetype or not_embedded):
            return False
    return True


def qualifies_any_kind(row):
    return row["xref"] == "table" and bool(row["font_kinds"].strip())


def run(args):
    p = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


LIGATURES = {"\ufb00": "ff", "\ufb01": "fi", "\ufb02": "fl", "\ufb03": "ffi", "\ufb04": "ffl"}


def words(text):
    for lig, letters in LIGATURES.items():
        text = text.replace(lig, letters)
    return [w for w in re.split(r"\s+", text) if w]


def page_boxes(path, pages):
    """Pixel width and height of each displayed page (from the CropBox)."""
    rc, out, _ = run(["pdfinfo", "-box", "-f", "1", "-l", str(pages), path])
    boxes, rots = {}, {}
    for line in out.splitlines():
        m = re.match(r"Page\s+(\d+)\s+CropBox:\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)", line)
        if m:
            n = int(m.group(1))
            x1, y1, x2, y2 = (float(m.group(i)) for i in range(2, 6))
            boxes[n] = (abs(x2 - x1), abs(y2 - y1))
        m = re.match(r"Page\s+(\d+)\s+rot:\s+(-?\d+)", line)
        if m:
            rots[int(m.group(1))] = int(m.group(2))
    result = {}
    for n, (w, h) in boxes.items():
        if (rots.get(n, 0) // 90) % 2:
            w, h = h, w
        result[n] = (w * 300 / 72, h * 300 / 72)
    return result


def check_file(velmor, path, pages, min_ratio, detail):
    rows = []
    boxes = page_boxes(path, pages)
    rc, letters, err = run([velmor, "letters", path])
    outside = 0
    total_letters = 0
    if rc != 0:
        return None, "velmor letters failed: " + err.strip()
    # Only "\n" ends a row: the char column may hold U+2028 and the like,
    # which str.splitlines() would also split on.
    for line in letters.split("\n")[1:]:
        if not line:
            continue
        f = line.split("\t")
        page, left, top, width, height = (int(x) for x in f[:5])
        total_letters += 1
        cx, cy = left + width / 2, top + height / 2
        w, h = boxes.get(page, (0, 0))
        if not (0 <= cx <= w and 0 <= cy <= h):
            outside += 1
    worst = 1.0
    ref_total = ours_total = matched_total = 0
    failed_pages = []
    details = []
    # Both tools end every page with a form feed: one run each per file.
    rc1, our_text, err1 = run([velmor, "text", path])
    if rc1 != 0:
        return None, "velmor text failed: " + err1.strip()
    rc2, ref_text, err2 = run(["pdftotext", "-raw", path, "-"])
    our_pages = our_text.split("\f")
    ref_pages = ref_text.split("\f")
    for n in range(1, pages + 1):
        ours = our_pages[n - 1] if n <= len(our_pages) else ""
        ref = ref_pages[n - 1] if n <= len(ref_pages) else ""
        ref_words = collections.Counter(words(ref))
        our_words = collections.Counter(words(ours))
        nref = sum(ref_words.values())
        nours = sum(our_words.values())
        matched = sum((ref_words & our_words).values())
        ratio = matched / max(nref, nours) if max(nref, nours) else 1.0
        ref_total += nref
        ours_total += nours
        matched_total += matched
        worst = min(worst, ratio)
        if ratio < min_ratio:
            failed_pages.append(n)
        if detail and ratio < 1.0:
            missing = ref_words - our_words
            extra = our_words - ref_words
            details.append("  page %d: %.3f missing %s extra %s" % (n, ratio, list(missing.elements())[:12],
                                                           list(extra.elements())[:12]))
    return {
        "ref": ref_total, "ours": ours_total, "matched": matched_total, "worst": worst,
        "failed": failed_pages, "letters": total_letters, "outside": outside, "details": details,
    }, None


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    velmor, corpus = sys.argv[1], sys.argv[2]
    min_ratio = 0.95
    if "--min-ratio" in sys.argv:
        min_ratio = float(sys.argv[sys.argv.index("--min-ratio") + 1])
    detail = "--pages-detail" in sys.argv
    skip = set()
    if "--skip" in sys.argv:
        skip = set(sys.argv[sys.argv.index("--skip") + 1].split(","))
    select = qualifies_any_kind if "--all-kinds" in sys.argv else qualifies
    only = None
    if "--file" in sys.argv:
        only = sys.argv[sys.argv.index("--file") + 1]
    with open(os.path.join(corpus, "manifest.tsv"), newline="") as f:
        manifest = list(csv.DictReader(f, delimiter="\t"))
    jobs = 4
    if "--jobs" in sys.argv:
        jobs = max(1, int(sys.argv[sys.argv.index("--jobs") + 1]))
    rows = [row for row in manifest
            if select(row) and not (only and row["file"] != only) and row["file"] not in skip]

    def check(row):
        return check_file(velmor, os.path.join(corpus, row["file"]), int(row["pages"]), min_ratio, detail)

    ok = True
    print("file\tpages\tref_words\tour_words\tmatched\tall_pages_ratio\tworst_page\tletters\toutside_page\tresult")
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for row, (r, error) in zip(rows, pool.map(check, rows)):
            if error:
                print("%s\t%s\t-\t-\t-\t-\t-\t-\t-\tFAIL (%s)" % (row["file"], row["pages"], error))
                ok = False
                continue
            for line in r["details"]:
                print(line)
            overall = r["matched"] / max(r["ref"], r["ours"]) if max(r["ref"], r["ours"]) else 1.0
            good = not r["failed"] and r["outside"] == 0
            ok = ok and good
            print("%s\t%s\t%d\t%d\t%d\t%.3f\t%.3f\t%d\t%d\t%s" % (
                row["file"], row["pages"], r["ref"], r["ours"], r["matched"], overall, r["worst"], r["letters"],
                r["outside"], "ok" if good else "FAIL pages %s" % r["failed"]))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
