"""Batches on a real local Dask cluster (scheduler and worker processes): the same results
as runs one after the other, failures as records, a killed worker losing no task, and the
manifest's rules."""
import csv
import json
import os
import shutil
import signal
import threading
import time

import pytest

from conftest import BIN_DIR, SOURCE_DIR, copy_example

distributed = pytest.importorskip("distributed")
from qorv import batch  # noqa: E402


def fit_projects(workdir, count):
    """`count` copies of the copper fit example (their measured files stay those of
    mc_fit_cu, relative to the working directory) with seeds of their own."""
    copy_example(workdir, "mc_fit_cu")
    lines = []
    for i in range(count):
        shutil.copytree(workdir / "mc_fit_cu", workdir / f"fit_{i}")
        lines.append(f"qorv_mc_fit fit_{i} --seed={100 + i}")
    return lines


def write_manifest(workdir, lines):
    path = workdir / "manifest.txt"
    path.write_text("# a study\n" + "\n".join(lines) + "\n")
    return path


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0")
    with distributed.Client(cluster) as c:
        yield c
    cluster.close()


def test_manifest_lines_and_their_errors(tmp_path):
    path = tmp_path / "m.txt"
    path.write_text("# comment\n\nmc_fit a --seed=3 --materials=data  # tail comment\nqorv_scan b/c\n")
    runs = batch.read_manifest(path)
    assert [(r.program, r.folder, r.options, r.materials) for r in runs] == [
        ("qorv_mc_fit", "a", ["--seed=3"], "data"), ("qorv_scan", "b/c", [], "")]
    for text, part in [("qorv_plot a\n", "unknown program"), ("mc_fit\n", "'<program> <project folder>"),
                       ("mc_fit --seed=1\n", "'<program> <project folder>"), ("mc_fit a seed=1\n", "start with '--'")]:
        path.write_text(text)
        with pytest.raises(batch.ManifestError, match=part):
            batch.read_manifest(path)


def test_a_batch_gives_the_runs_one_after_the_other_and_failures_as_records(workdir, client):
    lines = fit_projects(workdir, 12)
    copy_example(workdir, "scan_cu")
    (workdir / "scan_cu" / "qorv_scan_data.dat").write_text("h = 1\nk = 1\n")  # broken: cut short
    lines.insert(2, "scan scan_cu")
    manifest = write_manifest(workdir, lines)

    records = batch.run_batch(manifest, client=client, bin_dir=BIN_DIR)
    folders = ["fit_0", "fit_1", "scan_cu"] + [f"fit_{i}" for i in range(2, 12)]
    assert [r["folder"] for r in records] == folders
    failed = records[2]
    assert failed["status"] != 0 and failed["message"]
    for record in records[:2] + records[3:]:
        assert record["status"] == 0, record["message"]
        # The same run alone, one after the other, gives the same fit.
        alone = batch.run_task(batch.Run(0, "qorv_mc_fit", record["folder"], [f"--seed={record['summary']['inputs']['fit']['seed']}"]),
                               str(workdir), str(BIN_DIR), threads=1)
        assert alone["summary"]["results"] == record["summary"]["results"]

    with open(workdir / "batch-results.csv") as f:
        rows = list(csv.DictReader(f))
    assert [r["folder"] for r in rows] == folders
    assert float(rows[0]["final_wssr"]) == records[0]["summary"]["results"]["final_wssr"]
    assert rows[2]["status"] == str(failed["status"])
    with open(workdir / "batch-results.json") as f:
        assert json.load(f)[1]["summary"]["program"] == "qorv_mc_fit"


def test_a_killed_worker_loses_no_task(workdir, client):
    # Runs long enough to be caught in the middle: the pole-figure fit with 12 chains each.
    copy_example(workdir, "mc_fit_pole_figures")
    lines = []
    for i in range(6):
        shutil.copytree(workdir / "mc_fit_pole_figures", workdir / f"pf_{i}")
        lines.append(f"mc_fit pf_{i} --restarts=12 --seed={i}")
    manifest = write_manifest(workdir, lines)

    def kill_one_worker():
        time.sleep(1.5)
        pids = client.run(os.getpid)
        os.kill(next(iter(pids.values())), signal.SIGKILL)

    killer = threading.Thread(target=kill_one_worker)
    killer.start()
    records = batch.run_batch(manifest, client=client, bin_dir=BIN_DIR)
    killer.join()
    assert [r["status"] for r in records] == [0] * 6, [r["message"] for r in records]
    assert all(r["summary"]["results"]["chains"][0]["seed"] == i for i, r in enumerate(records))


def test_materials_of_a_line_and_of_a_folder(workdir):
    copy_example(workdir, "scan_cu")
    other = workdir / "elsewhere" / "Materials_Data"
    shutil.copytree(SOURCE_DIR / "examples" / "Materials_Data", other)
    shutil.rmtree(workdir / "Materials_Data")
    run = batch.Run(1, "qorv_scan", "scan_cu", [], materials="elsewhere/Materials_Data")
    assert batch.run_task(run, str(workdir), str(BIN_DIR), threads=1)["status"] == 0
    # Without the line's folder and without one beside the manifest: the run's own message.
    failed = batch.run_task(batch.Run(1, "qorv_scan", "scan_cu"), str(workdir), str(BIN_DIR), threads=1)
    assert failed["status"] == 1 and "Materials_Data" in failed["message"]
    shutil.copytree(other, workdir / "scan_cu" / "Materials_Data")
    assert batch.run_task(batch.Run(1, "qorv_scan", "scan_cu"), str(workdir), str(BIN_DIR), threads=1)["status"] == 0


def test_the_command_line_runs_a_local_cluster(workdir):
    manifest = write_manifest(workdir, fit_projects(workdir, 2))
    assert batch.main([str(manifest), "--workers", "2", "--bin-dir", str(BIN_DIR)]) == 0
    with open(workdir / "batch-results.json") as f:
        assert [r["status"] for r in json.load(f)] == [0, 0]
