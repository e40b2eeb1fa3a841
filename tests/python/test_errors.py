"""The exceptions: their classes, statuses, reasons and messages."""

import errno
import os
import pickle
import shutil
import subprocess
import sys
import tempfile
import textwrap

import pytest

import velmor
from conftest import ROOT
from pdf_fixtures import text_page, write_pdf
from tool_output import error_status, run


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("errors")
    (folder / "not.pdf").write_bytes(b"plain text, no PDF header\n")
    (folder / "empty.pdf").write_bytes(b"")
    (folder / "damaged.pdf").write_bytes(b"%PDF-1.4\nnothing of a PDF follows\n")
    (folder / "a folder.pdf").mkdir()
    good = write_pdf(folder / "good.pdf", [(text_page([b"One page"]), (0, 0, 612, 792), 0)])
    return {"missing": str(folder / "missing.pdf"), "folder": str(folder / "a folder.pdf"),
            "not_pdf": str(folder / "not.pdf"), "empty": str(folder / "empty.pdf"),
            "damaged": str(folder / "damaged.pdf"), "good": str(good), "dir": folder}


# name of the file, the class, the builtin it is also, the reason, errno
OPEN_FAILURES = [
    ("missing", velmor.NoSuchFileError, FileNotFoundError, 1, errno.ENOENT),
    ("folder", velmor.IsAFolderError, IsADirectoryError, 2, errno.EISDIR),
    ("not_pdf", velmor.NotPdfError, None, 8, None),
    ("empty", velmor.NotPdfError, None, 8, None),
    ("damaged", velmor.DamagedError, None, 9, None),
]


@pytest.mark.parametrize("name, cls, builtin, reason, err", OPEN_FAILURES,
                         ids=[case[0] for case in OPEN_FAILURES])
def test_open_failures(files, tool, name, cls, builtin, reason, err):
    path = files[name]
    with pytest.raises(cls) as failure:
        velmor.open(path)
    error = failure.value
    assert isinstance(error, velmor.Error)
    if builtin is not None:
        assert isinstance(error, builtin)
        assert (error.errno, error.filename) == (err, path)
    assert (error.status, error.reason, error.path) == (524, reason, path)
    assert error.text and str(error) == "%s: %s (status 524)" % (path, error.text)
    # The tool fails on it too, with the same status.
    status, _, stderr = run(tool, "text", path)
    assert status == 1 and error_status(stderr) == error.status


def test_permission_denied(files):
    # Root reads every file: the check runs as nobody then, in a folder
    # nobody may enter (pytest's own folders are the owner's alone).
    as_nobody = os.geteuid() == 0
    folder = tempfile.TemporaryDirectory()
    os.chmod(folder.name, 0o755)
    secret = os.path.join(folder.name, "secret.pdf")
    shutil.copyfile(files["good"], secret)
    os.chmod(secret, 0)
    proc = run_python("""
        import os, velmor
        if %r:
            os.setgid(65534)
            os.setuid(65534)
        try:
            velmor.open(%r)
        except velmor.PermissionDeniedError as e:
            print(isinstance(e, PermissionError), e.reason, e.errno == e.ERRNO, e)
    """ % (as_nobody, str(secret)))
    folder.cleanup()
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.startswith("True 3 True %s: permission denied" % secret), proc.stdout


def test_page_out_of_range(files):
    with velmor.open(files["good"]) as doc:
        for bad in (1, 7, -1):
            with pytest.raises(velmor.PageOutOfRangeError) as failure:
                doc.page(bad)
            assert isinstance(failure.value, IndexError) and failure.value.reason == 32
        with pytest.raises(IndexError):
            doc.pages[1]
        assert doc.pages[-1].number == 1
        with pytest.raises(TypeError):
            doc.page("1")


