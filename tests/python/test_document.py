"""Documents, pages, letters, text and fonts on PDFs written by the test."""

import math

import numpy as np
import pytest

import velmor
from pdf_fixtures import HELVETICA, TIMES_FI, text_page, write_pdf
from tool_output import LETTER_KEYS, run, tool_fonts, tool_letters, tool_pages_text


@pytest.fixture(scope="module")
def two_pages(tmp_path_factory):
    """Page 1 upright with two lines (the second with the fi ligature), page 2
    a landscape box turned by 90 degrees, its text drawn upright on the
    displayed page (the library keeps horizontal text only)."""
    first = (text_page([b"Hello, world!"], size=24)
             + text_page([b"\x80ne ship"], font=b"F2", top=680))
    second = text_page([b"Turned page"], size=12, x=300, top=100, turn=(0, 1, -1, 0))
    return str(write_pdf(tmp_path_factory.mktemp("docs") / "two.pdf",
                         [(first, (0, 0, 612, 792), 0), (second, (0, 0, 842, 595), 90)],
                         fonts=(HELVETICA, TIMES_FI)))


def test_pages_count_number_and_size(two_pages):
    with velmor.open(two_pages) as doc:
        assert len(doc) == len(doc.pages) == 2
        first, second = doc.pages
        assert (first.index, first.number, second.index, second.number) == (0, 1, 1, 2)
        assert (first.width, first.height, first.rotation) == (612, 792, 0)
        # As displayed: the turn swaps the sides of the box.
        assert (second.width, second.height, second.rotation) == (595, 842, 90)
        for page in (first, second):
            assert math.isclose(page.width_px, page.width * 300 / 72)
            assert math.isclose(page.height_px, page.height * 300 / 72)
        assert doc.pages[-1] == doc.page(1) == second
        assert doc.pages[0:2] == [first, second]
        assert [p.number for p in doc.pages] == [1, 2]


def test_letters_and_text(two_pages):
    with velmor.open(two_pages) as doc:
        page = doc.page(0)
        letters = page.letters()
        assert "".join(letter["text"] for letter in letters) == "Hello,world!fineship"
        assert page.text() == "Hello, world!\nfine ship\n\f"
        f, i = letters[12], letters[13]
        # The split ligature: its Unicode value on the first piece, each piece its own letter.
        assert (f["text"], f["unicode"], f["ligature"]) == ("f", 0xFB01, True)
        assert (i["text"], i["unicode"], i["ligature"]) == ("i", 0, False)
        hello = letters[0]
        names = ("font_name", "pdf_font_name", "size")
        assert [hello[key] for key in names] == ["Liberation Sans", "Helvetica", 24]
        assert [f[key] for key in names] == ["Liberation Serif", "Times-Roman", 12]
        assert hello["x0"] < hello["x1"] and hello["top"] < hello["baseline"] <= hello["bottom"]
        # 72 points from the left edge, the baseline 72 points below the top (792 - 720).
        assert abs(hello["x0_pt"] - 72) < 2 and abs(hello["baseline_pt"] - 72) < 1
        for letter in letters:
            for key in ("x0", "x1", "top", "bottom", "baseline"):
                assert math.isclose(letter[key + "_pt"], letter[key] * 72 / 300)
        assert [letter["line_end"] for letter in letters].count(True) == 2
        assert letters[5]["space_after"] or letters[6]["spaces_before"]
        assert doc.page(1).text() == "Turned page\n\f"


def test_letters_are_the_tools(tool, two_pages):
    status, out, err = run(tool, "letters", two_pages, "--format", "json")
    assert status == 0, err
    expected = tool_letters(out)
    status, text, err = run(tool, "text", two_pages)
    assert status == 0, err
    with velmor.open(two_pages) as doc:
        for page in doc.pages:
            ours = [{key: letter[key] for key in LETTER_KEYS} for letter in page.letters()]
            assert ours == expected[page.number]
        assert [page.text() for page in doc.pages] == tool_pages_text(text)


def test_fonts_and_matched_files(tool, two_pages):
    with velmor.open(two_pages) as doc:
        fonts = doc.fonts()
        assert sorted((f["pdf_name"], f["name"], f["kind"], f["serif"]) for f in fonts) == [
            ("Helvetica", "Liberation Sans", "Type1", False),
            ("Times-Roman", "Liberation Serif", "Type1", True),
        ]
        assert [f["index"] for f in fonts] == [0, 1]
        assert doc.undecodable is False
        matched = doc.matched_font_file("Helvetica")
        assert matched.path.endswith("LiberationSans-Regular.ttf")
        assert (matched.scale_x, matched.scale_y) == (1.0, 1.0)
        assert doc.matched_font_file("No-Such-Font") is None
    status, out, err = run(tool, "fonts", two_pages, "--format", "json")
    assert status == 0, err
    rows, undecodable = tool_fonts(out)
    assert [{key: f[key] for key in rows[0]} for f in fonts] == rows
    assert undecodable is False


