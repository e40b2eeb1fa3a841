"""The exceptions of the package.

Every failure of the library raises a subclass of Error carrying the status
the call returned, the reason the library gave (PdGetLastReason) and its text
(PdGetLastReasonText). str() reads like the tool's message:
``FILE: TEXT (status N)``.
"""

import errno
import os

# The reasons of velmor_ext.h.
REASON_NONE = 0
REASON_NO_SUCH_FILE = 1
REASON_NOT_A_FILE = 2
REASON_PERMISSION_DENIED = 3
REASON_CANNOT_OPEN = 4
REASON_NOT_PDF = 8
REASON_DAMAGED = 9
REASON_ENCRYPTED_FIRST = 16  # 16 to 31: what encryption needs (a password, ...)
REASON_ENCRYPTED_LAST = 31
REASON_PAGE_OUT_OF_RANGE = 32
REASON_INDEX_OUT_OF_RANGE = 33
REASON_BAD_HANDLE = 34
REASON_NULL_ARGUMENT = 35
REASON_NO_FONTS = 48
REASON_NO_MEMORY = 49
REASON_FAILED = 50


class Error(Exception):
    """A failure of the library.

    status: the status of the call (514, 518 or 524; 0 when the call
    succeeded but its answer says it failed). reason: the PdGetLastReason
    code. text: its text. path: the file (or folder) the failure is about.
    """

    def __init__(self, message, *, status=524, reason=REASON_FAILED, text="", path=None):
        super().__init__(message)
        self.message = message
        self.status = status
        self.reason = reason
        self.text = text
        self.path = path

    def __str__(self):
        return self.message

    def __reduce__(self):
        # Keyword-only arguments do not survive the default pickling (worker
        # processes hand failures back pickled).
        return (_rebuild,
                (type(self), self.message, self.status, self.reason, self.text, self.path))


def _rebuild(cls, message, status, reason, text, path):
    return cls(message, status=status, reason=reason, text=text, path=path)


class _OSErrorMixin:
    """Fills errno, strerror and filename for the OSError subclasses."""

    ERRNO = None

    def __init__(self, message, **kwargs):
        super().__init__(message, **kwargs)
        self.errno = self.ERRNO
        self.strerror = self.text or message
        self.filename = self.path


class LibraryNotFoundError(Error, OSError):
    """libvelmor_ext.so cannot be found or loaded."""

    def __init__(self, message, **kwargs):
        kwargs.setdefault("status", 0)
        kwargs.setdefault("reason", 0)
        super().__init__(message, **kwargs)


class FontsDirError(Error, ValueError):
    """fonts_dir names another folder than the one the library read already."""

    def __init__(self, message, **kwargs):
        kwargs.setdefault("status", 0)
        kwargs.setdefault("reason", 0)
        super().__init__(message, **kwargs)


class NoFontsError(Error):
    """No usable installed TrueType font (status 514)."""


class NoSuchFileError(_OSErrorMixin, Error, FileNotFoundError):
    """The path names nothing."""

    ERRNO = errno.ENOENT


class NotAFileError(_OSErrorMixin, Error, OSError):
    """The path names something that is no regular file."""


class IsAFolderError(NotAFileError, IsADirectoryError):
    """The path names a folder."""

    ERRNO = errno.EISDIR


class PermissionDeniedError(_OSErrorMixin, Error, PermissionError):
    """The file, or a folder on its path, may not be read."""

    ERRNO = errno.EACCES


class CannotOpenError(_OSErrorMixin, Error, OSError):
    """The system refused to open the file for another reason."""


class NotPdfError(Error):
    """The file has no %PDF- header."""


class DamagedError(Error):
    """A PDF header, but the file is damaged beyond repair."""


class EncryptedError(Error):
    """Encryption stops the work: a password is needed, the permissions
    forbid extraction, or the security handler is not supported."""


class PageOutOfRangeError(Error, IndexError):
    """No page of that index."""


class ClosedError(Error, ValueError):
    """The document is closed (or the library knows no such handle)."""


class OutOfMemoryError(Error, MemoryError):
    """Memory ran out inside the library."""


_BY_REASON = {
    REASON_NO_SUCH_FILE: NoSuchFileError,
    REASON_NOT_A_FILE: NotAFileError,
    REASON_PERMISSION_DENIED: PermissionDeniedError,
    REASON_CANNOT_OPEN: CannotOpenError,
    REASON_NOT_PDF: NotPdfError,
    REASON_DAMAGED: DamagedError,
    REASON_PAGE_OUT_OF_RANGE: PageOutOfRangeError,
    REASON_BAD_HANDLE: ClosedError,
    REASON_NO_FONTS: NoFontsError,
    REASON_NO_MEMORY: OutOfMemoryError,
}


def error_class(status, reason, path=None):
    """The Error subclass of a status and reason."""
    if REASON_ENCRYPTED_FIRST <= reason <= REASON_ENCRYPTED_LAST:
        return EncryptedError
    if status == 514:
        return NoFontsError
    cls = _BY_REASON.get(reason)
    if cls is None:
        return ClosedError if status == 518 else Error
    if cls is NotAFileError and path is not None and _is_folder(path):
        return IsAFolderError
    return cls


def _is_folder(path):
    try:
        return os.path.isdir(path)
    except (OSError, ValueError):
        return False


def error_for(path, status, reason, text, what=None):
    """The exception of a failed call about path; what (e.g. "page 3") goes
    before the reason's text."""
    detail = text or "the work on the file failed"
    if what:
        detail = "%s: %s" % (what, detail)
    message = "%s: %s (status %d)" % (path, detail, status)
    cls = error_class(status, reason, path)
    return cls(message, status=status, reason=reason, text=text, path=path)
