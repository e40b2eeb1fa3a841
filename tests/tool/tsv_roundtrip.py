#!/usr/bin/env python3
"""The TSV of `velmor letters` read back by Python's csv module and by pandas,
with the options README names, field for field against the JSON of the same
file, for every PDF of the corpus. Exits 77 (skipped) without the corpus.

usage: tsv_roundtrip.py VELMOR CORPUS_DIR
"""
import csv
import io
import json
import os
import subprocess
import sys

KEYS = ["page", "left", "top", "width", "height", "baseline", "spaces", "code", "unicode", "char", "font",
        "ligature", "slanted", "size", "line_end", "space_after"]


def short(value):
    text = repr(value)
    return text if len(text) <= 160 else text[:160] + "..."


def run(argv):
    proc = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return proc.returncode, proc.stdout.decode("utf-8"), proc.stderr.decode("utf-8", "replace")


def expected_rows(doc):
    """The JSON's letters as the TSV must give them: every field as text."""
    rows = []
    for page in doc["pages"]:
        for letter in page["letters"]:
            row = [str(page["page"])]
            for key in KEYS[1:]:
                value = letter[key]
                if not isinstance(value, str):
                    assert isinstance(value, int), (key, value)
                    value = str(value)
                row.append(value)
            rows.append(row)
    return rows


def check_file(velmor, path, pandas):
    """The problems (none when both readers give the JSON's fields) and the TSV."""
    rc_tsv, tsv, err_tsv = run([velmor, "letters", "-q", path])
    rc_json, text, err_json = run([velmor, "letters", "-q", "--format", "json", path])
    if rc_tsv != rc_json:
        return ["exit %d for TSV, %d for JSON" % (rc_tsv, rc_json)], tsv
    if rc_tsv != 0:
        # A document the library refuses: no rows either way.
        return ([] if tsv == "" and text == "" and err_tsv == err_json else ["refused, with output"]), tsv
    doc = json.loads(text)
    if doc["file"] != path or any(not isinstance(p[k], (int, float)) for p in doc["pages"]
                                  for k in ("page", "width_pt", "height_pt", "width_px", "height_px", "rotation")):
        return ["the JSON's file or page fields"], tsv
    want = expected_rows(doc)
    problems = []

    # csv: the file as Python opens text for it (newline='').
    try:
        rows = list(csv.reader(io.StringIO(tsv, newline=""), delimiter="\t"))
    except csv.Error as error:
        rows = [["csv: " + str(error)]]
    if not rows or rows[0] != KEYS:
        problems.append("csv: header %s" % short(rows[:1]))
    elif rows[1:] != want:
        bad = next(i for i, (a, b) in enumerate(zip(rows[1:], want + [None] * len(rows))) if a != b)
        problems.append("csv: %d rows for %d letters; first difference at row %d: %s, expected %s"
                        % (len(rows) - 1, len(want), bad + 1, short(rows[1 + bad] if bad + 1 < len(rows) else None),
                           short(want[bad] if bad < len(want) else None)))

    try:
        frame = pandas.read_csv(io.StringIO(tsv), sep="\t", dtype=str, keep_default_na=False)
    except Exception as error:  # the parser's errors have no common class across versions
        problems.append("pandas: %s" % error)
        return problems, tsv
    if list(frame.columns) != KEYS:
        problems.append("pandas: columns %r" % list(frame.columns))
    else:
        got = frame.values.tolist()
        if got != want:
            bad = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
            problems.append("pandas: %d rows for %d letters; first difference at row %d: %s, expected %s"
                            % (len(got), len(want), bad + 1, short(got[bad] if bad < len(got) else None),
                               short(want[bad] if bad < len(want) else None)))
    return problems, tsv


def main():
    velmor, corpus = sys.argv[1], sys.argv[2]
    if not os.path.isdir(corpus):
        print("no corpus at %s: skipped" % corpus)
        return 77
    try:
        import pandas
    except ImportError:
        print("pandas is missing (apt-get install python3-pandas)", file=sys.stderr)
        return 1
    files = sorted(f for f in os.listdir(corpus) if f.endswith(".pdf"))
    if not files:
        print("no PDF in %s: skipped" % corpus)
        return 77
    failed = 0
    quoted = 0
    for name in files:
        path = os.path.join(corpus, name)
        problems, tsv = check_file(velmor, path, pandas)
        for problem in problems:
            print("%s: %s" % (name, problem))
        failed += 1 if problems else 0
        quoted += tsv.count('\t""""\t')
    print("%d files, %d failed; %d letters '\"' read back from their quoted fields" % (len(files), failed, quoted))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
