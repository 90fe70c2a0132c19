"""The Python module on its own: stops with the programs' messages and statuses, arguments
that cannot be used, computations from values against worked numbers, results that do not
depend on threads, and the plots."""
import concurrent.futures
import math

import matplotlib
import numpy as np
import pytest

import qorv
from conftest import copy_example, run_program

matplotlib.use("Agg")


def edit(path, old, new):
    text = path.read_text()
    assert old in text
    path.write_text(text.replace(old, new, 1))


def damage_measured_line(folder):
    path = folder / "measured_111.txt"
    lines = path.read_text().splitlines(keepends=True)
    numbers = [i for i, line in enumerate(lines) if line.strip() and not line.lstrip().startswith(("#", "%"))]
    lines[numbers[3]] = "10 abc 5\n"
    path.write_text("".join(lines))


# Each case: the example, how its folder is damaged, the program's options, and the Python
# call that meets the same stop (run in the folder that holds the project folder).
STOPS = {
    "unknown material": ("pole_figure_cu", lambda f: edit(f / "qorv_experimental_data.dat", "= Cu", "= Unobtainium"),
                         "qorv_pole_figure", [], lambda: qorv.Project.load("pole_figure_cu")),
    "FWHM 0": ("pole_figure_cu", lambda f: edit(f / "qorv_texture_data.dat", "FWHM = 0.2", "FWHM = 0"),
               "qorv_pole_figure", [], lambda: qorv.pole_figure(qorv.Project.load("pole_figure_cu"))),
    "fractions above 1": ("pole_figure_cu", lambda f: edit(f / "qorv_texture_data.dat", "= 0.6", "= 1.2"),
                          "qorv_pole_figure", [], lambda: qorv.Project.load("pole_figure_cu")),
    "one grid interval": ("pole_figure_cu", lambda f: edit(f / "qorv_pole_figure_data.dat", "= 200", "= 1"),
                          "qorv_pole_figure", [], lambda: qorv.pole_figure(qorv.Project.load("pole_figure_cu"))),
    "unknown projection": ("pole_figure_cu", lambda f: None, "qorv_pole_figure", ["--projection=mercator"],
                           lambda: qorv.pole_figure(qorv.Project.load("pole_figure_cu"), projection="mercator")),
    "damaged measured file": ("mc_fit_pole_figures", damage_measured_line, "qorv_mc_fit", [],
                              lambda: qorv.Project.load("mc_fit_pole_figures")),
    "damaged measured file read alone": (
        "mc_fit_pole_figures", damage_measured_line, "qorv_mc_fit", [],
        lambda: qorv.read_pole_figures("mc_fit_pole_figures/measured_111.txt")),
}


@pytest.mark.parametrize("case", STOPS)
def test_stops_carry_the_programs_message_and_status(workdir, monkeypatch, case):
    example, damage, program, options, call = STOPS[case]
    damage(copy_example(workdir, example))
    status, console = run_program(program, [example, "--plot=none", "--no-wait", *options], workdir)
    assert status != 0
    monkeypatch.chdir(workdir)
    with pytest.raises(qorv.Error) as raised:
        call()
    assert raised.value.status % 256 == status
    assert raised.value.message.strip() and raised.value.message in console


def test_values_meet_the_same_stops_as_the_files():
    with pytest.raises(qorv.Error) as raised:
        qorv.Texture([qorv.Component(fraction=0.7, fwhm=0.2), qorv.Component(fraction=0.6, fwhm=0.2)])
    assert raised.value.status == -1 and "fraction random cannot be < 0" in raised.value.message
    with pytest.raises(qorv.Error) as raised:
        qorv.Material("Unobtainium")
    assert raised.value.status == -1 and "material: Unobtainium does not exist" in raised.value.message
    assert isinstance(raised.value, RuntimeError)


CUBE = qorv.Texture([qorv.Component("peak", fraction=0.6, fwhm=0.2)])
COPPER = qorv.Material(crystal="fcc", a=0.36149)


