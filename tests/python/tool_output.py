"""The velmor tool's output read into the package's terms.

tool_letters() is the one place that knows the layout of
`velmor letters FILE --format json`: a change of that layout changes it
alone. It accepts a flat list of letters that each carry their page, and an
object {"pages": [{"page": N, "letters": [...]}, ...]}.
"""

import json
import re
import subprocess

# The keys of the package's letter dicts that the tool's columns give.
LETTER_KEYS = ("text", "unicode", "code", "x0", "x1", "top", "bottom", "baseline", "size", "font",
               "slanted", "ligature", "space_after", "line_end", "spaces_before")


def run(tool, *args):
    """(exit status, stdout bytes, stderr text) of one run of the tool."""
    proc = subprocess.run([tool, *args], capture_output=True)
    return proc.returncode, proc.stdout, proc.stderr.decode("utf-8", "replace")


def error_status(stderr):
    """The status of the tool's error message ("... (status N)"), or None."""
    match = re.search(r"\(status (\d+)\)", stderr)
    return int(match.group(1)) if match else None


def _json(output):
    # Font names are bytes of the PDF, not always UTF-8: kept as the
    # package keeps them.
    return json.loads(output.decode("utf-8", "surrogateescape"))


def _letter(row):
    left, top = row["left"], row["top"]
    return {
        "text": row["char"],
        "unicode": int(row["unicode"], 16),
        "code": int(row["code"], 16),
        "x0": left,
        "x1": left + row["width"],
        "top": top,
        "bottom": top + row["height"],
        "baseline": top + row["baseline"],
        "size": row["size"],
        "font": row["font"],
        "slanted": bool(row["slanted"]),
        "ligature": bool(row["ligature"]),
        "space_after": bool(row["space_after"]),
        "line_end": bool(row["line_end"]),
        "spaces_before": row["spaces"],
    }


def tool_letters(json_bytes):
    """{page number (from 1): [letter dict with LETTER_KEYS, ...]} of the
    tool's JSON; pages without letters may be missing."""
    data = _json(json_bytes)
    pages = {}
    if isinstance(data, dict):
        for page in data["pages"]:
            pages[page["page"]] = [_letter(row) for row in page["letters"]]
    else:
        for row in data:
            pages.setdefault(row["page"], []).append(_letter(row))
    return pages


def tool_fonts(json_bytes):
    """(font rows, undecodable) of `velmor fonts FILE --format json`, the
    rows with the keys of Document.fonts() that the tool gives."""
    data = _json(json_bytes)
    rows = []
    for row in data["fonts"]:
        font = {key: row[key] for key in ("index", "name", "scale_x", "scale_y")}
        font.update({key: bool(row[key]) for key in ("bold", "italic", "serif")})
        for key in ("pdf_name", "kind"):
            if key in row:
                font[key] = row[key]
        rows.append(font)
    return rows, data["undecodable"]


def tool_pages_text(text_bytes):
    """The text of each page of `velmor text FILE`, with its form feed."""
    pages = text_bytes.decode("utf-8").split("\f")
    assert pages[-1] == "", "the output ends with a form feed"
    return [page + "\f" for page in pages[:-1]]
