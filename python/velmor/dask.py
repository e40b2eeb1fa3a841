"""The letters of collections larger than one machine, on a Dask cluster.

    from velmor.dask import extract

    summary = extract(["scans/"], "letters/")            # a local cluster
    summary = extract(["/shared/scans"], "/shared/letters",
                      client=Client("tcp://scheduler:8786"))
    print(summary.ok, summary.failed, summary.skipped, summary.pages)

extract() does what ``velmor batch`` does, with a file per task: the same
walk of the inputs (inputs()), the same output files, the same skipping of
outputs that are up to date, and the same failures.tsv. Each task runs the
tool on its one file, as ``velmor batch FILE -o FOLDER --jobs 1``, so the
outputs are byte for byte those of batch and a file that fails, hangs or
takes too much memory fails with the same reason. A task never raises for a
bad file; it gives a Result. A worker that dies while it runs a task is
replaced and the task run again by the scheduler, up to its allowed-failures
setting; a file whose worker died every time ends as a failure ("worker died
N times") instead of being run for ever. (A file done by a worker that died
before its result was collected is run again, and then counts as skipped:
its output is there.)

The paths must be the same on every worker (a shared file system), and the
workers need this package and the tool: $VELMOR_TOOL, else the tool built
beside the library the package loads (BUILD/tools/velmor), else ``velmor`` on
the PATH.

Requires Dask's distributed scheduler (Debian: python3-distributed).
"""

import csv
import io
import os
import shutil
import stat
import subprocess
import tempfile
import time
import uuid
from dataclasses import dataclass, field
from typing import List, Optional

from . import _library

FORMATS = ("tsv", "json")


class ToolNotFoundError(RuntimeError):
    """No velmor tool on this machine."""


@dataclass
class Result:
    """What became of one file. status: ok, skipped or failed; reason and
    detail as in failures.tsv (error, timeout, memory, crashed, worker died)."""

    file: str
    status: str
    reason: str = ""
    detail: str = ""
    pages: int = 0
    seconds: float = 0.0
    output: str = ""


@dataclass
class Summary:
    """The end of a run: the counts, every Result (in input order) and the
    failures (those of failures.tsv, in its order)."""

    ok: int = 0
    failed: int = 0
    skipped: int = 0
    pages: int = 0
    seconds: float = 0.0
    results: List[Result] = field(default_factory=list)
    failures: List[Result] = field(default_factory=list)


def find_tool():
    """The tool's path: $VELMOR_TOOL, else BUILD/tools/velmor beside the
    BUILD/src library the package loads, else ``velmor`` on the PATH."""
    explicit = os.environ.get("VELMOR_TOOL")
    if explicit:
        return explicit
    library = _library.find_library()
    if os.path.isabs(library):
        candidate = os.path.join(os.path.dirname(os.path.dirname(library)), "tools", "velmor")
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return candidate
    found = shutil.which("velmor")
    if not found:
        raise ToolNotFoundError("no velmor tool: set VELMOR_TOOL, build it, or put it on the PATH")
    return found


def _ends_with_pdf(name):
    return name[-4:].lower() == ".pdf"


