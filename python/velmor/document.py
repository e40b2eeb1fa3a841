"""Documents and pages."""

import collections
import collections.abc
import ctypes
import operator
import os

from . import _library, errors, letters as _letters
from ._library import STATUS_OK

_KIND_NAMES = {
    1: "Type0",
    2: "Type1",
    3: "MMType1",
    4: "Type3",
    5: "TrueType",
    6: "CIDFontType0",
    7: "CIDFontType2",
}
_PDF_FONT_MATCHABLE = 1

MatchedFontFile = collections.namedtuple("MatchedFontFile", "path scale_x scale_y program")
MatchedFontFile.__doc__ = """The installed font file matched to a font: its path,
the width and height scales, and the program state the library reports."""


def open(path, *, fonts_dir=None):
    """Opens a PDF file: a Document (a context manager).

    fonts_dir: the folder of installed TrueType fonts. The library reads its
    fonts once per process, at the first open; fonts_dir therefore must be
    given at (or before) the first open, and a different folder later raises
    FontsDirError. Without it $VELMOR_FONTS_DIR, else /usr/share/fonts/truetype.
    """
    return Document(path, fonts_dir=fonts_dir)


class Document:
    """An open PDF document.

    len(doc) is its page count, doc.pages its pages, doc.page(i) page i (from
    0). Close it with close() or a with block; closing twice is harmless, any
    other use after close raises ClosedError. A document dropped without
    close() is closed when it is collected (at the next call of the library).

    The library is used from one thread at a time: every call holds one
    process-wide lock, so documents and pages may be used from any thread.
    Each page's letters are read once and kept until close().
    """

    def __init__(self, path, *, fonts_dir=None):
        self._handle = 0
        self.path = os.fspath(path)
        if isinstance(self.path, bytes):
            self.path = os.fsdecode(self.path)
        encoded = os.fsencode(self.path)
        if b"\0" in encoded:
            raise ValueError("a path holds no NUL byte")
        _library.ensure_initialized(fonts_dir)
        count = ctypes.c_uint32()
        handle = ctypes.c_uint32()
        with _library.LOCK:
            status, reason, text = _library.call("PdGetPageCount", encoded, ctypes.byref(count))
            if status != STATUS_OK:
                raise errors.error_for(self.path, status, reason, text)
            status, reason, text = _library.call("PdOpen", encoded, ctypes.byref(handle))
            if status != STATUS_OK:
                raise errors.error_for(self.path, status, reason, text)
            self._handle = handle.value
            _library.register_handle(self._handle)
        self._page_count = count.value
        self._records = {}      # page index -> the bytes of its PD_LETTER records
        self._boxes = {}        # page index -> PageBox
        self._fonts = []        # rows of fonts(), for the pages read so far
        self._font_names = []   # (name, pdf_name) per font index
        self._undecodable = False

    # ---- life ----

    def close(self):
        """Closes the document (again: nothing happens)."""
        handle, self._handle = self._handle, 0
        if handle:
            _library.close_handle(handle)
            self._records = {}
            self._boxes = {}

    @property
    def closed(self):
        return not self._handle

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        handle = getattr(self, "_handle", 0)
        if handle:
            self._handle = 0
            _library.release_handle(handle)

    def __repr__(self):
        state = "closed" if self.closed else "%d pages" % self._page_count
        return "<velmor.Document %r, %s>" % (self.path, state)

    def _check_open(self):
        if not self._handle:
            raise errors.ClosedError("%s: the document is closed (status 518)" % self.path,
                                     status=_library.STATUS_BAD_HANDLE,
                                     reason=errors.REASON_BAD_HANDLE,
                                     text="the document is closed", path=self.path)

    def _fail(self, status, reason, text, what=None):
        return errors.error_for(self.path, status, reason, text, what)

    # ---- pages ----

    def __len__(self):
        self._check_open()
        return self._page_count

    @property
    def pages(self):
        """The pages, a sequence of Page."""
        self._check_open()
        return _Pages(self)

    def page(self, index):
        """Page index (from 0); PageOutOfRangeError (an IndexError) when there is none."""
        self._check_open()
        index = operator.index(index)
        if not 0 <= index < self._page_count:
            raise errors.PageOutOfRangeError(
                "%s: page index %r: page out of range (the document has %d pages)"
                % (self.path, index, self._page_count),
                reason=errors.REASON_PAGE_OUT_OF_RANGE, text="page out of range", path=self.path)
        return Page(self, index)

    def _page_records(self, index):
        """The bytes of page index's letter records, read once."""
        with _library.LOCK:
            self._check_open()
            records = self._records.get(index)
            if records is not None:
                return records
            pointer = ctypes.c_void_p()
            count = ctypes.c_uint32()
            status, reason, text = _library.call("PdGetLetters", self._handle, index,
                                                 ctypes.byref(pointer), ctypes.byref(count))
            if status != STATUS_OK or reason != errors.REASON_NONE:
                raise self._fail(status, reason, text, "page %d" % (index + 1))
            # The array is the document's until the next PdGetLetters: copied now.
            records = _letters.copy_records(pointer.value, count.value)
            self._records[index] = records
            if _letters.highest_font_index(records) >= len(self._font_names):
                self._read_fonts()
            return records

    def _page_box(self, index):
        with _library.LOCK:
            self._check_open()
            box = self._boxes.get(index)
            if box is None:
                box = _library.PageBox()
                status, reason, text = _library.call("PdGetPageBox", self._handle, index,
                                                     ctypes.byref(box))
                if status != STATUS_OK:
                    raise self._fail(status, reason, text, "page %d" % (index + 1))
                self._boxes[index] = box
            return box

    # ---- fonts ----

    def _read_fonts(self):
        """The font rows of the pages read so far (under the lock)."""
        fonts = ctypes.POINTER(_library.FontInfo)()
        count = ctypes.c_uint32()
        undecodable = ctypes.c_uint8()
        status, reason, text = _library.call("PdGetFonts", self._handle, ctypes.byref(fonts),
                                             ctypes.byref(count), ctypes.byref(undecodable))
        try:
            if status != STATUS_OK or reason != errors.REASON_NONE:
                raise self._fail(status, reason, text, "the fonts")
            rows = []
            pdf = _library.PdfFont()
            for i in range(count.value):
                info = fonts[i]
                status, reason, text = _library.call("PdGetPdfFont", self._handle, i,
                                                     ctypes.byref(pdf))
                if status != STATUS_OK:
                    raise self._fail(status, reason, text, "font %d" % i)
                rows.append({
                    "index": i,
                    "name": _library.decode_name(info.szName),
                    "pdf_name": _library.decode_name(pdf.szBaseFont),
                    "match_name": _library.decode_name(pdf.szMatchName),
                    "kind": _KIND_NAMES.get(pdf.dwKind, "other"),
                    "scale_x": info.dScaleX,
                    "scale_y": info.dScaleY,
                    "bold": bool(info.dwStyle & _library.FONT_BOLD),
                    "italic": bool(info.dwStyle & _library.FONT_ITALIC),
                    "serif": bool(info.dwStyle & _library.FONT_SERIF),
                    "matchable": bool(pdf.dwFlags & _PDF_FONT_MATCHABLE),
                })
        finally:
            if fonts:
                _library.library().KlvFree(fonts)
        self._fonts = rows
        self._font_names = [(row["name"], row["pdf_name"]) for row in rows]
        self._undecodable = bool(undecodable.value)

    def _read_every_page(self):
        with _library.LOCK:
            self._check_open()
            for index in range(self._page_count):
                self._page_records(index)
            self._read_fonts()

    def fonts(self):
        """The fonts of the document, as `velmor fonts FILE` lists them: one
        dict per font with index, name (the matched installed family), pdf_name
        (the BaseFont), match_name (the name matched_font_file() knows it by),
        kind (Type0, Type1, MMType1, Type3, TrueType, CIDFontType0,
        CIDFontType2 or other), scale_x, scale_y, bold, italic, serif and
        matchable. The pages not read yet are read first, in order: the
        library lists the fonts of the pages it has processed, in the order
        it met them."""
        self._read_every_page()
        return [dict(row) for row in self._fonts]

    @property
    def undecodable(self):
        """True when a font of the document gives no Unicode value for most
        of its glyphs (every page is read first, as for fonts())."""
        self._read_every_page()
        return self._undecodable

    def matched_font_file(self, name):
        """The installed font file matched to the font named name (a PDF
        font name, e.g. a pdf_name of fonts()): a MatchedFontFile(path,
        scale_x, scale_y, program), or None when no font of the document
        declares that name or nothing was matched to it."""
        self._check_open()
        path = ctypes.create_string_buffer(_library.MATCHED_PATH_SIZE)
        scale_x = ctypes.c_double()
        scale_y = ctypes.c_double()
        program = ctypes.c_uint32()
        with _library.LOCK:
            self._check_open()
            status, reason, text = _library.call(
                "PdGetMatchedFontFile", self._handle, _library.encode_name(name), path,
                ctypes.byref(scale_x), ctypes.byref(scale_y), ctypes.byref(program))
        if status != STATUS_OK:
            raise self._fail(status, reason, text, "font %s" % name)
        if not path.value:
            return None
        return MatchedFontFile(os.fsdecode(path.value), scale_x.value, scale_y.value,
                               program.value)


