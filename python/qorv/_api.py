"""The computations: each takes a Project (its values) and keyword values that replace
the project's, runs as the program would on them, and returns a record of arrays.

``threads`` is the number of threads of the computation (None: every hardware thread);
the results do not depend on it. The interpreter lock is released while the computation
runs, so that computations in several Python threads run at the same time.
"""
import os

import numpy as np

from . import _qorv
from . import _records as r
from ._errors import Error

__all__ = ["pole_figure", "inverse_pole_figure", "diffraction_card", "pattern_1d", "ring_image", "scan", "schmid", "wssr", "fit",
           "read_pole_figures"]


def _value(project, given, attribute, what):
    """The keyword value, else the project's, else a stop naming what is missing."""
    if given is not None:
        return given
    if project is not None:
        value = getattr(project, attribute)
        if value is not None:
            return value
        raise Error(f"\n ERROR! The project folder '{project.folder}' holds no {what}.\n", 1)
    raise Error(f"\n ERROR! The computation needs {what}: give it, or a project that holds it.\n", 1)


def _path(project, name):
    return os.path.join(project.folder, name) if project is not None else name


def _hkl(value):
    """'111' or (1, 1, 1) -> '111'."""
    if isinstance(value, str):
        return value
    return "".join(str(i) for i in value)


def _reflections(value):
    return [value] if isinstance(value, str) else [_hkl(t) if not isinstance(t, str) else t for t in value]


def pole_figure(project=None, threads=None, projection="stereographic", *, material=None, texture=None, hkl=None,
                resolution=None, maximum=None):
    """The pole figure of one reflection, as qorv_pole_figure computes it.

    material: Material; texture: Texture; hkl: the reflection, '111' or (1, 1, 1) (one
    digit each); resolution: grid intervals per axis (2 ... 10000); maximum: clipping
    value in m.r.d. (0: none); projection: 'stereographic' or 'equal-area'. Missing values
    come from the project (qorv_pole_figure_data.dat and the rest of its folder).
    Returns a PoleFigure.
    """
    settings = project.pole_figure if project is not None else None
    if settings is None and (hkl is None or resolution is None):
        _value(project, None, "pole_figure", "pole-figure data (qorv_pole_figure_data.dat)")
    values = _qorv._pole_figure(
        _value(project, material, "material", "material"), _value(project, texture, "texture", "texture"),
        _hkl(hkl) if hkl is not None else settings.hkl,
        resolution if resolution is not None else settings.resolution,
        maximum if maximum is not None else (settings.maximum if settings is not None else 0.0),
        projection, threads, _path(project, "qorv_pole_figure_data.dat"))
    return r.make(r.PoleFigure, values)


def inverse_pole_figure(project=None, threads=None, projection="stereographic", *, direction="ND",
                        material=None, texture=None, resolution=None):
    """The inverse pole figure of one sample direction over the standard triangle, as
    qorv_pole_figure --ipf draws it: direction 'ND' (the sample normal, z), 'RD' (x),
    'TD' (y) or three numbers (x, y, z) or 'x,y,z'; resolution: intervals of the fan each
    way (default the pole-figure data's, at most 500 are used); projection:
    'stereographic' or 'equal-area'. Returns an InversePoleFigure."""
    if not isinstance(direction, str):
        direction = ",".join(repr(float(v)) for v in direction)
    settings = project.pole_figure if project is not None else None
    if settings is None and resolution is None:
        _value(project, None, "pole_figure", "pole-figure data (qorv_pole_figure_data.dat)")
    values = _qorv._inverse_pole_figure(
        _value(project, material, "material", "material"), _value(project, texture, "texture", "texture"),
        direction, resolution if resolution is not None else settings.resolution, projection, threads,
        _path(project, "qorv_pole_figure_data.dat"))
    return r.make(r.InversePoleFigure, values)


def diffraction_card(project=None, threads=None, *, material=None, experiment=None, reflections=None):
    """The diffraction card of the reflections (qorv_hkl_data.dat texts such as '1,1,1'),
    as qorv_detector writes it: material (Material with scattering factors), experiment
    (Experiment: wavelength, monochromator angle). Returns a DiffractionCard."""
    values = _qorv._diffraction_card(
        _value(project, material, "material", "material"), _value(project, experiment, "experiment", "experiment"),
        _reflections(_value(project, reflections, "reflections", "reflection list (qorv_hkl_data.dat)")), threads)
    return r.make(r.DiffractionCard, values)


