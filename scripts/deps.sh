#!/usr/bin/env bash
# Checks for what the suite needs to build, test and plot: a C++ compiler, CMake,
# GoogleTest, pugixml, nlohmann-json, gnuplot, and Debian's Python 3 with the packages of
# the Python module and its tests (pybind11, NumPy, Matplotlib, pytest, jsonschema, Dask
# distributed, and setuptools with wheel for its pip install). On Debian or Ubuntu, run as root, it installs what is
# missing; elsewhere it prints the one command that would and stops.
set -u

missing=()
command -v c++ >/dev/null 2>&1 || command -v g++ >/dev/null 2>&1 || missing+=(g++)
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v make >/dev/null 2>&1 || missing+=(make)
if [ ! -f /usr/include/gtest/gtest.h ] && [ ! -f /usr/local/include/gtest/gtest.h ]; then
  missing+=(libgtest-dev)
fi
if [ ! -f /usr/include/pugixml.hpp ] && [ ! -f /usr/local/include/pugixml.hpp ]; then
  missing+=(libpugixml-dev)
fi
if [ ! -f /usr/include/nlohmann/json.hpp ] && [ ! -f /usr/local/include/nlohmann/json.hpp ]; then
  missing+=(nlohmann-json3-dev)
fi
# The Python packages come from Debian, so they belong to Debian's interpreter.
python=/usr/bin/python3
[ -x "$python" ] || { python=$(command -v python3 || true); [ -n "$python" ] || missing+=(python3); }
if [ -n "$python" ] && [ -x "$python" ]; then
  for pair in pytest:python3-pytest jsonschema:python3-jsonschema numpy:python3-numpy \
              matplotlib:python3-matplotlib distributed:python3-distributed pybind11:python3-pybind11 \
              ensurepip:python3-venv pip:python3-pip setuptools:python3-setuptools wheel:python3-wheel; do
    "$python" -c "import ${pair%%:*}" >/dev/null 2>&1 || missing+=("${pair#*:}")
  done
  include=$("$python" -c "import sysconfig; print(sysconfig.get_paths()['include'])" 2>/dev/null)
  [ -n "$include" ] && [ -f "$include/Python.h" ] || missing+=(python3-dev)
fi
if [ ! -f /usr/include/pybind11/pybind11.h ] && [ ! -f /usr/local/include/pybind11/pybind11.h ]; then
  missing+=(pybind11-dev)
fi
if ! command -v gnuplot >/dev/null 2>&1; then
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then missing+=(gnuplot); else missing+=(gnuplot-nox); fi
fi
if [ "${QORV_WITH_BENCH:-0}" = 1 ] && [ ! -f /usr/include/benchmark/benchmark.h ]; then
  missing+=(libbenchmark-dev)
fi

[ ${#missing[@]} -eq 0 ] && exit 0

debian=0
if [ -r /etc/os-release ] && grep -qiE '^(ID|ID_LIKE)=.*(debian|ubuntu)' /etc/os-release; then debian=1; fi

if [ "$debian" = 1 ] && [ "$(id -u)" = 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null \
    || { echo "apt-get could not install: ${missing[*]}" >&2; exit 1; }
  exit 0
fi

echo "Missing: ${missing[*]}" >&2
if [ "$debian" = 1 ]; then
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
else
  echo "Install them with your system's package manager (for Debian: apt-get install ${missing[*]})." >&2
fi
exit 1
