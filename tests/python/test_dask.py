"""velmor.dask: the walk of batch, the same outputs as batch on a local
cluster of two worker processes, a worker killed mid-run, and a file whose
worker dies every time."""

import os
import shutil
import signal
import subprocess
import threading
import time
from pathlib import Path

import pytest

from pdf_fixtures import slow_pdf, text_page, write_pdf

distributed = pytest.importorskip("distributed")
import dask  # noqa: E402  (after the skip: distributed brings it)

from velmor import dask as velmor_dask  # noqa: E402


def good_pdf(path, words):
    return write_pdf(path, [(text_page([words]), (0, 0, 612, 792), 0)])


def files_under(folder):
    """{relative path: bytes} of every file under folder."""
    folder = Path(folder)
    return {str(p.relative_to(folder)): p.read_bytes()
            for p in sorted(folder.rglob("*")) if p.is_file()}


def run_batch(tool, *args):
    proc = subprocess.run([tool, "batch", *map(str, args)], capture_output=True)
    return proc.returncode, proc.stdout.decode(), proc.stderr.decode()


def wait_for_strays(out_dir):
    """The batch processes of a worker that was killed finish on their own:
    wait until none writes under out_dir any more."""
    marker = os.fsencode(str(out_dir))
    for _ in range(600):
        busy = False
        for pid in os.listdir("/proc"):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    busy = busy or marker in f.read()
            except OSError:
                continue
        if not busy:
            return
        time.sleep(0.1)


@pytest.fixture
def collection(tmp_path):
    """A folder of good, damaged, encrypted, empty, non-PDF and slow files."""
    folder = tmp_path / "in"
    (folder / "sub" / "deeper").mkdir(parents=True)
    good_pdf(folder / "a.pdf", b"Alpha")
    good_pdf(folder / "sub" / "deeper" / "B.PDF", b"Beta")
    good_pdf(folder / "sub" / "c.pdf", b"Gamma")
    (folder / "d-damaged.pdf").write_bytes(b"%PDF-1.4\nnothing of a PDF here\n")
    (folder / "e-empty.pdf").write_bytes(b"")
    (folder / "f-text.pdf").write_bytes(b"plain text\n")
    (folder / "notes.txt").write_bytes(b"not read\n")
    slow_pdf(folder / "z-slow.pdf")
    if shutil.which("qpdf"):
        subprocess.run(["qpdf", "--encrypt", "secret", "owner", "256", "--",
                        str(folder / "a.pdf"), str(folder / "g-encrypted.pdf")], check=True)
    return folder


def local_client(workers=2, allowed_failures=None):
    config = {}
    if allowed_failures is not None:
        config["distributed.scheduler.allowed-failures"] = allowed_failures
    with dask.config.set(config):
        cluster = distributed.LocalCluster(n_workers=workers, threads_per_worker=1,
                                           processes=True, dashboard_address=None)
    return distributed.Client(cluster), cluster


def test_inputs_walk_as_batch_does(tool, tmp_path):
    """inputs() lists the files batch lists, with the outputs it writes."""
    folder = tmp_path / "in"
    names = ("a.pdf", "Sub/B.PDF", "sub/c.Pdf", "sub/x.pdf/y.pdf", "out/z.pdf", "n.txt", ".pdf")
    for name in names:
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(b"not a PDF\n")
    os.symlink(folder / "a.pdf", folder / "link.pdf")
    os.symlink(folder / "Sub", folder / "dirlink")
    os.symlink(folder / "missing", folder / "dangling.pdf")
    os.mkfifo(folder / "fifo.pdf")
    direct = tmp_path / "direct.pdf"
    direct.write_bytes(b"not a PDF\n")
    out = folder / "out"
    status, report, _ = run_batch(tool, folder, direct, "-o", out, "--report", "-", "-q")
    assert status == 1
    rows = [line.split("\t") for line in report.splitlines()[1:]]
    listed = [(row[0], row[6]) for row in rows]
    files, unreadable = velmor_dask.inputs([str(folder), str(direct)], str(out))
    assert files == listed
    assert unreadable == []
    assert [Path(f).relative_to(folder).as_posix() for f, _ in files[:-1]] == [
        ".pdf", "Sub/B.PDF", "a.pdf", "link.pdf", "sub/c.Pdf", "sub/x.pdf/y.pdf"]
    assert files[-1] == (str(direct), str(out / "direct.pdf.tsv"))
    with pytest.raises(ValueError, match="would both write"):
        twice = folder / "sub" / "x.pdf" / ".." / ".." / "a.pdf"
        velmor_dask.inputs([str(folder / "a.pdf"), str(twice)], str(out))


# The slow file runs into it; the good and encrypted ones must finish within
# it on a loaded machine too.
SLOW_TIMEOUT = 3


