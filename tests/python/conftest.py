"""Shared setup of the Python tests: the package of this checkout, the build
(VELMOR_BUILD_DIR, else build/) and the corpus (VELMOR_CORPUS_DIR, else
../shared/corpus beside the checkout, else /work/shared/corpus)."""

import os
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python"))
sys.path.insert(0, str(Path(__file__).resolve().parent))

BUILD_DIR = Path(os.environ.get("VELMOR_BUILD_DIR") or ROOT / "build").resolve()
# The package finds the same build as the tests.
os.environ["VELMOR_BUILD_DIR"] = str(BUILD_DIR)
TOOL = BUILD_DIR / "tools" / "velmor"


def corpus_dir():
    candidates = [os.environ.get("VELMOR_CORPUS_DIR"), ROOT.parent / "shared" / "corpus",
                  "/work/shared/corpus"]
    for candidate in candidates:
        if candidate and Path(candidate).is_dir():
            return Path(candidate)
    return None


CORPUS = corpus_dir()
CORPUS_FILES = sorted(CORPUS.glob("*.pdf")) if CORPUS else []


@pytest.fixture(scope="session")
def tool():
    if not TOOL.is_file():
        pytest.skip("no velmor tool at %s" % TOOL)
    return str(TOOL)


@pytest.fixture(scope="session")
def corpus():
    if CORPUS is None:
        pytest.skip("no corpus")
    return CORPUS
