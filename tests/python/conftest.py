"""Shared fixtures of the Python tests: where the built programs and the sources are, and a
fresh working directory holding Materials_Data and a copy of an example."""
import os
import pathlib
import shutil
import subprocess

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("QORV_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
BIN_DIR = pathlib.Path(os.environ.get("QORV_BIN_DIR", SOURCE_DIR / "build" / "bin"))


@pytest.fixture
def workdir(tmp_path):
    shutil.copytree(SOURCE_DIR / "examples" / "Materials_Data", tmp_path / "Materials_Data")
    return tmp_path


def copy_example(workdir, name):
    shutil.copytree(SOURCE_DIR / "examples" / name, workdir / name)
    return workdir / name


def run_program(program, args, cwd, env=None):
    """Runs a built program with empty standard input; returns (status, console text)."""
    done = subprocess.run([str(BIN_DIR / program), *args], cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600, env=env)
    return done.returncode, done.stdout.decode("utf-8", "replace")


@pytest.fixture
def gnuplot_tables(tmp_path):
    """An environment whose gnuplot is a stand-in that keeps a copy of the tables and
    scripts the programs leave in the working directory for it (they remove them after
    the plot), and the folder the copies go to."""
    bin_dir, kept = tmp_path / "stand-in", tmp_path / "kept-tables"
    bin_dir.mkdir()
    kept.mkdir()
    stub = bin_dir / "gnuplot"
    stub.write_text("#!/bin/sh\nfor f in *.dat *.txt; do [ -f \"$f\" ] && cp \"$f\" \"$QORV_KEPT_TABLES/\"; done\nexit 0\n")
    stub.chmod(0o755)
    env = dict(os.environ, PATH=f"{bin_dir}{os.pathsep}{os.environ.get('PATH', '')}", QORV_KEPT_TABLES=str(kept))
    return env, kept


def agrees(value, text):
    """The value rounds to the number as printed: within half a unit of its last digit."""
    text = text.strip()
    mantissa, _, exponent = text.lower().partition("e")
    decimals = len(mantissa.split(".")[1]) if "." in mantissa else 0
    unit = 10.0 ** (int(exponent) if exponent else 0) * 10.0 ** -decimals
    return abs(value - float(text)) <= 0.5 * unit * (1 + 1e-9) + 1e-12 * abs(value)