def test_same_outputs_as_batch(tool, collection, tmp_path):
    batch_out, dask_out = tmp_path / "batch", tmp_path / "dask"
    status, _, stderr = run_batch(tool, collection, "-o", batch_out, "--timeout", str(SLOW_TIMEOUT))
    assert status == 1, stderr
    client, cluster = local_client()
    try:
        summary = velmor_dask.extract([str(collection)], str(dask_out), client, timeout=SLOW_TIMEOUT)
        assert files_under(dask_out) == files_under(batch_out)
        encrypted = 1 if shutil.which("qpdf") else 0
        assert (summary.ok, summary.failed, summary.skipped) == (3, 4 + encrypted, 0)
        assert summary.pages >= 3
        reasons = {Path(r.file).name: (r.reason, r.detail) for r in summary.failures}
        assert reasons["z-slow.pdf"] == ("timeout", "timeout after %d s" % SLOW_TIMEOUT)
        assert reasons["d-damaged.pdf"] == ("error", "damaged beyond repair (status 524)")
        # Again: the outputs that are up to date are skipped, the failures redone.
        again = velmor_dask.extract([str(collection)], str(dask_out), client, timeout=SLOW_TIMEOUT)
        assert (again.ok, again.failed, again.skipped) == (0, 4 + encrypted, 3)
        assert files_under(dask_out) == files_under(batch_out)
        forced = velmor_dask.extract([str(collection / "a.pdf")], str(tmp_path / "one"), client,
                                     format="json", force=True)
        status, _, _ = run_batch(tool, collection / "a.pdf", "-o", tmp_path / "one-batch",
                                 "--format", "json")
        assert status == 0 and forced.ok == 1
        assert files_under(tmp_path / "one") == files_under(tmp_path / "one-batch")
    finally:
        client.close()
        cluster.close()


def test_worker_killed_mid_run(tool, tmp_path):
    """A worker process killed while its tasks run: the run ends, and every
    file has its output or its failure."""
    folder = tmp_path / "in"
    folder.mkdir()
    for i in range(4):
        good_pdf(folder / ("good%d.pdf" % i), b"Good %d" % i)
        slow_pdf(folder / ("slow%d.pdf" % i))
    batch_out, dask_out = tmp_path / "batch", tmp_path / "dask"
    run_batch(tool, folder, "-o", batch_out, "--timeout", "2")
    client, cluster = local_client()
    try:
        done = {}
        runner = threading.Thread(target=lambda: done.update(summary=velmor_dask.extract(
            [str(folder)], str(dask_out), client, timeout=2)))
        runner.start()
        busy = {}
        for _ in range(600):
            busy = {w: keys for w, keys in client.processing().items() if keys}
            if busy:
                break
            time.sleep(0.05)
        assert busy, "no task ever ran"
        pids = client.run(os.getpid)
        victim = next(iter(busy))
        os.kill(pids[victim], signal.SIGKILL)
        runner.join(300)
        assert not runner.is_alive()
        summary = done["summary"]
        assert len(summary.results) == 8
        # A good file done by the killed worker before its result was
        # collected is run again and finds its output up to date.
        assert (summary.ok + summary.skipped, summary.failed) == (4, 4), summary.failures
        assert all(r.reason == "timeout" for r in summary.failures)
        wait_for_strays(dask_out)
        assert files_under(dask_out) == files_under(batch_out)
    finally:
        client.close()
        cluster.close()


def test_a_file_whose_worker_keeps_dying(tmp_path):
    """A task that kills every worker it runs on ends as a failure after the
    scheduler's allowed failures; the other files are done."""
    folder = tmp_path / "in"
    folder.mkdir()
    good_pdf(folder / "doomed.pdf", b"Doomed")
    good_pdf(folder / "fine.pdf", b"Fine")

    class KillOnStart(distributed.WorkerPlugin):
        """Ends the worker's process when the task of doomed.pdf starts."""

        def transition(self, key, start, finish, **kwargs):
            if finish == "executing" and "doomed.pdf" in str(key):
                os.kill(os.getpid(), signal.SIGKILL)

    client, cluster = local_client(allowed_failures=1)
    try:
        client.register_worker_plugin(KillOnStart())
        summary = velmor_dask.extract([str(folder)], str(tmp_path / "out"), client)
    finally:
        client.close()
        cluster.close()
    # fine.pdf may have been done by a worker that doomed.pdf then killed
    # before its result was collected: run again, it finds its output.
    assert (summary.ok + summary.skipped, summary.failed) == (1, 1), summary.results
    failure = summary.failures[0]
    assert (Path(failure.file).name, failure.reason, failure.detail) == (
        "doomed.pdf", "worker died", "worker died 2 times")
    assert (tmp_path / "out" / "failures.tsv").read_text() == (
        "file\treason\tdetail\n%s\tworker died\tworker died 2 times\n" % failure.file)
    assert (tmp_path / "out" / "fine.pdf.tsv").is_file()


def test_retries_belong_to_the_cluster_made_here(tmp_path):
    with pytest.raises(ValueError, match="allowed-failures"):
        velmor_dask.extract([], str(tmp_path), client=object(), retries=2)
