#!/usr/bin/env python3
"""Speed and memory of `velmor letters` against peer text extractors.

Extracts the letters of every page of every PDF of a folder with velmor and,
when installed, with `pdftotext -raw` and `mutool draw -F stext`, in one run,
alternating the tools file by file, for several rounds. Prints per tool the
median CPU time per page, the ratio to velmor, and the peak resident memory.

    bench/peers.py [--velmor PATH] [--rounds N] [--fonts-dir DIR] [FOLDER]

CPU time is user plus system time of the child process (from wait4), so other
load on the machine changes it little. Each tool is started through the small
run_measured program of the build (--measure): a child forked from this script
would report the script's own resident size as its peak. A file a tool fails
on is left out for every tool, so that the comparison stays over the same pages.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.dirname(HERE)


def run_measured(measure, argv):
    """Runs argv with output discarded; returns (exit status, cpu seconds, peak rss KiB)."""
    with open(os.devnull, "wb") as devnull:
        proc = subprocess.run([measure] + argv, stdout=devnull, stderr=subprocess.PIPE)
    fields = proc.stderr.decode("utf-8", "replace").strip().splitlines()[-1].split()
    status, user, system, peak = int(fields[0]), float(fields[1]), float(fields[2]), int(fields[3])
    return status, user + system, peak


def page_count(velmor, path):
    out = subprocess.run([velmor, "info", path], capture_output=True, text=True)
    for line in out.stdout.splitlines():
        if line.startswith("pages:"):
            try:
                return int(line.split(":", 1)[1])
            except ValueError:
                return 0
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("folder", nargs="?", default=os.path.join(SRC, "..", "shared", "corpus"))
    ap.add_argument("--velmor", default=os.path.join(SRC, "build", "tools", "velmor"))
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--fonts-dir", default=None)
    ap.add_argument("--measure", default=os.path.join(SRC, "build", "bench", "run_measured"))
    args = ap.parse_args()

    velmor = os.path.abspath(args.velmor)
    if not os.access(velmor, os.X_OK):
        sys.exit("peers.py: no velmor at %s (build it, or pass --velmor)" % velmor)
    measure = os.path.abspath(args.measure)
    if not os.access(measure, os.X_OK):
        sys.exit("peers.py: no run_measured at %s (build the bench folder, or pass --measure)" % measure)
    files = sorted(os.path.join(args.folder, f) for f in os.listdir(args.folder) if f.endswith(".pdf"))
    pages = {f: page_count(velmor, f) for f in files}
    files = [f for f in files if pages[f] > 0]
    if not files:
        sys.exit("peers.py: no readable PDF in %s" % args.folder)

    velmor_argv = [velmor] + (["--fonts-dir", args.fonts_dir] if args.fonts_dir else [])
    tools = [("velmor", lambda f: velmor_argv + ["letters", f])]
    if shutil.which("pdftotext"):
        tools.append(("pdftotext -raw", lambda f: ["pdftotext", "-q", "-raw", f, "-"]))
    if shutil.which("mutool"):
        tools.append(("mutool stext", lambda f: ["mutool", "draw", "-q", "-F", "stext", "-o", os.devnull, f]))

    cpu = {name: {f: [] for f in files} for name, _ in tools}
    rss = {name: 0 for name, _ in tools}
    failed = set()
    for r in range(args.rounds):
        # Alternate the order of the tools from round to round.
        order = tools if r % 2 == 0 else list(reversed(tools))
        for f in files:
            for name, argv in order:
                status, seconds, peak = run_measured(measure, argv(f))
                if status != 0:
                    failed.add((name, f))
                cpu[name][f].append(seconds)
                rss[name] = max(rss[name], peak)
        print("round %d of %d done" % (r + 1, args.rounds), file=sys.stderr)

    bad_files = {f for _, f in failed}
    for name, f in sorted(failed):
        print("note: %s failed on %s (file left out)" % (name, os.path.basename(f)), file=sys.stderr)
    kept = [f for f in files if f not in bad_files]
    total_pages = sum(pages[f] for f in kept)

    def per_page(name):
        # Median over the rounds of the whole folder's CPU time, over its pages.
        rounds = [sum(cpu[name][f][r] for f in kept) for r in range(args.rounds)]
        return statistics.median(rounds) / total_pages

    base = per_page("velmor")
    print("%d files, %d pages, %d rounds" % (len(kept), total_pages, args.rounds))
    print("%-16s %16s %14s %14s" % ("tool", "cpu ms/page", "x velmor", "peak RSS MiB"))
    for name, _ in tools:
        t = per_page(name)
        print("%-16s %16.3f %14.2f %14.1f" % (name, t * 1000.0, t / base if base else 0.0, rss[name] / 1024.0))
    # The per-file medians show where the time goes.
    if os.environ.get("VELMOR_BENCH_DETAIL"):
        for f in kept:
            cells = ["%9.2f" % (1000.0 * statistics.median(cpu[n][f]) / pages[f]) for n, _ in tools]
            print("%-60s %4d %s" % (os.path.basename(f)[:60], pages[f], " ".join(cells)))


if __name__ == "__main__":
    main()
