"""--json: every program's summary validates against its schema in docs/schemas, and its
numbers are those of the program's own text outputs (to the digits the text shows)."""
import json
import math
import os
import re
import subprocess

import jsonschema
import pytest

from conftest import BIN_DIR, SOURCE_DIR, copy_example, run_program


def schema(program):
    with open(SOURCE_DIR / "docs" / "schemas" / f"{program}-summary.schema.json") as f:
        return json.load(f)


def summary_of(workdir, example, program, *options):
    copy_example(workdir, example)
    status, console = run_program(program, [example, "--plot=none", "--no-wait", "--json", *options], workdir)
    with open(workdir / example / f"{program}-summary.json") as f:
        doc = json.load(f)
    jsonschema.validate(doc, schema(program))
    assert doc["status"] == status
    return doc, console


def close(value, text):
    """The value equals the number as printed (to the digits of the text)."""
    printed = float(text)
    digits = len(re.sub(r"[^0-9]", "", text.split("e")[0].lstrip("-0.").replace(".", ""))) or 1
    return math.isclose(value, printed, rel_tol=10.0 ** (1 - digits), abs_tol=1e-300) or value == printed


@pytest.mark.parametrize("program", ["qorv_pole_figure", "qorv_detector", "qorv_scan", "qorv_mc_fit", "qorv_schmid"])
def test_schemas_are_valid_json_schemas(program):
    jsonschema.Draft7Validator.check_schema(schema(program))


def test_scan_maximum_is_the_console_maximum(workdir):
    doc, console = summary_of(workdir, "scan_cu", "qorv_scan")
    m = re.search(r"Maximum Intensity: (\S+) at rot_y = (\S+) , rot_z = (\S+)", console)
    maximum = doc["results"]["maximum"]
    assert close(maximum["intensity"], m.group(1))
    assert close(maximum["rot_y_deg"], m.group(2)) and close(maximum["rot_z_deg"], m.group(3))
    assert doc["inputs"]["scan"]["hkl"] == doc["results"]["reflection"]["hkl"]


def test_detector_card_and_purity_are_those_of_the_files(workdir):
    doc, console = summary_of(workdir, "detector_cu", "qorv_detector")
    card_files = list((workdir / "detector_cu").glob("*_diffraction_card.dat"))
    rows = [line.split("\t") for line in card_files[0].read_text().splitlines()[9:] if line]
    card = doc["results"]["diffraction_card"]
    assert len(rows) == len(card)
    for row, value in zip(rows, card):
        assert row[0] == " ".join(str(i) for i in value["hkl"])
        assert int(row[1]) == value["multiplicity"]
        for text, key in zip(row[2:], ["two_theta_deg", "d_nm", "F2", "LP", "intensity", "sin_theta_over_lambda",
                                       "f_atomic"]):
            decimals = len(text.split(".")[1])
            assert abs(value[key] - float(text)) <= 0.5 * 10.0 ** -decimals + 1e-12, key
    assert max(r["intensity"] for r in card) == pytest.approx(100.0)
    for share in doc["results"]["purity"]:
        if share["integrated"]:
            total = share["main_percent"] + share["other_percent"] + share["random_percent"]
            assert total == pytest.approx(100.0, abs=1e-6)


def fitted_values(path):
    """fraction, alpha, beta, gamma and FWHM of each component of a texture data file."""
    values = {}
    for line in path.read_text().splitlines():
        key, _, value = line.partition("=")
        values.setdefault(key.strip(), []).append(value.strip())
    return values


@pytest.mark.parametrize("example", ["mc_fit_cu", "mc_fit_pole_figures"])
def test_fit_results_are_those_of_the_fitted_texture_file(workdir, example):
    doc, console = summary_of(workdir, example, "qorv_mc_fit")
    results = doc["results"]
    assert close(results["final_wssr"], re.findall(r"\n WSSR = (\S+)", console)[-1])
    # The fitted file holds every value in full: the summary has exactly the same numbers.
    values = fitted_values(workdir / example / "qorv_texture_data_fitted.dat")
    components = results["fitted_texture"]["components"]
    for key, name in [("fraction", "fraction"), ("alpha_deg", "alpha"), ("beta_deg", "beta"),
                      ("FWHM", "FWHM")]:
        assert [c[key] for c in components] == [float(v) for v in values[name]]
    assert results["seed"] == 3499211612 and results["chains"][0]["final_wssr"] == results["final_wssr"]
    assert results["steps_made"] == doc["inputs"]["fit"]["mc_steps"]
    if example == "mc_fit_pole_figures":
        table = (workdir / example / "pole-figure-fit.dat").read_text().splitlines()[1:]
        for line, figure in zip(table, results["pole_figures"]):
            label, points, scale, background, rp = line.split("\t")
            assert label == figure["reflection"] and int(points) == figure["points"]
            assert close(figure["scale"], scale) and close(figure["rp_percent"], rp)


