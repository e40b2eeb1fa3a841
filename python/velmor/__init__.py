"""VELMOR for Python: the letters, text and fonts of PDF files.

    import velmor

    with velmor.open("file.pdf") as doc:
        for page in doc.pages:
            print(page.number, page.width, page.height, page.text())
            boxes = page.letters_array()   # numpy, one PD_LETTER record a row

The package loads libvelmor_ext.so through ctypes: $VELMOR_LIBRARY (a path)
when set, else $VELMOR_BUILD_DIR/src/libvelmor_ext.so, else the build tree of
the checkout this package runs from (build/src), else the installed
libvelmor_ext.so.1. The library reads the installed fonts once, at the first
open of the process.

Threads: the library is used from one thread at a time. The package holds
one process-wide lock around every call of the library (and the read of the
failure reason that follows it), so any thread may use any document; the
calls of several threads take turns.
"""

from ._library import library_path
from .document import Document, MatchedFontFile, Page, open
from .errors import (
    CannotOpenError,
    ClosedError,
    DamagedError,
    EncryptedError,
    Error,
    FontsDirError,
    IsAFolderError,
    LibraryNotFoundError,
    NoFontsError,
    NoSuchFileError,
    NotAFileError,
    NotPdfError,
    OutOfMemoryError,
    PageOutOfRangeError,
    PermissionDeniedError,
)
from .letters import LETTER_DTYPE, LINE_END, NO_CODE, SLANTED, SPACE_AFTER
from .fonts import installed_fonts

__version__ = "1.0.0"

__all__ = [
    "open", "Document", "Page", "MatchedFontFile", "installed_fonts", "library_path",
    "LETTER_DTYPE", "LINE_END", "SPACE_AFTER", "SLANTED", "NO_CODE",
    "Error", "LibraryNotFoundError", "FontsDirError", "NoFontsError", "NoSuchFileError",
    "NotAFileError", "IsAFolderError", "PermissionDeniedError", "CannotOpenError", "NotPdfError",
    "DamagedError", "EncryptedError", "PageOutOfRangeError", "ClosedError", "OutOfMemoryError",
]
