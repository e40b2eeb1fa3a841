#!/usr/bin/env python3
"""Speed of `velmor batch` over a folder of PDF files.

    bench/batch.py [--tool BUILD/tools/velmor] [--corpus DIR] [--repeat R]
                   [--jobs 1,2,4]

Two comparisons, each run R times and the fastest kept (wall time):
  1. `velmor batch DIR --jobs 1` against one `velmor letters FILE -o OUT`
     process per file, one after the other: what forking from one process
     that read the installed fonts once saves over starting the tool (exec,
     loading, the font scan) for every file;
  2. `velmor batch DIR --jobs N` for each N: how the work spreads over cores.
Every run writes all outputs anew (--force) into a temporary folder. The
load average of the machine is printed with the figures: on a shared
machine they move with it.
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.dirname(HERE)


def best_seconds(function, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tool", default=os.path.join(SRC, "build", "tools", "velmor"))
    ap.add_argument("--corpus", default=os.path.join(os.path.dirname(SRC), "shared", "corpus"))
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--jobs", default="1,2,4")
    args = ap.parse_args()
    if not os.path.isdir(args.corpus):
        sys.exit("no corpus at %s" % args.corpus)
    files = sorted(glob.glob(os.path.join(args.corpus, "*.pdf")))
    work = tempfile.mkdtemp(prefix="velmor-bench-batch-")
    try:
        out = os.path.join(work, "out")

        def batch(jobs):
            subprocess.run([args.tool, "batch", args.corpus, "-o", out, "--jobs", str(jobs),
                            "--force", "-q"], stderr=subprocess.DEVNULL)

        def one_process_per_file():
            os.makedirs(out, exist_ok=True)
            for path in files:
                subprocess.run([args.tool, "letters", path, "-q", "-o",
                                os.path.join(out, os.path.basename(path) + ".tsv")],
                               stderr=subprocess.DEVNULL)

        batch(1)  # the files in the page cache for every run
        print("corpus: %s, %d files; load average before: %s"
              % (args.corpus, len(files), " ".join("%.1f" % v for v in os.getloadavg())))
        per_file = best_seconds(one_process_per_file, args.repeat)
        jobs = [int(n) for n in args.jobs.split(",")]
        timed = {n: best_seconds(lambda n=n: batch(n), args.repeat) for n in jobs}
        print("one letters process per file: %.3f s" % per_file)
        for n in jobs:
            print("batch --jobs %-2d %.3f s  (%.2fx one process per file, %.2fx --jobs %d)"
                  % (n, timed[n], per_file / timed[n], timed[jobs[0]] / timed[n], jobs[0]))
        print("load average after: %s; online cores: %d"
              % (" ".join("%.1f" % v for v in os.getloadavg()), os.cpu_count() or 0))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