@pytest.mark.parametrize("call, status", [
    (lambda: qorv.pole_figure(material=COPPER, texture=CUBE, hkl="200", resolution=20, threads=0), 64),
    (lambda: qorv.pole_figure(material=COPPER, texture=CUBE, hkl="200", resolution=20, threads=-2), 64),
    (lambda: qorv.pole_figure(material=COPPER, texture=CUBE, hkl="200", resolution=20, threads="2"), 64),
    (lambda: qorv.pole_figure(material=COPPER, texture=CUBE, hkl="000", resolution=20), 1000),
    (lambda: qorv.pole_figure(material=COPPER, texture=CUBE, hkl="200", resolution=20000), 1),
    (lambda: qorv.pole_figure(texture=CUBE, hkl="200", resolution=20), 1),  # no material, no project
    (lambda: qorv.MeasuredPoleFigure([0, 5, 10], [0, 0], [1, 2, 3]), 1),
    (lambda: qorv.MeasuredPoleFigure(np.zeros((3, 2)), np.zeros(3), np.zeros(3)), 1),
    (lambda: qorv.MeasuredPoleFigure(["a"], [0], [1]), 1),
    (lambda: qorv.Material(crystal="fcc", a=0.36149, scattering_factors=np.ones((4, 4))), 1),
    (lambda: qorv.Material(crystal="fcc", a=-1.0), 1),
    (lambda: qorv.FitFlags(fraction=[1, 2], alpha=[1], beta=[0, 0], gamma=[0, 0], fwhm=[0, 0]), 1),
    (lambda: qorv.diffraction_card(material=COPPER, experiment=qorv.Experiment(wavelength=0.154056),
                                   reflections=["1,1,1"]), -1),  # no scattering factors given
    (lambda: qorv.schmid(material=COPPER, texture=CUBE, hkl="111", grid_step=0.0,
                         slip_systems=qorv.SlipSystems(load=[0, 0, 1], systems=[("110", "111", "A2")])), 1),
    (lambda: qorv.schmid(material=COPPER, texture=CUBE, hkl="111", grid_step=5.0,
                         slip_systems=qorv.SlipSystems(load=[0, 0, 0], systems=[("110", "111", "A2")])), 2),
])
def test_arguments_that_cannot_be_used_raise(call, status):
    with pytest.raises(qorv.Error) as raised:
        call()
    assert raised.value.status == status and raised.value.message.strip()


def test_cube_pole_figure_from_values():
    # At the centre lies one of the six {200} poles of the cube component: the random part
    # 0.4 plus 0.6 * 4 pi / (6 * 2 pi sigma^2), sigma = FWHM / 2.35482.
    sigma = 0.2 / 2.35482
    pf = qorv.pole_figure(material=COPPER, texture=CUBE, hkl=(2, 0, 0), resolution=200, threads=1)
    assert pf.multiplicity == 6
    assert pf.grid[100, 100] == pytest.approx(0.4 + 0.6 * 4 * math.pi / (6 * 2 * math.pi * sigma ** 2), rel=2e-4)
    # Half-way between the poles only the random part is left.
    diagonal = math.tan(math.radians(45) / 2) / math.sqrt(2)
    k = int(round((diagonal + 1) * 100))
    assert pf.grid[k, k] == pytest.approx(0.4, abs=1e-3)
    random = qorv.pole_figure(material=COPPER, texture=qorv.Texture([]), hkl="111", resolution=40)
    inside = np.add.outer(random.coordinates ** 2, random.coordinates ** 2) < 1
    assert np.allclose(random.grid[inside], 1.0, atol=2e-3) and np.all(random.grid[~inside] == 0)
    # Equal-area keeps the centre's density; only where the directions lie changes.
    area = qorv.pole_figure(material=COPPER, texture=CUBE, hkl="200", resolution=200, projection="equal-area")
    assert area.grid[100, 100] == pytest.approx(pf.grid[100, 100], rel=1e-12)


def test_copper_card_from_values_has_braggs_angles():
    card = qorv.diffraction_card(material=qorv.Material("Cu"), experiment=qorv.Experiment(wavelength=0.154056),
                                 reflections=["1,1,1", "2,0,0", (2, 2, 0), "3,1,1"])
    for (h, k, l), two_theta in zip(card.hkl, card.two_theta):
        d = 0.36149 / math.sqrt(h * h + k * k + l * l)
        assert two_theta == pytest.approx(2 * math.degrees(math.asin(0.154056 / (2 * d))), abs=1e-9)
    assert card.multiplicity.tolist() == [8, 6, 12, 24] and card.intensity.max() == 100.0


def test_project_with_materials_elsewhere_and_values_replaced(workdir, tmp_path):
    folder = copy_example(workdir, "pole_figure_cu")
    moved = tmp_path / "elsewhere"
    (workdir / "Materials_Data").rename(moved)
    with pytest.raises(qorv.Error):
        qorv.Project.load(str(folder))
    project = qorv.Project.load(str(folder), materials=str(moved))
    assert project.material.crystal == "fcc" and project.pole_figure.resolution == 200
    a = qorv.pole_figure(project, hkl="200", resolution=40)
    b = qorv.pole_figure(material=project.material, texture=project.texture, hkl="200", resolution=40)
    assert a.hkl == "200" and np.array_equal(a.grid, b.grid)


