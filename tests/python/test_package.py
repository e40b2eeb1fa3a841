"""The package itself: its records against the C headers, the characters of
letters, where it finds the library, and its installation."""

import os
import re
import shutil
import subprocess
import sys

import pytest

import velmor
from conftest import BUILD_DIR, ROOT
from velmor import _library
from velmor.letters import LETTER_DTYPE, letter_text

HEADERS = [ROOT / "include" / "velmor" / "velmor.h", ROOT / "include" / "velmor" / "velmor_ext.h"]


def header_offsets():
    """{record: {field: offset}} of the offsetof asserts of the public headers."""
    records = {}
    for header in HEADERS:
        for record, field, offset in re.findall(r"offsetof\((PD_\w+), (\w+)\) == (\d+)",
                                                header.read_text()):
            records.setdefault(record, {})[field] = int(offset)
    return records


def test_records_mirror_the_headers():
    offsets = header_offsets()
    assert offsets["PD_LETTER"] == {name: LETTER_DTYPE.fields[name][1]
                                    for name in offsets["PD_LETTER"]}
    assert set(LETTER_DTYPE.names) == set(offsets["PD_LETTER"])
    for record, structure in (("PD_FONT_INFO", _library.FontInfo),
                              ("PD_PAGE_BOX", _library.PageBox),
                              ("PD_PDF_FONT", _library.PdfFont),
                              ("PD_INSTALLED_FONT", _library.InstalledFont)):
        for field, offset in offsets[record].items():
            assert getattr(structure, field).offset == offset, (record, field)


def host_code(value):
    with _library.LOCK:
        return velmor.letters._host_code(value)


def test_letter_characters():
    velmor.library_path()
    e_acute = host_code(0xE9)
    cases = [
        (host_code(ord("A")), ord("A"), "A"),          # the letter's own value
        (host_code(ord("f")), 0xFB01, "f"),            # first piece of a split ligature
        (host_code(ord("i")), 0, "i"),                 # a later piece
        (e_acute, 0, "\u00e9"),                        # a code beyond ASCII, no value
        (0x7F7F, 0x05D0, "\u05d0"),                    # no host code: the value
        (0, 0x41, "A"),
        (0x7F7F, 0, "\ufffd"),                         # nothing to show
        (0x7F7F, 0x0007, "\ufffd"),
        (0x7F7F, 0xD800, "\ufffd"),
    ]
    for code, unicode, expected in cases:
        assert letter_text(code, unicode) == expected, (hex(code), hex(unicode))


def test_where_the_library_is_found(monkeypatch, tmp_path):
    built = str(BUILD_DIR / "src" / "libvelmor_ext.so")
    monkeypatch.setenv("VELMOR_LIBRARY", built)
    monkeypatch.setenv("VELMOR_BUILD_DIR", str(tmp_path))
    assert _library.find_library() == built
    monkeypatch.delenv("VELMOR_LIBRARY")
    with pytest.raises(velmor.LibraryNotFoundError):
        _library.find_library()
    monkeypatch.setenv("VELMOR_BUILD_DIR", str(BUILD_DIR))
    assert _library.find_library() == built
    monkeypatch.delenv("VELMOR_BUILD_DIR")
    found = _library.find_library()
    if (ROOT / "build" / "src" / "libvelmor_ext.so").is_file():
        assert found == str(ROOT / "build" / "src" / "libvelmor_ext.so")
    else:
        assert found == "libvelmor_ext.so.1"
    # Outside a checkout: the installed soname.
    copy = tmp_path / "site" / "velmor"
    shutil.copytree(ROOT / "python" / "velmor", copy)
    proc = subprocess.run(
        [sys.executable, "-c", "from velmor import _library; print(_library.find_library())"],
        cwd=str(tmp_path), capture_output=True, text=True,
        env=dict(os.environ, PYTHONPATH=str(copy.parent), VELMOR_BUILD_DIR="", VELMOR_LIBRARY=""))
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.strip() == "libvelmor_ext.so.1"


def test_pip_installs_the_package(tmp_path):
    """pip install --no-build-isolation ./python, offline, into a virtual
    environment that sees the system's numpy and setuptools."""
    venv = tmp_path / "venv"
    made = subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
                          capture_output=True, text=True)
    if made.returncode != 0 or not (venv / "bin" / "pip").exists():
        pytest.skip("no venv with pip: %s" % made.stderr.strip())
    env = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    env.pop("VELMOR_BUILD_DIR", None)
    # A copy: setuptools builds inside the folder it installs from.
    source = tmp_path / "python"
    shutil.copytree(ROOT / "python", source,
                    ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
    pip = subprocess.run([str(venv / "bin" / "pip"), "install", "--no-build-isolation",
                          str(source)], capture_output=True, text=True, env=env,
                         cwd=str(tmp_path), timeout=300)
    assert pip.returncode == 0, pip.stdout + pip.stderr
    # Installed, the package asks the loader for the soname.
    env["LD_LIBRARY_PATH"] = str(BUILD_DIR / "src")
    sample = str(ROOT / "samples" / "hello.pdf")
    script = ("import velmor, sys; d = velmor.open(sys.argv[1]); "
              "print(velmor.library_path(), velmor.__file__.startswith(sys.prefix)); "
              "print(repr(d.page(0).text()))")
    run = subprocess.run([str(venv / "bin" / "python"), "-c", script, sample],
                         capture_output=True, text=True, env=env, cwd=str(tmp_path))
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == [
        "libvelmor_ext.so.1 True",
        repr("Hello, world!\nA small sample made for the velmor tool.\n\f"),
    ]
