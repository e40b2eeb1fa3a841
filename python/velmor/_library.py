"""Loading libvelmor_ext.so and calling it from one thread at a time.

The library may be used from one thread at a time, and the reason of a
failure belongs to the thread that made the call. Every call therefore goes
through call() (or runs inside ``with LOCK:``), which holds one process-wide
lock around the call and the reason read that follows it.
"""

import atexit
import ctypes
import os
import threading
from pathlib import Path

from . import errors

LIBRARY_NAME = "libvelmor_ext.so"
SONAME = "libvelmor_ext.so.1"

STATUS_OK = 0
STATUS_NO_FONTS = 514
STATUS_BAD_HANDLE = 518
STATUS_FAILED = 524

REASON_NONE = 0
REASON_NO_MEMORY = 49

FONT_BOLD = 1
FONT_ITALIC = 2
FONT_SERIF = 4

MATCHED_PATH_SIZE = 520
FONTS_FOLDER_SIZE = 291

LOCK = threading.RLock()

_u32 = ctypes.c_uint32
_p_u32 = ctypes.POINTER(ctypes.c_uint32)
_p_double = ctypes.POINTER(ctypes.c_double)


class FontInfo(ctypes.Structure):
    """PD_FONT_INFO (88 bytes)."""

    _fields_ = [
        ("szName", ctypes.c_char * 64),
        ("dScaleX", ctypes.c_double),
        ("dScaleY", ctypes.c_double),
        ("dwStyle", ctypes.c_uint32),
        ("dwReserved", ctypes.c_uint32),
    ]


class PageBox(ctypes.Structure):
    """PD_PAGE_BOX (144 bytes)."""

    _fields_ = [
        ("adMediaBox", ctypes.c_double * 4),
        ("adCropBox", ctypes.c_double * 4),
        ("adShownBox", ctypes.c_double * 4),
        ("dWidth", ctypes.c_double),
        ("dHeight", ctypes.c_double),
        ("dPixelWidth", ctypes.c_double),
        ("dPixelHeight", ctypes.c_double),
        ("nRotate", ctypes.c_int32),
        ("dwRotation", ctypes.c_uint32),
        ("dwFlags", ctypes.c_uint32),
        ("dwReserved", ctypes.c_uint32),
    ]


class PdfFont(ctypes.Structure):
    """PD_PDF_FONT (264 bytes)."""

    _fields_ = [
        ("szBaseFont", ctypes.c_char * 128),
        ("szMatchName", ctypes.c_char * 128),
        ("dwKind", ctypes.c_uint32),
        ("dwFlags", ctypes.c_uint32),
    ]


class InstalledFont(ctypes.Structure):
    """PD_INSTALLED_FONT (264 bytes)."""

    _fields_ = [
        ("szFamily", ctypes.c_char * 64),
        ("szPostScriptName", ctypes.c_char * 128),
        ("szFile", ctypes.c_char * 64),
        ("dwStyle", ctypes.c_uint32),
        ("bUsable", ctypes.c_uint32),
    ]


for _record, _size in ((FontInfo, 88), (PageBox, 144), (PdfFont, 264), (InstalledFont, 264)):
    assert ctypes.sizeof(_record) == _size, _record.__name__

# name: (result type, argument types). KlvFree and MskUnicodeToHostCode come
# from the host libraries that libvelmor_ext.so itself loads.
_PROTOTYPES = {
    "PdInit": (_u32, []),
    "PdQuit": (_u32, []),
    "PdGetPageCount": (_u32, [ctypes.c_char_p, _p_u32]),
    "PdOpen": (_u32, [ctypes.c_char_p, _p_u32]),
    "PdClose": (_u32, [_u32]),
    "PdGetLetters": (_u32, [_u32, _u32, ctypes.POINTER(ctypes.c_void_p), _p_u32]),
    "PdGetFonts": (_u32, [_u32, ctypes.POINTER(ctypes.POINTER(FontInfo)), _p_u32,
                          ctypes.POINTER(ctypes.c_uint8)]),
    "PdGetMatchedFontFile": (_u32, [_u32, ctypes.c_char_p, ctypes.c_char_p, _p_double, _p_double,
                                    _p_u32]),
    "PdGetLastReason": (_u32, []),
    "PdGetLastReasonText": (ctypes.c_char_p, []),
    "PdGetExtVersion": (_u32, []),
    "PdGetPageBox": (_u32, [_u32, _u32, ctypes.POINTER(PageBox)]),
    "PdGetPdfFont": (_u32, [_u32, _u32, ctypes.POINTER(PdfFont)]),
    "PdGetInstalledFontCount": (_u32, [_p_u32]),
    "PdGetInstalledFont": (_u32, [_u32, ctypes.POINTER(InstalledFont)]),
    "PdGetFontsFolder": (_u32, [ctypes.c_char_p, _u32]),
    "KlvFree": (None, [ctypes.c_void_p]),
    "MskUnicodeToHostCode": (_u32, [ctypes.c_uint16, ctypes.POINTER(ctypes.c_uint16)]),
}

_lib = None
_lib_path = None
_initialized = False
# Handles open in the library, and those whose Document was collected
# without close(): __del__ only queues them, and the next call closes them,
# so that a collection between a call and its reason read cannot change it.
_open_handles = set()
_pending_close = []


