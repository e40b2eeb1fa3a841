#!/usr/bin/env python3
"""Time and memory per page as documents grow to 100,000 pages.

Makes large documents from one corpus file with qpdf, in a flat page tree (one
"Kids" array holding every page), in two kinds:

  shared    the source file repeated in --pages: every page its own page
            object, the contents, resources and fonts shared by the copies;
  distinct  as many separate names of the source file as needed, merged, so
            that every page of the result has objects of its own.

Then runs `velmor letters`, `velmor fonts` and, when installed, `pdftotext
-raw` and `mutool draw -F stext` on each document, several rounds, and prints
per document and tool the median CPU time per page and the peak resident
memory, each also as a ratio to the smallest document of the same kind.

    bench/scale.py [--pages 1000,10000,100000] [--quick] [--rounds N]
                   [--kinds shared,distinct] [--tools letters,fonts,pdftotext,mutool]
                   [--dir DIR] [--velmor PATH] [--measure PATH] [--source PDF]

A row is printed as soon as its document is done (the largest take minutes).

The source defaults to sdcc-doc-sdccman.pdf of $VELMOR_CORPUS_DIR (else
../shared/corpus beside the source tree). CPU time and peak memory come from the run_measured program of the build, as
for peers.py. The documents go to a temporary folder that is removed at the
end, unless --dir names a folder to keep them in (documents already there are
used again).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # the import below leaves no compiled file in bench/
from peers import run_measured  # noqa: E402
SRC = os.path.dirname(HERE)
CORPUS = os.environ.get("VELMOR_CORPUS_DIR", os.path.join(SRC, "..", "shared", "corpus"))
DEFAULT_SOURCE = os.path.join(CORPUS, "sdcc-doc-sdccman.pdf")


def source_pages(source):
    out = subprocess.run(["qpdf", "--show-npages", source], capture_output=True, text=True, check=True)
    return int(out.stdout.strip())


def page_arguments(files, per_file, pages):
    """qpdf --pages arguments taking `pages` pages from the files in turn."""
    args = []
    left = pages
    for f in files:
        if left <= 0:
            break
        args.append(f)
        if left < per_file:
            args.append("1-%d" % left)
        left -= per_file
    return args


def make_document(folder, source, per_file, kind, pages):
    path = os.path.join(folder, "%s-%d.pdf" % (kind, pages))
    if os.path.exists(path):
        return path
    copies = (pages + per_file - 1) // per_file
    if kind == "shared":
        files = [source] * copies
    else:
        # qpdf tells its input files apart by name: under another name the same
        # file is read again, and its objects are copied as new ones.
        names = os.path.join(folder, "names")
        os.makedirs(names, exist_ok=True)
        files = []
        for i in range(copies):
            name = os.path.join(names, "copy%d.pdf" % i)
            if not os.path.exists(name):
                os.symlink(os.path.abspath(source), name)
            files.append(name)
    tmp = path + ".part"
    subprocess.run(["qpdf", "--empty", "--pages"] + page_arguments(files, per_file, pages) + ["--", tmp],
                   check=True)
    os.replace(tmp, path)
    return path


def print_row(first, pages, kind, name, ms, mib, bad):
    """One table row; the ratios are to the first document of the kind run with the tool."""
    base = first.setdefault((kind, name), (pages, ms, mib))
    extra = (mib - base[2]) * 1024.0 / (pages - base[0]) if pages > base[0] else 0.0
    print("%8d  %-8s  %-16s %10.3f %8.2f %10.1f %8.2f %12.3f%s" %
          (pages, kind, name, ms, ms / base[1] if base[1] else 0.0, mib, mib / base[2] if base[2] else 0.0,
           extra, "  (failed)" if bad else ""), flush=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--pages", default="1000,10000,100000", help="page counts, comma-separated")
    ap.add_argument("--quick", action="store_true", help="leave out the counts beyond 10,000")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--kinds", default="shared,distinct")
    ap.add_argument("--tools", default="letters,fonts,pdftotext,mutool",
                    help="which of letters, fonts (velmor's), pdftotext and mutool to run")
    ap.add_argument("--dir", default=None, help="keep the documents in DIR (and use those already there)")
    ap.add_argument("--source", default=DEFAULT_SOURCE)
    ap.add_argument("--velmor", default=os.path.join(SRC, "build", "tools", "velmor"))
    ap.add_argument("--measure", default=os.path.join(SRC, "build", "bench", "run_measured"))
    ap.add_argument("--fonts-dir", default=None)
    args = ap.parse_args()

    velmor = os.path.abspath(args.velmor)
    if not os.access(velmor, os.X_OK):
        sys.exit("scale.py: no velmor at %s (build it, or pass --velmor)" % velmor)
    measure = os.path.abspath(args.measure)
    if not os.access(measure, os.X_OK):
        sys.exit("scale.py: no run_measured at %s (build the bench folder, or pass --measure)" % measure)
    if not shutil.which("qpdf"):
        sys.exit("scale.py: qpdf makes the documents and is not installed")
    if not os.path.exists(args.source):
        sys.exit("scale.py: no source file %s (pass --source)" % args.source)
    counts = sorted(int(p) for p in args.pages.split(","))
    if args.quick:
        counts = [c for c in counts if c <= 10000]
    kinds = [k for k in args.kinds.split(",") if k]
    for k in kinds:
        if k not in ("shared", "distinct"):
            sys.exit("scale.py: unknown kind %s" % k)

    velmor_argv = [velmor] + (["--fonts-dir", args.fonts_dir] if args.fonts_dir else [])
    known = [("letters", "velmor letters", None, lambda f: velmor_argv + ["letters", f]),
             ("fonts", "velmor fonts", None, lambda f: velmor_argv + ["fonts", f]),
             ("pdftotext", "pdftotext -raw", "pdftotext", lambda f: ["pdftotext", "-q", "-raw", f, "-"]),
             ("mutool", "mutool stext", "mutool",
              lambda f: ["mutool", "draw", "-q", "-F", "stext", "-o", os.devnull, f])]
    wanted = [t for t in args.tools.split(",") if t]
    for t in wanted:
        if t not in [k[0] for k in known]:
            sys.exit("scale.py: unknown tool %s" % t)
    # A peer that is not installed is left out.
    tools = [(name, argv) for key, name, program, argv in known
             if key in wanted and (program is None or shutil.which(program))]

    folder = args.dir or tempfile.mkdtemp(prefix="velmor-scale-")
    os.makedirs(folder, exist_ok=True)
    try:
        per_file = source_pages(args.source)
        print("source %s, %d rounds" % (os.path.basename(args.source), args.rounds))
        print("%8s  %-8s  %-16s %10s %8s %10s %8s %12s" %
              ("pages", "kind", "tool", "ms/page", "x first", "RSS MiB", "x first", "KiB/page +"), flush=True)
        first = {}
        for kind in kinds:
            for pages in counts:
                doc = make_document(folder, args.source, per_file, kind, pages)
                print("%s %d: %.0f MiB" % (kind, pages, os.path.getsize(doc) / 1048576.0), file=sys.stderr)
                cpu = {name: [] for name, _ in tools}
                rss = {name: 0 for name, _ in tools}
                failed = set()
                for r in range(args.rounds):
                    # Alternate the order of the tools from round to round.
                    order = tools if r % 2 == 0 else list(reversed(tools))
                    for name, argv in order:
                        status, seconds, peak = run_measured(measure, argv(doc))
                        if status != 0:
                            failed.add(name)
                        cpu[name].append(seconds)
                        rss[name] = max(rss[name], peak)
                for name, _ in tools:
                    print_row(first, pages, kind, name, 1000.0 * statistics.median(cpu[name]) / pages,
                              rss[name] / 1024.0, name in failed)
    finally:
        if not args.dir:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