def test_page_the_library_cannot_read(files, tool):
    # A page without a MediaBox: no size, and no letters.
    path = files["dir"] / "no box.pdf"
    write_pdf(path, [(text_page([b"No box"]), (0, 0, 612, 792), 0)])
    path.write_bytes(path.read_bytes().replace(b"/MediaBox [0 0 612 792] ", b""))
    with velmor.open(path) as doc:
        page = doc.page(0)
        for use in (page.text, page.letters, page.letters_array, lambda: page.width):
            with pytest.raises(velmor.Error) as failure:
                use()
            assert (failure.value.status, failure.value.reason) == (524, 50)
            assert str(failure.value).startswith("%s: page 1: " % path)
    status, _, stderr = run(tool, "text", str(path))
    assert status == 1 and error_status(stderr) == 524


def test_use_after_close(files):
    doc = velmor.open(files["good"])
    page = doc.page(0)
    doc.close()
    doc.close()  # harmless
    assert doc.closed
    for use in (lambda: len(doc), lambda: doc.page(0), lambda: doc.pages, doc.fonts,
                lambda: doc.undecodable, lambda: doc.matched_font_file("Helvetica"),
                page.letters, page.letters_array, page.text, lambda: page.width):
        with pytest.raises(velmor.ClosedError) as failure:
            use()
        assert isinstance(failure.value, ValueError)
        assert (failure.value.status, failure.value.reason) == (518, 34)
    with velmor.open(files["good"]) as doc:
        pass
    assert doc.closed


def test_errors_survive_pickling(files):
    with pytest.raises(velmor.NoSuchFileError) as failure:
        velmor.open(files["missing"])
    copy = pickle.loads(pickle.dumps(failure.value))
    assert type(copy) is velmor.NoSuchFileError
    assert (str(copy), copy.status, copy.reason, copy.text, copy.path, copy.errno) == (
        str(failure.value), 524, 1, failure.value.text, files["missing"], errno.ENOENT)


def test_classes_of_reasons():
    from velmor.errors import error_class
    for reason in range(16, 32):
        assert error_class(524, reason) is velmor.EncryptedError
    assert error_class(514, 48) is velmor.NoFontsError
    assert error_class(518, 34) is velmor.ClosedError
    assert error_class(524, 49) is velmor.OutOfMemoryError
    assert error_class(524, 4) is velmor.CannotOpenError
    assert error_class(524, 50) is velmor.Error
    assert error_class(524, 15) is velmor.Error


def run_python(code, env=None):
    """Runs code in a fresh interpreter (the library starts once per process)."""
    full_env = dict(os.environ, PYTHONPATH=str(ROOT / "python"), **(env or {}))
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, env=full_env, timeout=120)


def test_no_fonts(files, tmp_path):
    empty = tmp_path / "no fonts"
    empty.mkdir()
    proc = run_python("""
        import velmor
        try:
            velmor.open(%r, fonts_dir=%r)
        except velmor.NoFontsError as e:
            print(e.status, e.reason, e)
    """ % (files["good"], str(empty)))
    assert proc.returncode == 0, proc.stderr
    status, reason, message = proc.stdout.strip().split(" ", 2)
    assert (status, reason) == ("514", "48")
    assert str(empty) in message and message.endswith("(status 514)")


def test_fonts_dir_fixed_at_the_first_open(files, tmp_path):
    other = tmp_path / "other fonts"
    other.mkdir()
    proc = run_python("""
        import velmor
        path = %r
        with velmor.open(path, fonts_dir="/usr/share/fonts/truetype/"):
            pass
        with velmor.open(path, fonts_dir="/usr/share/fonts/truetype"):
            pass  # the folder in use
        try:
            velmor.open(path, fonts_dir=%r)
        except velmor.FontsDirError as e:
            print("refused", isinstance(e, ValueError))
    """ % (files["good"], str(other)))
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.strip() == "refused True"


def test_library_not_found(tmp_path):
    proc = run_python("""
        import velmor
        try:
            velmor.open("x.pdf")
        except velmor.LibraryNotFoundError as e:
            print("not found", isinstance(e, OSError))
    """, env={"VELMOR_LIBRARY": str(tmp_path / "libnothing.so")})
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.strip() == "not found True"