def _checkout_library():
    """The build tree's library when this package runs from python/ of a checkout."""
    package = Path(__file__).resolve().parent
    checkout = package.parent.parent
    if not (package.parent / "pyproject.toml").is_file():
        return None
    candidate = checkout / "build" / "src" / LIBRARY_NAME
    return str(candidate) if candidate.is_file() else None


def find_library():
    """The path (or soname) of the library to load: $VELMOR_LIBRARY, else
    $VELMOR_BUILD_DIR/src, else the build tree of this checkout, else the
    installed soname through the normal loader."""
    explicit = os.environ.get("VELMOR_LIBRARY")
    if explicit:
        if not os.path.isfile(explicit):
            raise errors.LibraryNotFoundError("VELMOR_LIBRARY names no file: %s" % explicit)
        return os.path.abspath(explicit)
    build_dir = os.environ.get("VELMOR_BUILD_DIR")
    if build_dir:
        candidate = os.path.join(build_dir, "src", LIBRARY_NAME)
        if not os.path.isfile(candidate):
            raise errors.LibraryNotFoundError("VELMOR_BUILD_DIR holds no src/%s: %s"
                                              % (LIBRARY_NAME, build_dir))
        return os.path.abspath(candidate)
    return _checkout_library() or SONAME


def library():
    """The loaded library (loaded at the first use)."""
    global _lib, _lib_path
    if _lib is not None:
        return _lib
    with LOCK:
        if _lib is None:
            path = find_library()
            try:
                lib = ctypes.CDLL(path)
            except OSError as exc:
                raise errors.LibraryNotFoundError("cannot load %s: %s" % (path, exc)) from None
            for name, (restype, argtypes) in _PROTOTYPES.items():
                function = getattr(lib, name)
                function.restype = restype
                function.argtypes = argtypes
            _lib_path = path
            _lib = lib
    return _lib


def library_path():
    """The path or soname the library was loaded from (loading it when needed)."""
    library()
    return _lib_path


def decode_name(raw):
    """A name of a PDF or of a font file: undecodable bytes survive as
    surrogates, so that a name given back finds the same font."""
    return raw.decode("utf-8", "surrogateescape")


def encode_name(name):
    return name if isinstance(name, bytes) else name.encode("utf-8", "surrogateescape")


def last_reason():
    """(reason, text) of this thread's last call; call it under LOCK, right after the call."""
    lib = _lib
    reason = lib.PdGetLastReason()
    if reason == REASON_NONE:
        return reason, ""
    text = lib.PdGetLastReasonText() or b""
    return reason, text.decode("utf-8", "replace")


def call(name, *args):
    """Calls a library function under the lock: (status, reason, reason text)."""
    lib = library()
    with LOCK:
        _close_pending()
        status = getattr(lib, name)(*args)
        reason, text = last_reason()
    return status, reason, text


def fonts_folder():
    """The fonts folder PdInit read ('' before the first PdInit)."""
    buffer = ctypes.create_string_buffer(FONTS_FOLDER_SIZE)
    call("PdGetFontsFolder", buffer, FONTS_FOLDER_SIZE)
    return os.fsdecode(buffer.value)


def ensure_initialized(fonts_dir=None):
    """PdInit once per process. fonts_dir becomes $VELMOR_FONTS_DIR first; once
    the library has read its fonts, another folder raises FontsDirError."""
    global _initialized
    with LOCK:
        if _initialized:
            if fonts_dir is not None:
                in_use = fonts_folder()
                if os.path.realpath(fonts_dir) != os.path.realpath(in_use):
                    raise errors.FontsDirError(
                        "the installed fonts were read from %s already; fonts_dir=%s must be "
                        "given before the first open of the process" % (in_use, fonts_dir),
                        path=fonts_dir)
            return
        if fonts_dir is not None:
            os.environ["VELMOR_FONTS_DIR"] = os.fspath(fonts_dir)
        status, reason, text = call("PdInit")
        if status != STATUS_OK:
            folder = os.environ.get("VELMOR_FONTS_DIR") or "/usr/share/fonts/truetype"
            raise errors.error_for(folder, status, reason,
                                   text or "no usable installed TrueType font")
        _initialized = True


def register_handle(handle):
    _open_handles.add(handle)


def close_handle(handle):
    """Closes an open handle now (under the lock)."""
    with LOCK:
        if handle in _open_handles:
            _open_handles.discard(handle)
            call("PdClose", handle)


def release_handle(handle):
    """Queues a handle for closing at the next call (safe from __del__)."""
    _pending_close.append(handle)


def _close_pending():
    while _pending_close:
        handle = _pending_close.pop()
        if handle in _open_handles:
            _open_handles.discard(handle)
            _lib.PdClose(handle)


def _quit():
    """At exit: the documents still open are closed, then PdQuit."""
    global _initialized
    if _lib is None:
        return
    with LOCK:
        _close_pending()
        for handle in list(_open_handles):
            _lib.PdClose(handle)
        _open_handles.clear()
        if _initialized:
            _lib.PdQuit()
            _initialized = False


def _reset_lock_in_child():
    # A fork while another thread held the lock would leave it held for ever
    # in the child, whose only thread is the one that forked.
    global LOCK
    LOCK = threading.RLock()


atexit.register(_quit)
os.register_at_fork(after_in_child=_reset_lock_in_child)
