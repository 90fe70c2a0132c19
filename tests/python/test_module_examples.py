"""Every shipped example computed through the Python module gives the numbers that the
program writes when it runs on the same folder: exactly where a file holds every digit,
else to the digits it prints. The programs run in a copy of the example with a stand-in
gnuplot that keeps the tables they leave for it in the working directory."""
import math
import re

import numpy as np
import pytest

import qorv
from conftest import agrees, copy_example, run_program


def rows(path, skip=0):
    """The whitespace-separated fields of every non-empty line after `skip` lines."""
    lines = path.read_text().splitlines()[skip:]
    return [line.split() for line in lines if line.strip() and not line.startswith("#")]


def run(workdir, program, example, env, *options):
    status, console = run_program(program, [example, "--plot=png", "--no-wait", *options], workdir, env)
    assert status == 0, console
    return console


def assert_rows_agree(values, texts, what):
    assert len(values) == len(texts), what
    for value, text in zip(values, texts):
        assert agrees(value, text), f"{what}: {value} against the printed {text}"


@pytest.mark.parametrize("example", ["pole_figure_cu", "pole_figure_mg"])
@pytest.mark.parametrize("projection", ["stereographic", "equal-area"])
def test_pole_figure_grid_cuts_and_inverse_pole_figure(workdir, gnuplot_tables, example, projection):
    env, kept = gnuplot_tables
    copy_example(workdir, example)
    run(workdir, "qorv_pole_figure", example, env, f"--projection={projection}", "--ipf=ND")
    project = qorv.Project.load(str(workdir / example))
    pf = qorv.pole_figure(project, projection=projection)
    hkl = project.pole_figure.hkl
    assert pf.hkl == hkl and pf.grid.shape == (project.pole_figure.resolution + 1,) * 2

    for name, cut in (("x0", pf.x0_cut), ("y0", pf.y0_cut)):
        table = rows(workdir / example / f"PF_{hkl}_{name}_intersection.dat")
        assert_rows_agree(cut[:, 0], [r[0] for r in table], f"{name} cut coordinates")
        assert_rows_agree(cut[:, 1], [r[1] for r in table], f"{name} cut values")

    # The whole grid as gnuplot gets it: x, y and the value of every node, row after row.
    table = rows(kept / f"pole_dat_{hkl}.dat")
    c = pf.coordinates
    assert len(table) == pf.grid.size
    for n, (x, y, value) in enumerate(table):
        j, k = divmod(n, len(c))
        assert agrees(c[j], x) and agrees(c[k], y)
        if c[j] ** 2 + c[k] ** 2 < 1.0:
            assert agrees(pf.grid[j, k], value), (j, k)
        else:  # past the rim the panels' table only carries on the colours of the plot
            assert pf.grid[j, k] == 0.0

    ipf = qorv.inverse_pole_figure(project, direction="ND", projection=projection)
    table = rows(workdir / example / "IPF_ND.dat")
    side = ipf.resolution + 1
    assert len(table) == side * side
    points, directions, values = ipf.points.reshape(-1, 2), ipf.directions.reshape(-1, 3), ipf.values.reshape(-1)
    for n, fields in enumerate(table):
        assert_rows_agree([*points[n], values[n], *directions[n]], fields, f"IPF node {n}")


def card_rows(path):
    """The card file's reflection lines: 'h k l' then M, 2theta, d, |F|^2, LP, I, s, f."""
    return [line.split("\t") for line in path.read_text().splitlines()[9:] if line.strip()]


