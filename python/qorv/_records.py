"""The results of the computations: small records of NumPy arrays and numbers."""
from dataclasses import dataclass, field
from typing import List, Tuple

import numpy as np


@dataclass
class PoleFigure:
    """The pole figure of one reflection in multiples of the random density (m.r.d.).

    grid[j, k] is the density at x = coordinates[j], y = coordinates[k] of the unit disc
    (x towards the sample's x axis), clipped at ``maximum`` (0: not clipped), 0 on and
    outside the circle. x0_cut and y0_cut are the rows of the two cut files
    PF_<hkl>_x0_intersection.dat (y, value along x = 0) and PF_<hkl>_y0_intersection.dat
    (x, value along y = 0). min and max are taken over the nodes inside the circle.
    """
    hkl: str
    multiplicity: int
    resolution: int
    maximum: float
    projection: str
    grid: np.ndarray
    coordinates: np.ndarray
    x0_cut: np.ndarray
    y0_cut: np.ndarray
    min: float
    max: float


@dataclass
class InversePoleFigure:
    """The inverse pole figure of one sample direction over the standard triangle, m.r.d.

    Node (i, j) of the fan: ``directions[i, j]`` the unit crystal direction, ``points[i, j]``
    where it is drawn (x, y in the projection), ``values[i, j]`` the density there.
    ``corners`` are the triangle's corner directions with their ``labels``; ``outline``
    the triangle as drawn (x, y rows).
    """
    direction: str
    sample: Tuple[float, float, float]
    projection: str
    resolution: int
    directions: np.ndarray
    points: np.ndarray
    values: np.ndarray
    min: float
    max: float
    corners: np.ndarray
    labels: List[str]
    outline: np.ndarray


@dataclass
class DiffractionCard:
    """The diffraction card: per reflection its indices (hkl rows), multiplicity, 2theta
    (deg), spacing d (nm), mean |F|^2 of its planes, Lorentz-polarization factor LP,
    relative intensity (the strongest 100), sin(theta)/lambda s (1/Angstrom) and the atomic
    scattering factor f. ``permutations`` lists per reflection its equivalent planes as
    (h, k, l, |F|^2), the rows of F2_hkl.dat. ``warnings`` names reflections taken other
    than read (out of reach, a family listed twice)."""
    material: str
    crystal: str
    wavelength: float
    reflections: List[str]
    hkl: np.ndarray
    multiplicity: np.ndarray
    two_theta: np.ndarray
    d: np.ndarray
    F2: np.ndarray
    LP: np.ndarray
    intensity: np.ndarray
    s: np.ndarray
    f: np.ndarray
    permutations: list
    warnings: List[str]


@dataclass
class PurityTable:
    """The purity of every peak: the ring integrated over its azimuth window (phi_a to
    phi_b, deg) split into the measured components (I_main), the other components
    (I_other) and the random part (I_rand); their shares in percent; the total and
    I_norm, 100 total / largest total (the rows of pattern_components.dat). ``integrated``
    is False for a ring without an azimuth range on the detector."""
    reflections: List[str]
    two_theta: np.ndarray
    I_main: np.ndarray
    I_other: np.ndarray
    I_rand: np.ndarray
    main_percent: np.ndarray
    other_percent: np.ndarray
    random_percent: np.ndarray
    total: np.ndarray
    I_norm: np.ndarray
    integrated: np.ndarray
    phi_a: np.ndarray
    phi_b: np.ndarray


@dataclass
class Pattern1D:
    """The 1-D pattern: every plotted peak a Gaussian of standard deviation ``sigma``
    (deg of 2theta) and height I_norm at its 2theta. The peaks plotted are those before
    the first one beyond max_2theta (``plotted`` of them). ``two_theta_grid`` and
    ``intensity`` sample the sum at 10000 points from min_2theta to max_2theta, as
    Pattern-1D.dat does."""
    purity: PurityTable
    card: DiffractionCard
    plotted: int
    sigma: float
    min_2theta: float
    max_2theta: float
    two_theta_grid: np.ndarray
    intensity: np.ndarray
    warnings: List[str]

    @property
    def peaks(self):
        """(hkl, 2theta, I_norm, main %, other %, random %) of every plotted peak."""
        p = self.purity
        return [(p.reflections[i], p.two_theta[i], p.I_norm[i], p.main_percent[i], p.other_percent[i],
                 p.random_percent[i]) for i in range(self.plotted)]

    def profile(self, two_theta):
        """The pattern at the given 2theta values (deg)."""
        x = np.asarray(two_theta, dtype=float)
        y = np.zeros_like(x)
        p = self.purity
        for i in range(self.plotted):
            y += p.I_norm[i] * np.exp(-((x - p.two_theta[i]) ** 2) / 2.0 / self.sigma / self.sigma)
        return y