def inputs(paths, out_dir, format="tsv"):
    """The walk of ``velmor batch``: ([(input, output), ...], [(folder, why), ...]).

    A folder given is walked for the PDF files in it and its subfolders (a
    name ending in .pdf in any case; regular files and links to them; links
    to folders not followed; out_dir left out), sorted by their path inside
    the folder (bytes), each written to out_dir/PATH.FORMAT; a file given goes
    to out_dir/NAME.FORMAT. Folders that cannot be read come second. Two
    inputs that would write one output raise ValueError.
    """
    if format not in FORMATS:
        raise ValueError("format is tsv or json, not %r" % (format,))
    out_dir = os.fspath(out_dir)
    extension = "." + format
    try:
        out_stat = os.stat(out_dir)
        out_key = (out_stat.st_dev, out_stat.st_ino)
    except OSError:
        out_key = None
    files, unreadable = [], []

    def walk(root, relative, found):
        folder = os.path.join(root, relative) if relative else root
        try:
            entries = list(os.scandir(folder))
        except OSError as exc:
            unreadable.append((folder, "cannot read the folder: " + exc.strerror))
            return
        for entry in entries:
            path = relative + "/" + entry.name if relative else entry.name
            try:
                if entry.is_dir(follow_symlinks=False):
                    st = entry.stat(follow_symlinks=False)
                    if (st.st_dev, st.st_ino) != out_key:
                        walk(root, path, found)
                elif _ends_with_pdf(entry.name) and entry.is_file():
                    found.append(path)
            except OSError:
                continue

    for given in paths:
        given = os.fspath(given)
        if given == "-":
            raise ValueError("batch reads files and folders, not standard input")
        try:
            st = os.stat(given)
        except OSError:
            st = None
        if st is None or not stat.S_ISDIR(st.st_mode):
            files.append((given, os.path.join(out_dir, os.path.basename(given)) + extension))
            continue
        if (st.st_dev, st.st_ino) == out_key:
            continue
        found = []
        walk(given, "", found)
        for relative in sorted(found, key=os.fsencode):
            files.append((os.path.join(given, relative),
                          os.path.join(out_dir, relative) + extension))

    seen = {}
    for given, output in files:
        if output in seen:
            raise ValueError("%s and %s would both write %s" % (seen[output], given, output))
        seen[output] = given
    return files, unreadable


def _failed(file, reason, detail, output="", seconds=0.0):
    return Result(file=file, status="failed", reason=reason, detail=detail, seconds=seconds,
                  output=output)


def extract_file(path, output, *, format="tsv", timeout=60, max_rss_mb=2048, force=False,
                 tool=None, tool_options=()):
    """One file as a task does it: ``velmor batch`` on that file into the
    folder of output, its row of the report read back as a Result."""
    started = time.monotonic()
    try:
        tool = tool or find_tool()
    except ToolNotFoundError as exc:
        return _failed(path, "error", str(exc), output)
    command = [tool, *tool_options, "batch", "-o", os.path.dirname(output) or ".", "--jobs", "1",
               "--format", format, "--timeout", "%g" % timeout, "--max-rss", str(int(max_rss_mb)),
               "-q", "--report", "-"]
    if force:
        command.append("--force")
    command += ["--", path]
    # The tool keeps the time limit; this one only guards against the tool
    # itself never ending.
    guard = timeout + 60 if timeout else None
    try:
        proc = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=guard)
    except subprocess.TimeoutExpired:
        return _failed(path, "timeout", "timeout after %g s" % timeout, output,
                       time.monotonic() - started)
    except OSError as exc:
        return _failed(path, "error", "cannot run %s: %s" % (tool, exc.strerror), output)
    text = proc.stdout.decode("utf-8", "surrogateescape")
    rows = list(csv.reader(io.StringIO(text, newline=""), delimiter="\t"))
    if len(rows) != 2 or len(rows[1]) != 7:
        message = proc.stderr.decode("utf-8", "replace").strip().splitlines()
        return _failed(path, "error", message[0] if message else "exit status %d" % proc.returncode,
                       output, time.monotonic() - started)
    file, status, reason, detail, pages, seconds, written = rows[1]
    return Result(file=file, status=status, reason=reason, detail=detail, pages=int(pages),
                  seconds=float(seconds), output=written)


def _tsv_field(text):
    """The tool's TSV field: quoted when it holds a tab, line feed, carriage
    return or double quote, or starts or ends with a space."""
    if text and (text[0] == " " or text[-1] == " " or any(c in text for c in "\t\n\r\"")):
        return '"' + text.replace('"', '""') + '"'
    return text


