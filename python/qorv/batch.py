"""Batches of runs on a Dask distributed cluster.

A manifest lists one run per line, ``<program> <project folder> [options]``: the program
(``qorv_mc_fit`` or just ``mc_fit``), the project folder relative to the manifest, and the
program's options (``--restarts=8``, ``--seed=3``, ...). ``#`` starts a comment. A folder outside the manifest's folder (``../other``) or an
absolute one is used by its full path. Every run
becomes one task on the cluster. A task runs in a working directory of its own that mirrors
the manifest's folder (every entry of that folder linked into it), so that ``Materials_Data``
beside the manifest and every path that a project's files give relative to the working
directory (the fit's measured files) resolve as in a run started from the manifest's
folder, while temporary plot files of parallel runs never meet. ``Materials_Data`` can be
given per line with ``--materials=DIR`` (relative to the manifest), and a project folder
that holds a ``Materials_Data`` of its own uses that one.

Each task runs the program with ``--json --no-wait --plot=none`` (unless the line gives
``--plot=...``) and ``--threads`` set to the worker's share of cores, and returns the
program's summary. A run that fails comes back as a record with its status and message
and never stops the batch; the tasks of a worker that is lost are run again by the
scheduler. The results, one per manifest line and in its order, are written beside the
manifest as ``batch-results.csv`` (folder, program, status, message and the summary's key
numbers) and ``batch-results.json`` (the full summaries).

From the shell::

    python3 -m qorv.batch MANIFEST [--scheduler ADDRESS] [--workers N]

Without an address a local cluster of N worker processes (default: one per core) is
started for the batch and closed after it.
"""
import argparse
import csv
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import uuid
from dataclasses import dataclass, field

PROGRAMS = ("qorv_pole_figure", "qorv_detector", "qorv_scan", "qorv_mc_fit", "qorv_schmid")


class ManifestError(ValueError):
    """A manifest line that cannot be a run."""


@dataclass
class Run:
    """One line of a manifest."""

    line: int
    program: str
    folder: str
    options: list = field(default_factory=list)
    materials: str = ""  # --materials=DIR of the line, relative to the manifest


def read_manifest(path):
    """The runs of a manifest, in order. A line with an unknown program or without a folder
    raises ManifestError naming the file and the line."""
    runs = []
    with open(path, encoding="utf-8") as f:
        for number, text in enumerate(f, start=1):
            fields = text.split("#", 1)[0].split()
            if not fields:
                continue
            program = fields[0] if fields[0].startswith("qorv_") else "qorv_" + fields[0]
            if program not in PROGRAMS:
                raise ManifestError(f"{path}, line {number}: unknown program {fields[0]!r} "
                                    f"(one of {', '.join(PROGRAMS)})")
            if len(fields) < 2 or fields[1].startswith("--"):
                raise ManifestError(f"{path}, line {number}: a run is '<program> <project folder> [options]'")
            run = Run(number, program, fields[1])
            for option in fields[2:]:
                if option.startswith("--materials="):
                    run.materials = option.split("=", 1)[1]
                elif option.startswith("--"):
                    run.options.append(option)
                else:
                    raise ManifestError(f"{path}, line {number}: options start with '--', not {option!r}")
            runs.append(run)
    return runs


def find_programs(bin_dir=None):
    """The folder of the five programs: `bin_dir`, else $QORV_BIN_DIR, else the folder of
    qorv_mc_fit on the search path."""
    for candidate in (bin_dir, os.environ.get("QORV_BIN_DIR")):
        if candidate:
            return str(pathlib.Path(candidate).resolve())
    found = shutil.which("qorv_mc_fit")
    if found:
        return str(pathlib.Path(found).resolve().parent)
    raise FileNotFoundError("the qorv programs were not found: give bin_dir, set QORV_BIN_DIR or put them "
                            "on the search path")


def _worker_threads():
    """The cores of this worker: its thread slots when it runs inside a Dask worker."""
    try:
        from distributed import get_worker
        worker = get_worker()
        nthreads = getattr(worker, "nthreads", None) or getattr(getattr(worker, "state", None), "nthreads", None)
        if nthreads:
            return int(nthreads)
    except (ImportError, ValueError):
        pass
    return 1


def _link_entries(source, target, skip=()):
    for entry in os.listdir(source):
        if entry not in skip:
            os.symlink(os.path.join(source, entry), os.path.join(target, entry))