def _detector_values(project, material, experiment, texture, reflections, detector):
    return (_value(project, material, "material", "material"),
            _value(project, experiment, "experiment", "experiment"),
            _value(project, texture, "texture", "texture"),
            _reflections(_value(project, reflections, "reflections", "reflection list (qorv_hkl_data.dat)")),
            _value(project, detector, "detector", "plot data (qorv_plot_data.dat)"))


def pattern_1d(project=None, threads=None, *, material=None, experiment=None, texture=None, reflections=None,
               detector=None):
    """The peak purity and the 1-D pattern, as qorv_detector computes them: every ring
    integrated over its azimuth window in the band (detector.band, mm; with band 0 the
    window min_phi ... max_phi), split into measured components, other components and the
    random part. detector: DetectorSettings (sample orientation, 2theta range, peak width).
    Returns a Pattern1D with its PurityTable and DiffractionCard."""
    values = _qorv._purity(*_detector_values(project, material, experiment, texture, reflections, detector),
                           threads, _path(project, "qorv_plot_data.dat"), _path(project, "qorv_texture_data.dat"))
    purity = r.make(r.PurityTable, values)
    card = r.make(r.DiffractionCard, values["card"])
    pattern = r.Pattern1D(purity=purity, card=card, plotted=values["plotted"], sigma=values["sigma"],
                          min_2theta=values["min_2theta"], max_2theta=values["max_2theta"],
                          two_theta_grid=np.linspace(values["min_2theta"], values["max_2theta"], 10000),
                          intensity=None, warnings=values["warnings"])
    pattern.intensity = pattern.profile(pattern.two_theta_grid)
    return pattern


def ring_image(project=None, threads=None, *, material=None, experiment=None, texture=None, reflections=None,
               detector=None):
    """The Debye-Scherrer rings on the cylindrical detector, as qorv_detector draws them
    (DS_rings.dat): detector gives the 2theta range, the height, the resolution, the peak
    width and window, the contrast and the band. Returns a RingImage."""
    values = _qorv._ring_image(*_detector_values(project, material, experiment, texture, reflections, detector),
                               threads, _path(project, "qorv_plot_data.dat"), _path(project, "qorv_texture_data.dat"))
    middle = np.column_stack([values["middle_p"], values["middle_value"]]) if len(values["middle_p"]) else \
        np.zeros((0, 2))
    return r.RingImage(image=values["image"], p=values["p"], q=values["q"], middle_row=middle)


def scan(project=None, threads=None, *, material=None, experiment=None, texture=None, settings=None):
    """The orientation scan of one reflection, as qorv_scan computes it: settings
    (ScanSettings) gives the reflection, the sample orientation, the arc of the ring, the
    tolerance and the rotation grid. Returns a ScanResult with the whole grid."""
    values = _qorv._scan(_value(project, material, "material", "material"),
                         _value(project, experiment, "experiment", "experiment"),
                         _value(project, texture, "texture", "texture"),
                         _value(project, settings, "scan", "scan data (qorv_scan_data.dat)"),
                         threads, _path(project, "qorv_scan_data.dat"))
    return r.make(r.ScanResult, values)


def schmid(project=None, threads=None, *, material=None, texture=None, hkl=None, grid_step=None, slip_systems=None):
    """Schmid and Taylor factors, as qorv_schmid computes them: slip_systems
    (SlipSystems: load direction and slip systems), grid_step (deg, the orientation grid's
    step), hkl (the pole-figure data's reflection). Returns a SchmidResult."""
    settings = project.pole_figure if project is not None else None
    if settings is None and (hkl is None or grid_step is None):
        _value(project, None, "pole_figure", "pole-figure data (qorv_pole_figure_data.dat)")
    values = _qorv._schmid(_value(project, material, "material", "material"),
                           _value(project, texture, "texture", "texture"),
                           _hkl(hkl) if hkl is not None else settings.hkl,
                           grid_step if grid_step is not None else settings.grid_step,
                           _value(project, slip_systems, "slip_systems", "slip systems (Slip-systems.dat)"),
                           threads, _path(project, "qorv_pole_figure_data.dat"), _path(project, "Slip-systems.dat"))
    return r.make(r.SchmidResult, values)


