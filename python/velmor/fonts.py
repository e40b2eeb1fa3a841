"""The installed-font table the library built at its start."""

import ctypes

from . import _library, errors


def installed_fonts(*, fonts_dir=None):
    """The installed TrueType fonts, in the table's order (the order that
    decides ties in font matching): one dict per entry with index, family,
    postscript_name, file (relative to the fonts folder), bold, italic, serif
    and usable. Starts the library as the first open would (fonts_dir as
    for velmor.open)."""
    _library.ensure_initialized(fonts_dir)
    count = ctypes.c_uint32()
    entry = _library.InstalledFont()
    rows = []
    with _library.LOCK:
        folder = _library.fonts_folder()
        status, reason, text = _library.call("PdGetInstalledFontCount", ctypes.byref(count))
        if status != _library.STATUS_OK:
            raise errors.error_for(folder, status, reason, text)
        for i in range(count.value):
            status, reason, text = _library.call("PdGetInstalledFont", i, ctypes.byref(entry))
            if status != _library.STATUS_OK:
                raise errors.error_for(folder, status, reason, text, "font %d" % i)
            rows.append({
                "index": i,
                "family": _library.decode_name(entry.szFamily),
                "postscript_name": _library.decode_name(entry.szPostScriptName),
                "file": _library.decode_name(entry.szFile),
                "bold": bool(entry.dwStyle & _library.FONT_BOLD),
                "italic": bool(entry.dwStyle & _library.FONT_ITALIC),
                "serif": bool(entry.dwStyle & _library.FONT_SERIF),
                "usable": bool(entry.bUsable),
            })
    return rows
