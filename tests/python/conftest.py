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


def run_program(program, args, cwd):
    """Runs a built program with empty standard input; returns (status, console text)."""
    done = subprocess.run([str(BIN_DIR / program), *args], cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
    return done.returncode, done.stdout.decode("utf-8", "replace")
