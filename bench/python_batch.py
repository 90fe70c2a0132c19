"""Benchmark of qorv.batch: 12 fit projects on a local Dask cluster of 2 worker processes
against the same 12 runs one after the other, in one sitting (timings on a shared machine
vary between sittings; compare forms within one).

usage: QORV_BIN_DIR=build/bin PYTHONPATH=build/python:python /usr/bin/python3 bench/python_batch.py
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

from qorv import batch

ROOT = pathlib.Path(__file__).resolve().parents[1]


def main():
    bin_dir = batch.find_programs()
    work = pathlib.Path(tempfile.mkdtemp(prefix="qorv-bench-batch-"))
    try:
        shutil.copytree(ROOT / "examples" / "Materials_Data", work / "Materials_Data")
        lines = []
        for i in range(12):
            shutil.copytree(ROOT / "examples" / "mc_fit_pole_figures", work / f"pf_{i}")
            lines.append(f"mc_fit pf_{i} --seed={i} --restarts=4")
        manifest = work / "manifest.txt"
        manifest.write_text("\n".join(lines) + "\n")

        def one_by_one(threads):
            start = time.perf_counter()
            for i, line in enumerate(batch.read_manifest(manifest)):
                record = batch.run_task(line, str(work), bin_dir, threads=threads)
                assert record["status"] == 0, record["message"]
            return time.perf_counter() - start

        import distributed
        cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0")
        client = distributed.Client(cluster)
        try:
            batch.run_batch(manifest, client=client, bin_dir=bin_dir)  # warm the workers
            best = {"batch": 1e9, "one by one, 1 thread": 1e9, "one by one, 2 threads": 1e9}
            for _ in range(3):
                start = time.perf_counter()
                records = batch.run_batch(manifest, client=client, bin_dir=bin_dir)
                best["batch"] = min(best["batch"], time.perf_counter() - start)
                assert all(r["status"] == 0 for r in records)
                best["one by one, 1 thread"] = min(best["one by one, 1 thread"], one_by_one(1))
                best["one by one, 2 threads"] = min(best["one by one, 2 threads"], one_by_one(2))
        finally:
            client.close()
            cluster.close()
        for name, seconds in best.items():
            print(f"{name:24s} {seconds:7.2f} s")
        print(f"batch speed-up over one by one on 1 thread: {best['one by one, 1 thread'] / best['batch']:.2f}x, "
              f"on 2 threads: {best['one by one, 2 threads'] / best['batch']:.2f}x")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