@pytest.mark.parametrize("example", ["detector_cu", "detector_cu_1d", "detector_nacl"])
def test_detector_card_structure_factors_and_purity(workdir, gnuplot_tables, example):
    env, kept = gnuplot_tables
    copy_example(workdir, example)
    run(workdir, "qorv_detector", example, env)
    project = qorv.Project.load(str(workdir / example))
    pattern = qorv.pattern_1d(project)
    card = pattern.card
    assert qorv.diffraction_card(project).intensity.tolist() == card.intensity.tolist()

    table = card_rows(next((workdir / example).glob("*_diffraction_card.dat")))
    assert len(table) == len(card.intensity)
    for i, fields in enumerate(table):
        assert fields[0] == " ".join(str(v) for v in card.hkl[i])
        assert int(fields[1]) == card.multiplicity[i]
        assert_rows_agree([card.two_theta[i], card.d[i], card.F2[i], card.LP[i], card.intensity[i], card.s[i],
                           card.f[i]], fields[2:], f"card row {i}")

    # F2_hkl.dat: every permutation with its |F|^2 and |F|, a blank line after each reflection.
    blocks = (workdir / example / "F2_hkl.dat").read_text().split("\n\n")
    blocks = [b for b in (block.strip() for block in blocks) if b]
    blocks[0] = blocks[0].split("\n", 1)[1]  # the header
    assert len(blocks) == len(card.permutations)
    for block, planes in zip(blocks, card.permutations):
        lines = [line.split() for line in block.splitlines()]
        assert len(lines) == len(planes)
        for (text, F2, F), (h, k, l, value) in zip(lines, planes):
            assert text == f"{h}{k}{l}"
            assert agrees(value, F2) and agrees(math.sqrt(value), F)

    purity = pattern.purity
    table = rows(workdir / example / "pattern_components.dat", skip=1)
    assert [r[0] for r in table] == purity.reflections
    for column, values in enumerate([purity.two_theta, purity.main_percent, purity.other_percent,
                                     purity.random_percent, purity.I_norm], start=1):
        assert_rows_agree(values, [r[column] for r in table], f"pattern_components column {column}")

    if project.detector.plot_1D == "y":
        # The 1-D pattern's script: the width c and every plotted peak's height and 2theta.
        script = (kept / "plot_pattern_2_script.txt").read_text()
        assert agrees(pattern.sigma, re.search(r"^c = (\S+)$", script, re.M).group(1))
        heights = re.findall(r"^a_\d+=(\S+)$", script, re.M)
        positions = re.findall(r"^b_\d+=(\S+)$", script, re.M)
        assert len(heights) == pattern.plotted
        assert_rows_agree(purity.I_norm[:pattern.plotted], heights, "peak heights")
        assert_rows_agree(purity.two_theta[:pattern.plotted], positions, "peak positions")
        return

    image = qorv.ring_image(project)
    table = rows(kept / "DS_rings.dat")
    assert len(table) == image.image.size
    columns = len(image.p)
    for n, (p, q, value) in enumerate(table):
        a, b = divmod(n, len(image.q))  # column after column
        assert agrees(image.p[a], p) and agrees(image.q[b], q)
        assert agrees(image.image[b, a], value), (a, b)
    assert columns == image.image.shape[1]
    middle = rows(kept / "pattern.dat")
    assert_rows_agree(image.middle_row[:, 0], [r[0] for r in middle], "middle row p")
    assert_rows_agree(image.middle_row[:, 1], [r[1] for r in middle], "middle row values")


def test_scan_grid_and_maximum(workdir, gnuplot_tables):
    env, kept = gnuplot_tables
    copy_example(workdir, "scan_cu")
    console = run(workdir, "qorv_scan", "scan_cu", env)
    project = qorv.Project.load(str(workdir / "scan_cu"))
    result = qorv.scan(project)
    table = rows(workdir / "scan_cu" / f"result-scan-{result.hkl}.dat", skip=1)
    ny, nz = result.intensity_texture.shape
    assert len(table) == ny * nz
    for n, fields in enumerate(table):
        i, j = divmod(n, nz)
        assert_rows_agree([result.rot_y[i], result.rot_z[j], result.intensity_texture[i, j],
                           result.intensity_other[i, j], result.alien_texture[i, j]], fields, f"point {n}")
    # The map gnuplot draws: the intensity where the point is accepted, 0 where not.
    assert_rows_agree(result.rotation_map.reshape(-1), [r[2] for r in rows(kept / "scanning.dat")], "map")
    m = re.search(r"Maximum Intensity: (\S+) at rot_y = (\S+) , rot_z = (\S+)", console)
    assert_rows_agree(result.maximum, m.groups(), "maximum")


def texture_file_values(path):
    """fraction, alpha, beta, gamma and FWHM of each component of a texture data file."""
    values = {}
    for line in path.read_text().splitlines():
        key, _, value = line.partition("=")
        values.setdefault(key.strip(), []).append(value.strip())
    return values


