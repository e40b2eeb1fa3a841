"""Many open and close cycles with flat memory, and threads calling at once."""

import gc
import os
import threading

import pytest

import velmor
from conftest import CORPUS
from pdf_fixtures import HELVETICA, TIMES_FI, letter_page_pdf, text_page, write_pdf

CYCLES = 10_000
# A document left open holds some 300 KiB: a leak of a few hundred bytes a
# cycle already passes this.
RSS_GROWTH_LIMIT = 4 << 20


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


@pytest.fixture(scope="module")
def small_pdf(tmp_path_factory):
    return str(letter_page_pdf(tmp_path_factory.mktemp("cycles") / "small.pdf", 200))


def growth_over(cycles, one_cycle):
    for _ in range(300):  # the allocator's pools and the package's caches fill first
        one_cycle()
    gc.collect()
    before = rss_bytes()
    for _ in range(cycles):
        one_cycle()
    gc.collect()
    return rss_bytes() - before


def test_open_close_many_times_keeps_memory_flat(small_pdf):
    def one_cycle():
        with velmor.open(small_pdf) as doc:
            doc.page(0).letters_array()
            doc.fonts()
    assert growth_over(CYCLES, one_cycle) < RSS_GROWTH_LIMIT


def test_documents_dropped_without_close_are_closed(small_pdf):
    def one_cycle():
        velmor.open(small_pdf).page(0).letters()
    assert growth_over(CYCLES // 5, one_cycle) < RSS_GROWTH_LIMIT


@pytest.fixture(scope="module")
def thread_docs(tmp_path_factory):
    """Documents of several pages and two fonts, and a corpus file when there is one."""
    folder = tmp_path_factory.mktemp("threads")
    paths = []
    for k in range(3):
        pages = []
        for p in range(6):
            lines = [b"Document %d page %d line %d" % (k, p, n) for n in range(30)]
            content = (text_page(lines, size=10)
                       + text_page([b"\x80ve final lines"], font=b"F2", top=200))
            pages.append((content, (0, 0, 612, 792), 0))
        path = write_pdf(folder / ("doc%d.pdf" % k), pages, fonts=(HELVETICA, TIMES_FI))
        paths.append(str(path))
    if CORPUS and (CORPUS / "pdfjs-TAMReview.pdf").is_file():
        paths.append(str(CORPUS / "pdfjs-TAMReview.pdf"))
    return paths


def read_all(doc):
    pages = doc.pages
    return [page.letters() for page in pages], [page.text() for page in pages], doc.fonts()


def without_font_index(pages):
    # The library numbers fonts in the order pages are processed: threads
    # sharing a document process them in any order, the names stay.
    return [[{k: v for k, v in letter.items() if k != "font"} for letter in page]
            for page in pages]


def run_threads(count, work):
    barrier = threading.Barrier(count)
    results = [None] * count
    failures = []

    def body(k):
        try:
            barrier.wait()
            results[k] = work(k)
        except BaseException as exc:  # handed to the test below
            failures.append(exc)

    threads = [threading.Thread(target=body, args=(k,)) for k in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if failures:
        raise failures[0]
    return results


def test_threads_on_their_own_documents(thread_docs):
    expected = {}
    for path in thread_docs:
        with velmor.open(path) as doc:
            expected[path] = read_all(doc)

    def work(k):
        out = []
        for round_ in range(3):
            path = thread_docs[(k + round_) % len(thread_docs)]
            with velmor.open(path) as doc:
                out.append((path, read_all(doc)))
        return out

    for result in run_threads(8, work):
        for path, got in result:
            assert got == expected[path]


def test_threads_sharing_documents(thread_docs):
    expected = {}
    for path in thread_docs:
        with velmor.open(path) as doc:
            letters, texts, _ = read_all(doc)
            expected[path] = (without_font_index(letters), texts)
    docs = [velmor.open(path) for path in thread_docs]
    try:
        def work(k):
            # Each thread walks the pages of every document from another start.
            out = {}
            for doc in docs:
                n = len(doc)
                order = [(k + i) % n for i in range(n)]
                letters = {i: doc.page(i).letters() for i in order}
                texts = {i: doc.page(i).text() for i in reversed(order)}
                arrays = {i: doc.page(i).letters_array().tobytes() for i in order}
                out[doc.path] = ([letters[i] for i in range(n)], [texts[i] for i in range(n)],
                                 [arrays[i] for i in range(n)])
            return out

        results = run_threads(8, work)
        for result in results:
            for path, (letters, texts, arrays) in result.items():
                assert (without_font_index(letters), texts) == expected[path]
                assert arrays == results[0][path][2]
    finally:
        for doc in docs:
            doc.close()


def test_threads_opening_and_closing_one_file(thread_docs):
    path = thread_docs[0]
    with velmor.open(path) as doc:
        expected = doc.page(2).text()

    def work(k):
        texts = []
        for _ in range(50):
            with velmor.open(path) as doc:
                texts.append(doc.page(2).text())
        return texts

    for texts in run_threads(8, work):
        assert texts == [expected] * 50