def _fit_mode(project, measurements, pole_figures):
    """'pole figures' or 'strips': what the fit compares."""
    if pole_figures is not None:
        return "pole figures"
    if measurements is not None:
        return "strips"
    if project is not None and project.pole_figures is not None:
        return "pole figures"
    return "strips"


def _paths(project):
    return _qorv._FitPaths(texture=_path(project, "qorv_texture_data.dat"), fit=_path(project, "qorv_fit.dat"),
                           hkl=_path(project, "qorv_hkl_data.dat"))


def _measurements(project, measurements):
    if measurements is not None:
        return measurements
    return _value(project, None, "fit", "fit settings (qorv_fit.dat)").measurements


def wssr(project=None, threads=None, *, material=None, experiment=None, texture=None, reflections=None,
         measurements=None, pole_figures=None):
    """The WSSR of a texture (default: the project's) against the measured detector strips
    (measurements: list of Measurement, with the reflections they are labelled with) or the
    measured pole figures (pole_figures: list of ListedPoleFigure), as qorv_mc_fit evaluates
    it. Returns a Wssr."""
    material = _value(project, material, "material", "material")
    experiment = _value(project, experiment, "experiment", "experiment")
    texture = _value(project, texture, "texture", "texture")
    if _fit_mode(project, measurements, pole_figures) == "pole figures":
        values = _qorv._pole_figure_wssr(material, experiment, texture,
                                         _value(project, pole_figures, "pole_figures", "measured pole figures"),
                                         threads)
        return r.Wssr(wssr=values["wssr"], calculated=values["calculated"], measured=values["measured"],
                      pole_figures=r.matches(values["pole_figures"]))
    values = _qorv._strip_wssr(material, experiment, texture,
                               _reflections(_value(project, reflections, "reflections", "reflection list")),
                               _measurements(project, measurements), threads, _paths(project))
    return r.make(r.Wssr, values)


def fit(project=None, threads=None, *, seed=None, steps=None, restarts=1, flags=None, material=None,
        experiment=None, texture=None, reflections=None, measurements=None, pole_figures=None):
    """The Monte-Carlo fit of qorv_mc_fit: from the texture (the start; default the
    project's), ``steps`` proposals (default: the fit settings'), the parameters that
    ``flags`` (FitFlags) leave free, against measured strips or measured pole figures as
    in wssr(). seed: the random search's seed (default that of the program, 3499211612);
    restarts: independent chains from seeds seed, seed + 1, ..., the lowest final WSSR
    wins. Returns a FitResult."""
    material = _value(project, material, "material", "material")
    experiment = _value(project, experiment, "experiment", "experiment")
    texture = _value(project, texture, "texture", "texture")
    settings = project.fit if project is not None else None
    if settings is None and (flags is None or steps is None):
        _value(project, None, "fit", "fit settings (qorv_fit.dat)")
    flags = flags if flags is not None else settings.flags
    steps = steps if steps is not None else settings.steps
    seed = _qorv._default_seed if seed is None else seed
    if _fit_mode(project, measurements, pole_figures) == "pole figures":
        values = _qorv._pole_figure_fit(material, experiment, texture,
                                        _value(project, pole_figures, "pole_figures", "measured pole figures"),
                                        flags, steps, seed, restarts, threads)
        return r.make(r.FitResult, values, pole_figures=r.matches(values["pole_figures"]))
    values = _qorv._strip_fit(material, experiment, texture,
                              _reflections(_value(project, reflections, "reflections", "reflection list")),
                              _measurements(project, measurements), flags, steps, seed, restarts, threads,
                              _paths(project))
    return r.make(r.FitResult, values)


def read_pole_figures(path):
    """The pole figures of a measured file: XRDML (.xrdml), popLA or LaboTex (.epf), or
    three columns alpha beta intensity (any other name). A damaged file raises qorv.Error
    (status 80) naming the file and the line. Returns a list of MeasuredPoleFigure."""
    return _qorv._read_pole_figures(os.fspath(path))