@pytest.mark.parametrize("example", ["mc_fit_cu", "mc_fit_pole_figures"])
def test_fit_texture_trace_and_compared_values(workdir, gnuplot_tables, example):
    env, _ = gnuplot_tables
    copy_example(workdir, example)
    run(workdir, "qorv_mc_fit", example, env)
    folder = workdir / example
    project = qorv.Project.load(str(folder))
    result = qorv.fit(project)

    # The fitted texture file holds every digit: the values are the same numbers.
    written = texture_file_values(folder / "qorv_texture_data_fitted.dat")
    for key, attribute in [("fraction", "fraction"), ("alpha", "alpha"), ("beta", "beta"), ("gamma", "gamma"),
                           ("FWHM", "fwhm")]:
        assert [float(v) for v in written[key]] == [getattr(c, attribute) for c in result.texture.components]

    trace = rows(folder / "WSSR-time.dat")
    assert len(trace) == len(result.wssr_trace)
    for (step, wssr), (our_step, our_wssr) in zip(trace, result.wssr_trace):
        assert int(step) == our_step and agrees(our_wssr, wssr)
    assert qorv.wssr(project, texture=result.texture).wssr == result.wssr

    compared = rows(folder / "fitted-intensities.dat", skip=0)
    if project.pole_figures is None:
        labels = project.reflections
        expected = [(labels[p], result.calculated[f, p], result.measured[f, p])
                    for f in range(result.calculated.shape[0]) for p in range(len(labels))
                    if result.calculated[f, p] != 0 and result.measured[f, p] != 0]
        compared = [r for r in compared if r[0] != "hkl"]
        assert len(compared) == len(expected)
        for (label, calc, meas), fields in zip(expected, compared):
            assert fields[0] == label and agrees(calc, fields[1]) and agrees(meas, fields[2])
    else:
        figures = rows(folder / "pole-figure-fit.dat")
        assert len(figures) == len(result.pole_figures)
        for match, (label, points, scale, background, rp) in zip(result.pole_figures, figures):
            assert match.hkl == label and len(match.measured) == int(points)
            assert_rows_agree([match.scale, match.background, match.rp], [scale, background, rp], label)
        expected = [(m.hkl, a, b, c, v) for m in result.pole_figures
                    for a, b, c, v in zip(m.alpha, m.beta, m.calculated, m.measured)]
        assert len(compared) == len(expected)
        for (label, *numbers), fields in zip(expected, compared):
            assert fields[0] == label
            assert_rows_agree(numbers, fields[1:], label)


@pytest.mark.parametrize("example", ["schmid_cu", "schmid_mg"])
def test_schmid_and_taylor_factors(workdir, gnuplot_tables, example):
    env, _ = gnuplot_tables
    copy_example(workdir, example)
    run(workdir, "qorv_schmid", example, env)
    result = qorv.schmid(qorv.Project.load(str(workdir / example)))
    text = (workdir / example / "Schmid-results.dat").read_text()

    maxima = re.findall(r"\[text\.comp\.=(\d+)\] \(slip system name: (.*?)\) max_schmid = (\S+)", text)
    found = [(T, s) for T in range(result.preferred_maxima.shape[0]) for s in range(len(result.slip_systems))
             if not np.isnan(result.preferred_maxima[T, s])]
    assert len(maxima) == len(found)
    for (T_text, name, value), (T, s) in zip(maxima, found):
        assert int(T_text) == T + 1 and name == result.slip_systems[s]
        assert agrees(result.preferred_maxima[T, s], value)

    random = re.search(r"schmid\[rand\.\] = (\S+)\s+M_Taylor = (\S+)", text)
    assert_rows_agree([result.random, result.random_taylor], random.groups(), "random")
    components = re.findall(r"schmid\[tex_(\d+)\] = (\S+)\s+M_Taylor = (\S+)", text)
    assert [int(c[0]) for c in components] == list(range(1, len(result.components) + 1))
    assert_rows_agree(result.components, [c[1] for c in components], "components")
    assert_rows_agree(result.components_taylor, [c[2] for c in components], "components' Taylor factors")
    per_system = re.findall(r"aver_schmid_rand_(\S+) = (\S+)", text)
    assert [p[0] for p in per_system] == result.slip_systems
    assert_rows_agree(result.random_per_slip_system, [p[1] for p in per_system], "per slip system")