def test_fit_restarts_list_every_chain(workdir):
    doc, console = summary_of(workdir, "mc_fit_cu", "qorv_mc_fit", "--restarts=3", "--seed=11")
    chains = doc["results"]["chains"]
    assert [c["seed"] for c in chains] == [11, 12, 13]
    best = doc["results"]["best_chain"]
    assert chains[best - 1]["final_wssr"] == min(c["final_wssr"] for c in chains)
    assert doc["inputs"]["fit"]["restarts"] == 3


def test_schmid_results_are_those_of_the_results_file(workdir):
    doc, console = summary_of(workdir, "schmid_cu", "qorv_schmid")
    text = (workdir / "schmid_cu" / "Schmid-results.dat").read_text()
    maxima = re.findall(r"\[text.comp.=(\d+)\] \(slip system name: (.*?)\) max_schmid = (\S+)", text)
    assert len(maxima) == len(doc["results"]["preferred_maxima"])
    for (component, name, value), record in zip(maxima, doc["results"]["preferred_maxima"]):
        assert int(component) == record["component"] and name == record["slip_system"]
        assert close(record["max_schmid"], value)
    m = re.search(r"schmid\[rand\.\] = (\S+)\t M_Taylor = (\S+)", text)
    assert close(doc["results"]["random"]["schmid"], m.group(1))
    assert close(doc["results"]["random"]["taylor"], m.group(2))


def test_a_stopped_run_writes_its_status_and_message(workdir):
    copy_example(workdir, "scan_cu")
    (workdir / "scan_cu" / "qorv_texture_data.dat").unlink()
    status, console = run_program("qorv_scan", ["scan_cu", "--plot=none", "--no-wait", "--json"], workdir)
    assert status == 1
    with open(workdir / "scan_cu" / "qorv_scan-summary.json") as f:
        doc = json.load(f)
    jsonschema.validate(doc, schema("qorv_scan"))
    assert doc["status"] == 1 and "qorv_texture_data.dat' file does NOT exist" in doc["message"]


def test_without_json_no_summary_is_written(workdir):
    copy_example(workdir, "scan_cu")
    status, _ = run_program("qorv_scan", ["scan_cu", "--plot=none", "--no-wait"], workdir)
    assert status == 0
    assert not (workdir / "scan_cu" / "qorv_scan-summary.json").exists()


def test_pole_figure_extremes_are_those_of_the_plot_title(workdir, tmp_path_factory):
    # A stand-in gnuplot keeps the script, whose title shows the extremes.
    tools = tmp_path_factory.mktemp("tools")
    capture = tmp_path_factory.mktemp("capture")
    fake = tools / "gnuplot"
    fake.write_text(f'#!/bin/sh\nfor a in "$@"; do [ -f "$a" ] && cp "$a" "{capture}/"; done\nexit 0\n')
    fake.chmod(0o755)
    copy_example(workdir, "pole_figure_cu")
    env = dict(os.environ, PATH=f"{tools}:{os.environ['PATH']}")
    done = subprocess.run([str(BIN_DIR / "qorv_pole_figure"), "pole_figure_cu", "--plot=png", "--no-wait", "--json"],
                          cwd=workdir, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
    assert done.returncode == 0
    with open(workdir / "pole_figure_cu" / "qorv_pole_figure-summary.json") as f:
        doc = json.load(f)
    jsonschema.validate(doc, schema("qorv_pole_figure"))
    title = re.search(r"Min: (\S+) Max: (\S+)\"", (capture / "script-pole.txt").read_text())
    assert close(doc["results"]["min"], title.group(1)) and close(doc["results"]["max"], title.group(2))
    assert doc["results"]["pole_figures"][0]["hkl"] == doc["inputs"]["pole_figure"]["hkl"] == "111"


def test_pole_figure_summary_of_several_reflections(workdir):
    doc, console = summary_of(workdir, "pole_figure_cu", "qorv_pole_figure", "--projection=equal-area",
                              "--reflections=111,200")
    figures = doc["results"]["pole_figures"]
    assert [f["hkl"] for f in figures] == ["111", "200"]
    assert doc["inputs"]["pole_figure"]["projection"] == "equal-area"
    for figure in figures:
        assert 0 <= figure["min"] <= 1 <= figure["max"]  # a density that averages 1 m.r.d.
        for path in figure["cut_files"]:
            assert (workdir / path).exists()