def write_failures(path, unreadable, failures):
    """failures.tsv as batch writes it, complete or not at all."""
    lines = ["file\treason\tdetail\n"]
    lines += ["%s\terror\t%s\n" % (_tsv_field(folder), _tsv_field(why))
              for folder, why in unreadable]
    lines += ["%s\t%s\t%s\n" % (_tsv_field(r.file), r.reason, _tsv_field(r.detail))
              for r in failures]
    folder = os.path.dirname(path) or "."
    fd, partial = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", dir=folder)
    try:
        with os.fdopen(fd, "w", encoding="utf-8", errors="surrogateescape", newline="") as f:
            f.writelines(lines)
        mask = os.umask(0)
        os.umask(mask)
        os.chmod(partial, 0o666 & ~mask)
        os.replace(partial, path)
    except BaseException:
        os.unlink(partial)
        raise


def extract(paths, out_dir, client=None, *, format="tsv", timeout=60, max_rss_mb=2048,
            force=False, retries=None, tool=None, tool_options=()):
    """The letters of every PDF file of paths (files and folders) into out_dir,
    a file per task on the cluster of client (None: a local cluster of worker
    processes, one per core, made and closed here). Returns a Summary and
    writes out_dir/failures.tsv.

    format, timeout (seconds, 0: none), max_rss_mb (0: none) and force are
    batch's --format, --timeout, --max-rss and --force. retries: how many
    times a file is run again after its worker died, for the local cluster
    made here (the scheduler's allowed-failures; None: its default, 3); a
    client's scheduler keeps its own setting. tool: the tool's path on the
    workers (None: find_tool() on each); tool_options: the tool's options
    before the command (e.g. ["--password", PW]).
    """
    import dask
    from distributed import Client, LocalCluster, as_completed
    from distributed.scheduler import KilledWorker

    out_dir = os.fspath(out_dir)
    os.makedirs(out_dir, exist_ok=True)
    files, unreadable = inputs(paths, out_dir, format)
    own_cluster = None
    if client is None:
        config = {} if retries is None else {"distributed.scheduler.allowed-failures": int(retries)}
        with dask.config.set(config):
            own_cluster = LocalCluster(processes=True, threads_per_worker=1,
                                       n_workers=os.cpu_count() or 1, dashboard_address=None)
            client = Client(own_cluster)
    elif retries is not None:
        raise ValueError("retries applies to the local cluster extract makes; a scheduler of "
                         "your own takes distributed.scheduler.allowed-failures")
    started = time.monotonic()
    run = uuid.uuid4().hex[:12]
    try:
        futures = {}
        for index, (given, output) in enumerate(files):
            key = "velmor-%s-%d-%s" % (run, index, os.path.basename(given))
            future = client.submit(extract_file, given, output, format=format, timeout=timeout,
                                   max_rss_mb=max_rss_mb, force=force, tool=tool,
                                   tool_options=list(tool_options), key=key, pure=False)
            futures[future] = index
        results = [None] * len(files)
        for future in as_completed(futures):
            index = futures[future]
            given, output = files[index]
            # The result, waited for: a worker that died holding it has the
            # file run again, even after as_completed named it finished.
            try:
                results[index] = future.result()
            except KilledWorker as error:
                deaths = getattr(error, "allowed_failures", 0) + 1
                results[index] = _failed(given, "worker died", "worker died %d times" % deaths,
                                         output)
            except Exception as error:  # the scheduler's, never a bad file's
                results[index] = _failed(given, "error", "%s: %s" % (type(error).__name__, error),
                                         output)
            future.release()
    finally:
        if own_cluster is not None:
            client.close()
            own_cluster.close()
    summary = Summary(results=results, seconds=time.monotonic() - started)
    for result in results:
        summary.pages += result.pages
        if result.status == "ok":
            summary.ok += 1
        elif result.status == "skipped":
            summary.skipped += 1
        else:
            summary.failed += 1
            summary.failures.append(result)
    summary.failed += len(unreadable)
    early = [_failed(folder, "error", why) for folder, why in unreadable]
    summary.failures = early + summary.failures
    write_failures(os.path.join(out_dir, "failures.tsv"), unreadable,
                   [r for r in results if r.status == "failed"])
    return summary