@dataclass
class RingImage:
    """Debye-Scherrer rings on the cylindrical detector: image[b, a] is the intensity at
    the horizontal angle p[a] (deg) and the height q[b] (mm), the frame carrying the
    contrast value and the band raised by it where asked, as DS_rings.dat holds it.
    middle_row holds (p, value) of the middle row (pattern.dat)."""
    image: np.ndarray
    p: np.ndarray
    q: np.ndarray
    middle_row: np.ndarray


@dataclass
class ScanResult:
    """The orientation scan: at rot_y[i], rot_z[j] (deg) the integrated intensity of the
    measured components (intensity_texture), of the others (intensity_other) and the
    others' share in percent (alien_texture), the rows of result-scan-<hkl>.dat. A point is
    accepted when its alien_texture is at most ``tolerance``; ``maximum`` is (intensity,
    rot_y, rot_z) of the accepted point of highest intensity_texture."""
    hkl: str
    multiplicity: int
    two_theta: float
    tolerance: float
    rot_y: np.ndarray
    rot_z: np.ndarray
    intensity_texture: np.ndarray
    intensity_other: np.ndarray
    alien_texture: np.ndarray
    maximum: Tuple[float, float, float]

    @property
    def accepted(self):
        """True where the point is accepted within the tolerance."""
        return self.alien_texture <= self.tolerance

    @property
    def rotation_map(self):
        """The map the scan program draws: intensity_texture where accepted, else 0."""
        return np.where(self.accepted, self.intensity_texture, 0.0)


@dataclass
class SchmidResult:
    """Schmid and Taylor factors. preferred_maxima[T, s]: the largest Schmid factor of slip
    system s in the preferred orientation of component T + 1 (NaN where it has no real
    pair). random and random_taylor: the average over uniformly distributed orientations
    and its inverse; components and components_taylor: the texture-weighted averages per
    component; random_per_slip_system: each slip system's random average, random_mean and
    random_mean_taylor their mean and its inverse."""
    slip_systems: List[str]
    load: Tuple[float, float, float]
    preferred_maxima: np.ndarray
    random: float
    random_taylor: float
    components: np.ndarray
    components_taylor: np.ndarray
    random_per_slip_system: np.ndarray
    random_mean: float
    random_mean_taylor: float


@dataclass
class PoleFigureMatch:
    """One measured pole figure against the model: the points used (alpha, beta, deg),
    the measured values, the model's density (m.r.d.), calculated = scale * density +
    background, and RP in percent."""
    hkl: str
    scale: float
    background: float
    rp: float
    alpha: np.ndarray
    beta: np.ndarray
    measured: np.ndarray
    density: np.ndarray
    calculated: np.ndarray


@dataclass
class Wssr:
    """The WSSR of a texture against the measurements. For detector strips
    calculated[f, p] and measured[f, p] are the percent-normalised intensities of
    reflection p in measured file f (0 or the raw value for those not compared); for pole
    figures the points of every pole figure one after another, and ``pole_figures`` the
    per-figure matches."""
    wssr: float
    calculated: np.ndarray
    measured: np.ndarray
    labels: List[str] = field(default_factory=list)
    pole_figures: List[PoleFigureMatch] = field(default_factory=list)


@dataclass
class FitResult:
    """A Monte-Carlo fit: the fitted texture, its WSSR, the WSSR at the start of every step
    (history) and whether the step's trial was accepted, the steps made, every chain as
    (seed, final WSSR) and the seed of the best, the compared values of the last
    evaluation, and for pole figures the per-figure matches of the fitted texture."""
    texture: object
    wssr: float
    history: np.ndarray
    accepted: np.ndarray
    steps_made: int
    chains: List[Tuple[int, float]]
    seed: int
    calculated: np.ndarray
    measured: np.ndarray
    pole_figures: List[PoleFigureMatch] = field(default_factory=list)

    @property
    def wssr_trace(self):
        """The rows of WSSR-time.dat: (step, WSSR at its start) for every step, then
        (steps made, final WSSR)."""
        rows = [(i, w) for i, w in enumerate(self.history)]
        if self.steps_made > 0:
            rows.append((self.steps_made, self.wssr))
        return np.array(rows, dtype=float).reshape(-1, 2)


def make(record, values, **extra):
    """A record from the dictionary of the compiled call, with `extra` fields added."""
    values = dict(values, **extra)
    names = record.__dataclass_fields__.keys()
    return record(**{k: values[k] for k in names if k in values})


def matches(values):
    return [make(PoleFigureMatch, m) for m in values]


__all__ = ["PoleFigure", "InversePoleFigure", "DiffractionCard", "PurityTable", "Pattern1D", "RingImage",
           "ScanResult", "SchmidResult", "PoleFigureMatch", "Wssr", "FitResult"]
