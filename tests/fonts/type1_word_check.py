#!/usr/bin/env python3
"""Word check of the corpus files whose fonts are Type 1, Type 1C or simple
TrueType fonts (classic cross-reference table), through the letters issue's
corpus_word_check.py with its file selection widened to those kinds.

usage: type1_word_check.py VELMOR CORPUS_DIR [corpus_word_check.py options]
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import corpus_word_check  # noqa: E402

SIMPLE_KINDS = ("TrueType[", "Type 1[", "Type 1C[", "Type 1C (OT)[")


def qualifies(row):
    if row["xref"] != "table":
        return False
    kinds = [k.strip() for k in row["font_kinds"].split(",") if k.strip()]
    return bool(kinds) and all(k.startswith(SIMPLE_KINDS) for k in kinds)


# The host splits the ligature characters into their letters, so a word of
# the oracle with a ligature counts as the same word spelled out.
LIGATURES = {"\ufb00": "ff", "\ufb01": "fi", "\ufb02": "fl", "\ufb03": "ffi", "\ufb04": "ffl"}
_words = corpus_word_check.words


def words(text):
    for lig, letters in LIGATURES.items():
        text = text.replace(lig, letters)
    return _words(text)


corpus_word_check.qualifies = qualifies
corpus_word_check.words = words

if __name__ == "__main__":
    sys.exit(corpus_word_check.main())