class _Pages(collections.abc.Sequence):
    """The pages of a document."""

    def __init__(self, document):
        self._document = document

    def __len__(self):
        return len(self._document)

    def __getitem__(self, index):
        if isinstance(index, slice):
            return [self._document.page(i) for i in range(*index.indices(len(self)))]
        count = len(self)
        if isinstance(index, int) and index < 0:
            index += count
        return self._document.page(index)

    def __repr__(self):
        return "<velmor pages of %r>" % self._document.path


class Page:
    """A page of a document: number (from 1), index (from 0), its size and
    rotation, letters(), letters_array() and text()."""

    def __init__(self, document, index):
        self.document = document
        self.index = index
        self.number = index + 1

    def __repr__(self):
        return "<velmor.Page %d of %r>" % (self.number, self.document.path)

    def __eq__(self, other):
        return (isinstance(other, Page) and other.document is self.document
                and other.index == self.index)

    def __hash__(self):
        return hash((id(self.document), self.index))

    # ---- size ----

    @property
    def width(self):
        """Width of the page as displayed (after the rotation), in points."""
        return self.document._page_box(self.index).dWidth

    @property
    def height(self):
        """Height of the page as displayed, in points."""
        return self.document._page_box(self.index).dHeight

    @property
    def width_px(self):
        """The width at 300 pixels per inch, as the letters are placed."""
        return self.document._page_box(self.index).dPixelWidth

    @property
    def height_px(self):
        return self.document._page_box(self.index).dPixelHeight

    @property
    def rotation(self):
        """The clockwise turn of the display: 0, 90, 180 or 270."""
        return self.document._page_box(self.index).dwRotation

    # ---- letters ----

    def letters(self):
        """One dict per letter, in the library's order.

        text: the letter's character (the pieces of a split ligature give
        their own); unicode, code: the Unicode value and the host code (ints);
        x0, x1, top, bottom, baseline: the glyph box and the baseline in
        300-dpi pixels, and x0_pt ... baseline_pt the same in points, origin
        top-left of the displayed page; size: the font size, rounded; font:
        the index into fonts(), font_name and pdf_font_name its names;
        slanted, ligature (first letter of a split ligature), space_after,
        line_end: bools; spaces_before: the space characters shown since the
        previous letter.
        """
        records = self.document._page_records(self.index)
        return _letters.letter_dicts(records, self.document._font_names)

    def letters_array(self):
        """The letters as a numpy structured array of LETTER_DTYPE, the
        PD_LETTER records field for field (nBaseline counts from wTop)."""
        return _letters.records_array(self.document._page_records(self.index))

    def text(self):
        """The page as `velmor text --pages N` prints it: spaces, line feeds,
        and a form feed at the end."""
        return _letters.page_text(self.document._page_records(self.index))