def test_fonts_reads_every_page_first(two_pages):
    # The library numbers the fonts in the order the pages meet them.
    with velmor.open(two_pages) as doc:
        in_order = [f["pdf_name"] for f in doc.fonts()]
    with velmor.open(two_pages) as doc:
        turned = doc.page(1).letters()
        fonts = doc.fonts()
        assert [f["pdf_name"] for f in fonts] == ["Helvetica", "Times-Roman"] != in_order
        assert {(t["font"], t["pdf_font_name"]) for t in turned} == {(0, "Helvetica")}
        upright = doc.page(0).letters()
        assert {letter["pdf_font_name"] for letter in upright} == {"Helvetica", "Times-Roman"}
        for letter in upright:
            assert fonts[letter["font"]]["pdf_name"] == letter["pdf_font_name"]


def test_pages_read_again_give_the_same(two_pages):
    with velmor.open(two_pages) as doc:
        first = doc.page(0).letters_array()
        doc.page(1).letters()
        # Page 1's records were copied before page 2 replaced the library's array.
        again = doc.page(0).letters_array()
        assert first.tobytes() == again.tobytes()
        assert doc.page(0).letters() == doc.page(0).letters()
        first["wLeft"] = 0  # a copy: the document keeps its own
        assert doc.page(0).letters_array().tobytes() == again.tobytes()
    with velmor.open(two_pages) as fresh:
        assert fresh.page(0).letters_array().tobytes() == again.tobytes()


def test_empty_page(tmp_path):
    path = write_pdf(tmp_path / "empty.pdf", [(b"", (0, 0, 200, 100), 0)])
    with velmor.open(path) as doc:
        page = doc.page(0)
        assert page.letters() == []
        assert page.letters_array().shape == (0,)
        assert page.letters_array().dtype == velmor.LETTER_DTYPE
        assert page.text() == "\f"
        assert doc.fonts() == []


def test_open_accepts_path_objects_and_bytes(two_pages):
    import pathlib
    for path in (pathlib.Path(two_pages), two_pages.encode()):
        with velmor.open(path) as doc:
            assert doc.path == two_pages and len(doc) == 2


def test_installed_fonts_and_fonts_dir_in_use(two_pages):
    with velmor.open(two_pages):
        pass
    rows = velmor.installed_fonts()
    assert any(r["family"] == "Liberation Sans" and r["usable"] for r in rows)
    assert [r["index"] for r in rows] == list(range(len(rows)))


def test_letters_array_fields_are_the_letters(two_pages, corpus_page):
    for path, index in [(two_pages, 0), (two_pages, 1)] + corpus_page:
        with velmor.open(path) as doc:
            page = doc.page(index)
            array = page.letters_array()
            letters = page.letters()
            assert array.dtype.itemsize == 36 and len(array) == len(letters)
            columns = {
                "x0": array["wLeft"],
                "x1": array["wLeft"].astype(int) + array["wWidth"],
                "top": array["wTop"],
                "bottom": array["wTop"].astype(int) + array["wHeight"],
                "baseline": array["wTop"].astype(int) + array["nBaseline"],
                "spaces_before": array["bSpacesBefore"],
                "code": array["wCode"],
                "unicode": array["wUnicode"],
                "font": array["dwFontIndex"],
                "ligature": array["bLigature"] != 0,
                "slanted": (array["bStyle"] & velmor.SLANTED) != 0,
                "size": array["bFontSize"],
                "line_end": (array["bFlags"] & velmor.LINE_END) != 0,
                "space_after": (array["bFlags"] & velmor.SPACE_AFTER) != 0,
            }
            for key, column in columns.items():
                assert column.tolist() == [letter[key] for letter in letters], key
            for reserved in ("bReserved11", "wReserved14", "wReserved18", "wReserved20",
                             "bReserved26", "bReserved28", "dwReserved32"):
                assert not np.any(array[reserved]), reserved


@pytest.fixture(scope="module")
def corpus_page():
    """A corpus page with many letters of several fonts, when the corpus is there."""
    from conftest import CORPUS
    path = CORPUS / "pdfjs-TAMReview.pdf" if CORPUS else None
    return [(str(path), 0)] if path and path.is_file() else []
