"""The package against the velmor tool on every corpus file, letter for letter."""

import math

import pytest

import velmor
from conftest import CORPUS_FILES
from tool_output import (LETTER_KEYS, error_status, run, tool_fonts, tool_letters,
                         tool_pages_text)


def first_difference(ours, theirs):
    for i, (a, b) in enumerate(zip(ours, theirs)):
        if a != b:
            return "letter %d: package %r, tool %r" % (i, a, b)
    return "%d letters in the package, %d in the tool" % (len(ours), len(theirs))


@pytest.mark.parametrize("path", CORPUS_FILES, ids=[p.name for p in CORPUS_FILES])
def test_corpus_file_matches_tool(tool, path):
    status, text_out, text_err = run(tool, "text", str(path))
    if status != 0:
        # The package fails where the tool does, with the same status.
        with pytest.raises(velmor.Error) as failure:
            velmor.open(path).close()
        assert failure.value.status == error_status(text_err), text_err
        return
    status, letters_out, err = run(tool, "letters", str(path), "--format", "json")
    assert status == 0, err
    status, fonts_out, err = run(tool, "fonts", str(path), "--format", "json")
    assert status == 0, err
    tool_text = tool_pages_text(text_out)
    tool_pages = tool_letters(letters_out)

    with velmor.open(path) as doc:
        assert len(doc) == len(tool_text)
        font_names = set()
        for page in doc.pages:
            letters = page.letters()
            ours = [{key: letter[key] for key in LETTER_KEYS} for letter in letters]
            theirs = tool_pages.get(page.number, [])
            assert ours == theirs, "page %d: %s" % (page.number, first_difference(ours, theirs))
            assert page.text() == tool_text[page.index], "page %d" % page.number
            font_names.update((letter["font"], letter["font_name"], letter["pdf_font_name"])
                              for letter in letters)
            if page.index == 0:
                check_points(letters)
        fonts = doc.fonts()
        # A letter's names are those of its font's row.
        assert font_names <= {(f["index"], f["name"], f["pdf_name"]) for f in fonts}
        expected_fonts, expected_undecodable = tool_fonts(fonts_out)
        assert [comparable_font(font, expected) for font, expected in zip(fonts, expected_fonts)] \
            == expected_fonts
        assert len(fonts) == len(expected_fonts)
        assert doc.undecodable == expected_undecodable


def comparable_font(font, expected):
    """The package's row in the tool's terms (its %.6g scales)."""
    row = {key: font[key] for key in expected}
    for key in ("scale_x", "scale_y"):
        row[key] = float("%.6g" % font[key])
    return row


def check_points(letters):
    for letter in letters:
        for key in ("x0", "x1", "top", "bottom", "baseline"):
            assert math.isclose(letter[key + "_pt"], letter[key] * 72 / 300, abs_tol=1e-9)


def test_text_of_one_page_is_that_page_of_the_whole_text(tool, corpus):
    path = corpus / "pdfjs-TAMReview.pdf"
    if not path.is_file():
        pytest.skip("no %s" % path.name)
    status, whole, _ = run(tool, "text", str(path))
    assert status == 0
    pages = tool_pages_text(whole)
    with velmor.open(path) as doc:
        for number in (1, len(doc) // 2 + 1, len(doc)):
            status, one, _ = run(tool, "text", str(path), "--pages", str(number))
            assert status == 0
            assert one.decode("utf-8") == pages[number - 1] == doc.page(number - 1).text()
