"""The Python package qorv, built offline: the compiled module qorv._qorv is made by this
project's CMake build (target qorv_python_module), the pure-Python parts come from python/qorv
and the material data from examples/Materials_Data.

    pip install --no-build-isolation --no-index .
"""
import os
import pathlib
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.build_py import build_py

ROOT = pathlib.Path(__file__).resolve().parent


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    """Configures and builds the module with CMake (no tests, no programs) and copies it in."""

    def build_extension(self, ext):
        build_dir = pathlib.Path(self.build_temp).resolve() / "cmake"
        build_dir.mkdir(parents=True, exist_ok=True)
        subprocess.check_call(["cmake", "-S", str(ROOT), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                               "-DQORV_TESTS=OFF", "-DQORV_PYTHON_MODULE=ON", f"-DPython3_EXECUTABLE={sys.executable}",
                               f"-DPython_EXECUTABLE={sys.executable}"])
        jobs = os.environ.get("QORV_BUILD_JOBS", str(os.cpu_count() or 1))
        subprocess.check_call(["cmake", "--build", str(build_dir), "--target", "qorv_python_module", "-j", jobs])
        built = sorted((build_dir / "python" / "qorv").glob("_qorv*"))
        if not built:
            raise RuntimeError("the CMake build made no qorv._qorv module (is pybind11-dev installed?)")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


class BuildPy(build_py):
    """The pure-Python parts, and the material data that Material(name) reads."""

    def run(self):
        super().run()
        shutil.copytree(ROOT / "examples" / "Materials_Data", pathlib.Path(self.build_lib) / "qorv" / "Materials_Data",
                        dirs_exist_ok=True)


setup(
    name="qorv",
    version="1.0",
    description="X-ray diffraction from textured polycrystals: pole figures, detector images, scans, "
                "texture fits and Schmid factors",
    package_dir={"": "python"},
    packages=["qorv"],
    ext_modules=[CMakeExtension("qorv._qorv")],
    cmdclass={"build_ext": CMakeBuild, "build_py": BuildPy},
    python_requires=">=3.9",
    install_requires=["numpy"],
    extras_require={"plot": ["matplotlib"]},
    zip_safe=False,
)