@pytest.fixture(scope="module")
def scan_project(tmp_path_factory):
    import shutil
    from conftest import SOURCE_DIR
    root = tmp_path_factory.mktemp("scan")
    shutil.copytree(SOURCE_DIR / "examples" / "Materials_Data", root / "Materials_Data")
    return qorv.Project.load(str(copy_example(root, "scan_cu")))


def test_results_do_not_depend_on_threads_or_on_other_python_threads(scan_project):
    pole = dict(material=COPPER, texture=CUBE, hkl="111", resolution=300)
    alone = [qorv.pole_figure(threads=1, **pole), qorv.scan(scan_project, threads=1)]
    assert np.array_equal(qorv.pole_figure(threads=np.int64(2), **pole).grid, alone[0].grid)
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        together = [pool.submit(qorv.pole_figure, threads=2, **pole), pool.submit(qorv.scan, scan_project, threads=2),
                    pool.submit(qorv.pole_figure, threads=1, **pole)]
        pf, scan, pf_again = [f.result() for f in together]
    assert np.array_equal(pf.grid, alone[0].grid) and np.array_equal(pf_again.grid, alone[0].grid)
    assert np.array_equal(scan.intensity_texture, alone[1].intensity_texture)
    assert scan.maximum == alone[1].maximum


def test_fit_restarts_keep_the_best_chain(workdir):
    project = qorv.Project.load(str(copy_example(workdir, "mc_fit_cu")))
    one = qorv.fit(project, steps=200, seed=7)
    three = qorv.fit(project, steps=200, seed=7, restarts=3)
    assert [seed for seed, _ in three.chains] == [7, 8, 9]
    assert three.wssr == min(w for _, w in three.chains)
    assert three.chains[0] == (7, one.wssr)
    assert len(one.history) == one.steps_made == 200 and one.wssr_trace.shape == (201, 2)


@pytest.fixture(scope="module")
def results(scan_project):
    detector = dict(material=qorv.Material("Cu"), experiment=qorv.Experiment(wavelength=0.154056, distance=100),
                    texture=CUBE, reflections=["1,1,1", "2,0,0", "2,2,0"])
    settings = qorv.DetectorSettings()
    settings.min_2theta, settings.max_2theta, settings.min_phi, settings.max_phi = 35, 80, -90, 90
    settings.detector_height, settings.det_resolution, settings.sig_th, settings.th_range = 40, 60, 0.2, 1
    settings.band, settings.plot_1D = 10, "y"
    pf = qorv.pole_figure(material=COPPER, texture=CUBE, hkl="200", resolution=60)
    return {
        "pole_figure": pf,
        "inverse_pole_figure": qorv.inverse_pole_figure(material=COPPER, texture=CUBE, resolution=20),
        "ring_image": qorv.ring_image(detector=settings, **detector),
        "pattern_1d": qorv.pattern_1d(detector=settings, **detector),
        "rotation_map": qorv.scan(scan_project),
    }


@pytest.mark.parametrize("name", ["pole_figure", "inverse_pole_figure", "ring_image", "pattern_1d", "rotation_map"])
def test_plots_draw_into_the_axes_given(results, name):
    import matplotlib.pyplot as plt
    import qorv.plot
    figure, ax = plt.subplots()
    assert getattr(qorv.plot, name)(results[name], ax=ax) is ax
    assert ax.has_data()
    made = getattr(qorv.plot, name)(results[name])
    assert made is not ax and made.figure is not figure
    plt.close("all")


def test_pole_figure_contours_and_wssr_history(workdir):
    import matplotlib.pyplot as plt
    import qorv.plot
    pf = qorv.pole_figure(material=COPPER, texture=CUBE, hkl="200", resolution=60)
    assert qorv.plot.contour_levels(pf.max) == [2.0 ** i for i in range(int(math.log2(pf.max)) + 1)]
    ax = qorv.plot.pole_figure(pf, contours="auto")
    assert len(ax.collections) > 1
    fit = qorv.fit(qorv.Project.load(str(copy_example(workdir, "mc_fit_cu"))), steps=50)
    ax = qorv.plot.wssr_history(fit)
    assert ax.lines[0].get_ydata()[-1] == fit.wssr
    plt.close("all")
