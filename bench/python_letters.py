#!/usr/bin/env python3
"""Speed of Page.letters_array() against Page.letters() on one page.

    bench/python_letters.py [--file PDF --page N] [--repeat R]

Without --file, a page of about 1,000 letters is written to a temporary
folder. Each call is timed R times and the median kept, two ways: "cached",
the page read already (the package keeps each page's records), so that the
figure is the conversion alone; and "first read", the first call on a freshly
opened document (the opening not timed), so that the library's work on the
page is included. The library comes from
$VELMOR_LIBRARY or $VELMOR_BUILD_DIR as for the package, else build/.
"""
import argparse
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SRC, "python"))
sys.path.insert(0, os.path.join(SRC, "tests", "python"))

import velmor  # noqa: E402
from pdf_fixtures import letter_page_pdf  # noqa: E402


def median_seconds(function, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--file")
    ap.add_argument("--page", type=int, default=1, help="page number, from 1")
    ap.add_argument("--repeat", type=int, default=200)
    args = ap.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        path = args.file or str(letter_page_pdf(os.path.join(folder, "letters.pdf"), 1000))
        index = args.page - 1
        with velmor.open(path) as doc:
            page = doc.page(index)
            count = len(page.letters())
            cached = {name: median_seconds(getattr(page, name), args.repeat)
                      for name in ("letters_array", "letters")}

        def first_read(name):
            times = []
            for _ in range(max(args.repeat // 4, 5)):
                with velmor.open(path) as doc:
                    function = getattr(doc.page(index), name)
                    start = time.perf_counter()
                    function()
                    times.append(time.perf_counter() - start)
            return statistics.median(times)

        fresh = {name: first_read(name) for name in ("letters_array", "letters")}

    print("library: %s" % velmor.library_path())
    print("page %d of %s: %d letters" % (args.page, args.file or "a generated PDF", count))
    print("%-12s %15s %15s %8s" % ("", "letters_array", "letters", "ratio"))
    for label, figures in (("cached", cached), ("first read", fresh)):
        print("%-12s %12.1f us %12.1f us %7.1fx" % (
            label, figures["letters_array"] * 1e6, figures["letters"] * 1e6,
            figures["letters"] / figures["letters_array"]))


if __name__ == "__main__":
    main()
