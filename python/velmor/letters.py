"""The PD_LETTER records of a page: their numpy layout, their characters, and
the dicts and text made of them."""

import ctypes
import struct

import numpy as np

from . import _library

# PD_LETTER (36 bytes, packed, in the byte order of the host), field for
# field and named as in velmor.h.
LETTER_DTYPE = np.dtype([
    ("wLeft", "u2"),
    ("wTop", "u2"),
    ("wWidth", "u2"),
    ("wHeight", "u2"),
    ("nBaseline", "i2"),
    ("bSpacesBefore", "u1"),
    ("bReserved11", "u1"),
    ("wCode", "u2"),
    ("wReserved14", "u2"),
    ("wUnicode", "u2"),
    ("wReserved18", "u2"),
    ("wReserved20", "u2"),
    ("dwFontIndex", "u4"),
    ("bReserved26", "u1"),
    ("bLigature", "u1"),
    ("bReserved28", "u1"),
    ("bStyle", "u1"),
    ("bFontSize", "u1"),
    ("bFlags", "u1"),
    ("dwReserved32", "u4"),
])
LETTER_SIZE = 36
assert LETTER_DTYPE.itemsize == LETTER_SIZE

SLANTED = 2       # bStyle
LINE_END = 1      # bFlags
SPACE_AFTER = 4   # bFlags
NO_CODE = 0x7F7F  # wCode of a letter without host code

POINTS_PER_PIXEL = 72 / 300

_RECORD = struct.Struct("=4HhBB5HI6BI")
# bSpacesBefore, wCode, wUnicode and bFlags alone.
_TEXT_FIELDS = struct.Struct("=10xBxH2xH13xB4x")
assert _RECORD.size == _TEXT_FIELDS.size == LETTER_SIZE


def copy_records(pointer, count):
    """The bytes of count records at pointer (one copy out of the library's array)."""
    return ctypes.string_at(pointer, count * LETTER_SIZE) if count else b""


def records_array(records):
    """A writable structured array of the records. bytearray() makes the one
    copy: numpy would copy a packed structured array field by field."""
    return np.frombuffer(bytearray(records), dtype=LETTER_DTYPE)


def highest_font_index(records):
    return int(np.frombuffer(records, dtype=LETTER_DTYPE)["dwFontIndex"].max()) if records else -1


# ---- the character of a letter, as the tool's char column gives it ----
#
# The character its host code names (so the pieces of a split ligature give
# their own letters), else its Unicode value: the letter's own Unicode value
# when that has its code, else the first ASCII character with the code, else
# the first of all characters; U+FFFD for values that cannot stand in text.

_char_cache = {}      # wCode << 16 | wUnicode -> text
_ascii_of_code = None  # host code -> the first ASCII character with it
_char_of_code = None   # host code -> the first character with it (0: none)


def _host_code(value):
    code = ctypes.c_uint16()
    if _library.library().MskUnicodeToHostCode(value, ctypes.byref(code)) != 0:
        return None
    return code.value


def _ascii_codes():
    global _ascii_of_code
    if _ascii_of_code is None:
        table = {}
        for value in range(0x20, 0x7F):
            code = _host_code(value)
            if code is not None:
                table.setdefault(code, value)
        _ascii_of_code = table
    return _ascii_of_code


def _all_codes():
    # A walk over every 16-bit value: built only when a letter needs it.
    global _char_of_code
    if _char_of_code is None:
        table = [0] * 65536
        for value in range(1, 65536):
            code = _host_code(value)
            if code and not table[code]:
                table[code] = value
        _char_of_code = table
    return _char_of_code


def _letter_char(code, unicode):
    if code == NO_CODE or code == 0:
        return unicode
    with _library.LOCK:
        if unicode and _host_code(unicode) == code:
            return unicode
        ascii_value = _ascii_codes().get(code)
        if ascii_value is not None:
            return ascii_value
        return _all_codes()[code] or unicode


def _displayable(value):
    if value < 0x20 or value == 0x7F or 0xD800 <= value <= 0xDFFF:
        return "\ufffd"
    return chr(value)


def letter_text(code, unicode):
    """The character of a letter with host code code and Unicode value unicode."""
    key = code << 16 | unicode
    text = _char_cache.get(key)
    if text is None:
        text = _char_cache[key] = _displayable(_letter_char(code, unicode))
    return text


# ---- dicts and text ----

def letter_dicts(records, font_names):
    """One dict per record. font_names[i]: (matched name, PDF name) of font i."""
    k = POINTS_PER_PIXEL
    cache = _char_cache
    font_count = len(font_names)
    letters = []
    append = letters.append
    for (left, top, width, height, baseline, spaces, _r11, code, _r14, unicode, _r18, _r20, font,
         _r26, ligature, _r28, style, size, flags, _r32) in _RECORD.iter_unpack(records):
        text = cache.get(code << 16 | unicode) or letter_text(code, unicode)
        name, pdf_name = font_names[font] if font < font_count else ("", "")
        right = left + width
        bottom = top + height
        baseline += top
        append({
            "text": text,
            "unicode": unicode,
            "code": code,
            "x0": left,
            "x1": right,
            "top": top,
            "bottom": bottom,
            "baseline": baseline,
            "x0_pt": left * k,
            "x1_pt": right * k,
            "top_pt": top * k,
            "bottom_pt": bottom * k,
            "baseline_pt": baseline * k,
            "size": size,
            "font": font,
            "font_name": name,
            "pdf_font_name": pdf_name,
            "slanted": bool(style & SLANTED),
            "ligature": bool(ligature),
            "space_after": bool(flags & SPACE_AFTER),
            "line_end": bool(flags & LINE_END),
            "spaces_before": spaces,
        })
    return letters


def page_text(records):
    """The text of a page as `velmor text` prints it: a space where the
    letters say so (never at the start of a line), a line feed after each
    line end, a form feed at the end."""
    parts = []
    append = parts.append
    cache = _char_cache
    line_start = True
    space_pending = False
    for spaces, code, unicode, flags in _TEXT_FIELDS.iter_unpack(records):
        if (spaces or space_pending) and not line_start:
            append(" ")
        append(cache.get(code << 16 | unicode) or letter_text(code, unicode))
        line_start = False
        space_pending = bool(flags & SPACE_AFTER)
        if flags & LINE_END:
            append("\n")
            line_start = True
            space_pending = False
    append("\f")
    return "".join(parts)