def run_task(run, base_dir, bin_dir, threads=None):
    """Runs one manifest line in a private working directory; returns its record: folder,
    program, status, message and summary (None when the run wrote none)."""
    base_dir = os.path.abspath(base_dir)
    record = {"line": run.line, "folder": run.folder, "program": run.program, "status": -1, "message": "",
              "summary": None}
    work = tempfile.mkdtemp(prefix="qorv-task-")
    try:
        materials = None
        if run.materials:
            materials = os.path.join(base_dir, run.materials)
        elif os.path.isdir(os.path.join(base_dir, run.folder, "Materials_Data")):
            materials = os.path.join(base_dir, run.folder, "Materials_Data")
        _link_entries(base_dir, work, skip=("Materials_Data",) if materials else ())
        if materials:
            os.symlink(materials, os.path.join(work, "Materials_Data"))
        # A folder outside the manifest's folder is not in the mirror: it is given by its full path.
        folder = run.folder
        if os.path.isabs(folder) or os.path.normpath(folder).startswith(".."):
            folder = os.path.normpath(os.path.join(base_dir, folder))
        summary_path = os.path.join(base_dir, folder, run.program + "-summary.json")
        if os.path.exists(summary_path):
            os.remove(summary_path)
        options = list(run.options)
        if not any(o.startswith("--plot=") for o in options):
            options.append("--plot=none")
        if not any(o.startswith("--threads=") for o in options):
            options.append(f"--threads={threads or _worker_threads()}")
        command = [os.path.join(bin_dir, run.program), folder, "--json", "--no-wait", *options]
        done = subprocess.run(command, cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
        record["status"] = done.returncode
        if os.path.exists(summary_path):
            with open(summary_path, encoding="utf-8") as f:
                record["summary"] = json.load(f)
            record["message"] = record["summary"].get("message", "").strip()
        if done.returncode != 0 and not record["message"]:
            record["message"] = done.stdout.decode("utf-8", "replace").strip()[-2000:]
    except Exception as error:  # a task never raises: its failure is a record
        record["message"] = f"{type(error).__name__}: {error}"
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return record


def key_numbers(summary):
    """The scalar results of a summary, nested records flattened with '.'."""
    numbers = {}

    def walk(prefix, value):
        if isinstance(value, dict):
            for key, item in value.items():
                walk(f"{prefix}.{key}" if prefix else key, item)
        elif isinstance(value, (int, float, str, bool)) or value is None:
            numbers[prefix] = value

    if summary:
        walk("", summary.get("results", {}))
    return numbers


def write_results(records, directory):
    """batch-results.csv and batch-results.json in `directory`; returns their paths."""
    directory = pathlib.Path(directory)
    columns = []
    rows = []
    for record in records:
        row = {"folder": record["folder"], "program": record["program"], "status": record["status"],
               "message": " ".join(record["message"].split())}
        row.update(key_numbers(record["summary"]))
        rows.append(row)
        columns += [c for c in row if c not in columns]
    csv_path, json_path = directory / "batch-results.csv", directory / "batch-results.json"
    with open(csv_path, "w", newline="", encoding="utf-8") as f:
        writer = csv.DictWriter(f, fieldnames=columns)
        writer.writeheader()
        writer.writerows(rows)
    with open(json_path, "w", encoding="utf-8") as f:
        json.dump(records, f, indent=2)
        f.write("\n")
    return csv_path, json_path


def run_batch(manifest, client=None, scheduler=None, workers=None, bin_dir=None, retries=3):
    """Runs every line of `manifest` as a task on `client` (a distributed.Client), or on the
    scheduler at `scheduler`, or on a local cluster of `workers` processes started for the
    batch. Returns the records in manifest order and writes the two result files beside the
    manifest."""
    from distributed import Client, LocalCluster

    manifest = pathlib.Path(manifest).resolve()
    runs = read_manifest(manifest)
    programs = find_programs(bin_dir)
    cluster = None
    own_client = client is None
    if own_client:
        if scheduler:
            client = Client(scheduler)
        else:
            cluster = LocalCluster(n_workers=workers or os.cpu_count() or 1, threads_per_worker=1, processes=True,
                                   dashboard_address=":0")
            client = Client(cluster)
    try:
        # Keys of their own: a batch run again is run again, never taken from the cluster's memory.
        tag = uuid.uuid4().hex[:12]
        futures = [client.submit(run_task, run, str(manifest.parent), programs, key=f"qorv-{tag}-{i}-{run.folder}",
                                 pure=False, retries=retries) for i, run in enumerate(runs)]
        records = client.gather(futures)
    finally:
        if own_client:
            client.close()
            if cluster is not None:
                cluster.close()
    write_results(records, manifest.parent)
    return records


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m qorv.batch",
                                     description="Runs the lines of a manifest as tasks on a Dask cluster.")
    parser.add_argument("manifest", help="one run per line: <program> <project folder> [options]")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler (default: a local cluster)")
    parser.add_argument("--workers", type=int, help="worker processes of the local cluster (default: one per core)")
    parser.add_argument("--bin-dir", help="folder of the qorv programs (default: $QORV_BIN_DIR or the search path)")
    args = parser.parse_args(argv)
    try:
        records = run_batch(args.manifest, scheduler=args.scheduler, workers=args.workers, bin_dir=args.bin_dir)
    except (ManifestError, FileNotFoundError, OSError) as error:
        print(f"ERROR! {error}", file=sys.stderr)
        return 2
    failed = [r for r in records if r["status"] != 0]
    directory = pathlib.Path(args.manifest).resolve().parent
    print(f"{len(records)} runs, {len(failed)} failed; results in {directory / 'batch-results.csv'} and "
          f"{directory / 'batch-results.json'}")
    for r in failed:
        print(f"  line {r['line']}: {r['program']} {r['folder']}: status {r['status']}: "
              f"{' '.join(r['message'].split())[-300:]}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
