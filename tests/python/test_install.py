"""The two ways to install the package: `pip install --no-build-isolation --no-index .` from a
copy of the sources into a fresh virtual environment (it builds the module with CMake),
and `cmake --install` of the build into a prefix; either imports from outside the source
tree and computes."""
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR

# Imported from a folder with nothing of the project in it: where the package came from,
# and a pole figure and a diffraction card from the shipped material data.
CHECK = """
import qorv, sys
print(qorv.__file__)
pf = qorv.pole_figure(material=qorv.Material("Cu"), texture=qorv.Texture([qorv.Component(fraction=0.6, fwhm=0.2)]),
                      hkl="200", resolution=20)
card = qorv.diffraction_card(material=qorv.Material("Cu"), experiment=qorv.Experiment(wavelength=0.154056),
                             reflections=["1,1,1"])
print(round(pf.max, 1), round(card.two_theta[0], 2))
"""


def check_import(python, cwd, env=None):
    done = subprocess.run([python, "-c", CHECK], cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=120)
    text = done.stdout.decode()
    assert done.returncode == 0, text
    where, numbers = text.split()[0], text.split()[1:]
    # 0.4 + 0.6 * 4 pi / (6 * 2 pi sigma^2) at the {200} pole of the cube component, and
    # copper's 111 line at 43.32 degrees for Cu K-alpha1.
    assert numbers == ["28.1", "43.32"]
    return pathlib.Path(where)


def copy_sources(target):
    """The sources as a clone has them: without build folders and the repository itself."""
    skip = {".git"}
    shutil.copytree(SOURCE_DIR, target,
                    ignore=lambda folder, names: [n for n in names if pathlib.Path(folder) == SOURCE_DIR
                                                  and (n in skip or n.startswith("build"))] +
                    [n for n in names if n.endswith(".egg-info") or n == "__pycache__"])


def test_pip_install_into_a_fresh_virtual_environment(tmp_path):
    sources, venv, elsewhere = tmp_path / "clone", tmp_path / "venv", tmp_path / "elsewhere"
    copy_sources(sources)
    elsewhere.mkdir()
    subprocess.run(["/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable, "-m", "venv",
                    "--system-site-packages", str(venv)], check=True, timeout=300)
    python = str(venv / "bin" / "python")
    env = dict(os.environ, QORV_BUILD_JOBS=os.environ.get("QORV_BUILD_JOBS", "2"))
    env.pop("PYTHONPATH", None)
    done = subprocess.run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "."], cwd=sources,
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=1500)
    assert done.returncode == 0, done.stdout.decode()[-5000:]
    where = check_import(python, elsewhere, env)
    assert venv in where.parents


@pytest.mark.skipif("QORV_BUILD_DIR" not in os.environ, reason="needs the build folder")
def test_cmake_install_into_a_prefix(tmp_path):
    prefix, elsewhere = tmp_path / "prefix", tmp_path / "elsewhere"
    elsewhere.mkdir()
    subprocess.run(["cmake", "--install", os.environ["QORV_BUILD_DIR"], "--prefix", str(prefix)], check=True,
                   stdout=subprocess.DEVNULL, timeout=300)
    site = [p.parent for p in prefix.glob("lib*/python3*/*-packages/qorv/__init__.py")]
    assert len(site) == 1
    env = dict(os.environ, PYTHONPATH=str(site[0].parent))
    where = check_import(sys.executable, elsewhere, env)
    assert prefix in where.parents
