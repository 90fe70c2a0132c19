"""Figures of the results with Matplotlib. Every function draws into ``ax`` (a new figure's
axes when None) and returns the axes."""
import numpy as np


def _axes(ax, size=(5.5, 5.0)):
    if ax is None:
        import matplotlib.pyplot as plt
        _, ax = plt.subplots(figsize=size)
    return ax


def contour_levels(maximum, levels="auto"):
    """The contour levels of a pole figure: 'auto' (or True) gives 1, 2, 4, ... up to the
    maximum; a sequence is taken as it is."""
    if levels is True or levels == "auto":
        out, level = [], 1.0
        while level <= maximum:
            out.append(level)
            level *= 2.0
        return out
    return sorted(float(v) for v in levels)


def pole_figure(pf, ax=None, contours=None, cmap="jet", colorbar=True, title=None):
    """The pole figure on its disc (in the projection it was computed in), with contour
    lines at ``contours`` ('auto' or levels in m.r.d.) when given."""
    ax = _axes(ax)
    c = pf.coordinates
    x, y = np.meshgrid(c, c, indexing="ij")
    inside = x * x + y * y < 1.0
    values = np.ma.masked_where(~inside, pf.grid)
    mesh = ax.pcolormesh(x, y, values, shading="gouraud", cmap=cmap, vmin=0.0,
                         vmax=pf.maximum if pf.maximum > 0 else max(pf.max, 1e-12))
    t = np.linspace(0.0, 2.0 * np.pi, 361)
    ax.plot(np.cos(t), np.sin(t), color="black", linewidth=1.0)
    if contours is not None and contours is not False:
        levels = contour_levels(pf.max, contours)
        if levels:
            lines = ax.contour(x, y, values, levels=levels, colors="black", linewidths=0.7)
            ax.clabel(lines, fmt="%g", fontsize=7)
    ax.set_aspect("equal")
    ax.set_xlim(-1.05, 1.05)
    ax.set_ylim(-1.05, 1.05)
    ax.set_axis_off()
    ax.text(1.02, 0.0, "x", va="center")
    ax.text(0.0, 1.02, "y", ha="center")
    if colorbar:
        ax.figure.colorbar(mesh, ax=ax, shrink=0.8, label="m.r.d.")
    ax.set_title(title if title is not None else f"({pf.hkl}) pole figure, {pf.projection}")
    return ax


def inverse_pole_figure(ipf, ax=None, cmap="jet", colorbar=True, title=None):
    """The inverse pole figure over its standard triangle, the corners labelled."""
    ax = _axes(ax)
    x, y = ipf.points[..., 0], ipf.points[..., 1]
    mesh = ax.pcolormesh(x, y, ipf.values, shading="gouraud", cmap=cmap, vmin=0.0, vmax=max(ipf.max, 1e-12))
    ax.plot(ipf.outline[:, 0], ipf.outline[:, 1], color="black", linewidth=1.0)
    corners = [ipf.points[0, 0], ipf.points[0, -1], ipf.points[-1, -1]]
    # Corner 0 and 1 labelled below, corner 2 (the far end of the arc) beside it.
    for (cx, cy), label, offset, align in zip(corners, ipf.labels, ((0, -12), (0, -12), (6, -4)),
                                              ("center", "center", "left")):
        ax.annotate(label, (cx, cy), textcoords="offset points", xytext=offset, ha=align, fontsize=9,
                    annotation_clip=False)
    ax.set_aspect("equal")
    ax.set_axis_off()
    if colorbar:
        ax.figure.colorbar(mesh, ax=ax, shrink=0.8, label="m.r.d.")
    ax.set_title(title if title is not None else f"inverse pole figure ({ipf.direction}), {ipf.projection}")
    return ax


# The ring image's colours, those of the detector program's plot: white at 0, then dark
# blue, blue, green, yellow, orange and red at the maximum.
_RING_STOPS = [(0.0, (1, 1, 1)), (0.16, (0.05, 0.05, 0.5)), (0.32, (0, 0, 1)), (0.48, (0, 1, 0)),
               (0.64, (1, 1, 0)), (0.80, (1, 0.6471, 0)), (1.0, (1, 0, 0))]


def ring_image(image, ax=None, cmap=None, gamma=1.0, colorbar=True, title="Debye-Scherrer rings"):
    """The rings on the unrolled detector: horizontal angle p (deg) across, height q (mm)
    up, one degree as long as one mm. ``gamma`` below 1 brings out weak rings (the colour
    follows intensity ** gamma)."""
    from matplotlib.colors import LinearSegmentedColormap, PowerNorm
    ax = _axes(ax, size=(6.0, 8.0))
    if cmap is None:
        cmap = LinearSegmentedColormap.from_list("qorv_rings", _RING_STOPS)
    extent = [image.p[0], image.p[-1], image.q[0], image.q[-1]] if len(image.p) and len(image.q) else None
    norm = PowerNorm(gamma, vmin=0.0, vmax=max(float(image.image.max()), 1e-12)) if gamma != 1.0 else None
    shown = ax.imshow(image.image, origin="lower", extent=extent, cmap=cmap, norm=norm, aspect="equal",
                      interpolation="nearest")
    ax.set_xlabel("2 theta [deg]")
    ax.set_ylabel("H [mm]")
    if colorbar:
        ax.figure.colorbar(shown, ax=ax, shrink=0.8, label="intensity")
    ax.set_title(title)
    return ax


def pattern_1d(pattern, ax=None, shares=True, labels=True, title="1-D pattern"):
    """The 1-D pattern; with ``shares`` every peak's area split into the measured
    components (red), the other components (blue) and the random part (green)."""
    ax = _axes(ax, size=(8.0, 4.5))
    x = pattern.two_theta_grid
    p = pattern.purity
    if shares:
        for i in range(pattern.plotted):
            peak = p.I_norm[i] * np.exp(-((x - p.two_theta[i]) ** 2) / 2.0 / pattern.sigma ** 2)
            main = 0.01 * p.main_percent[i] * peak
            other = 0.01 * p.other_percent[i] * peak
            first = i == 0
            ax.fill_between(x, 0.0, main, color="red", alpha=0.6, linewidth=0, label="main texture" if first else None)
            ax.fill_between(x, main, main + other, color="blue", alpha=0.6, linewidth=0,
                            label="other texture" if first else None)
            ax.fill_between(x, main + other, peak, color="green", alpha=0.6, linewidth=0,
                            label="random texture" if first else None)
    ax.plot(x, pattern.intensity, color="black", linewidth=0.8)
    if labels:
        for i in range(pattern.plotted):
            if pattern.min_2theta <= p.two_theta[i] <= pattern.max_2theta:
                ax.annotate(p.reflections[i], (p.two_theta[i], p.I_norm[i] + 1), ha="center", fontsize=8)
    ax.set_xlim(pattern.min_2theta, pattern.max_2theta)
    ax.set_ylim(bottom=0.0)
    ax.set_xlabel("2 theta [deg]")
    ax.set_ylabel("Intensity")
    if shares and pattern.plotted:
        ax.legend(loc="upper right", fontsize=8)
    ax.set_title(title)
    return ax


def rotation_map(result, ax=None, cmap="jet", colorbar=True, title=None):
    """The scan's map: the intensity of the measured components where the point is
    accepted, over rot_y (across) and rot_z (up), degrees; the maximum marked."""
    ax = _axes(ax, size=(7.0, 5.0))
    y, z = np.meshgrid(result.rot_y, result.rot_z, indexing="ij")
    mesh = ax.pcolormesh(y, z, result.rotation_map, shading="auto", cmap=cmap)
    intensity, rot_y, rot_z = result.maximum
    if intensity > 0:
        ax.plot([rot_y], [rot_z], marker="+", color="white", markersize=12, markeredgewidth=2)
    ax.set_xlabel("rot_y [deg]")
    ax.set_ylabel("rot_z [deg]")
    if colorbar:
        ax.figure.colorbar(mesh, ax=ax, label="intensity")
    ax.set_title(title if title is not None else f"rotation map ({result.hkl})")
    return ax


def wssr_history(result, ax=None, title="WSSR of the fit"):
    """The WSSR at the start of every step of the fit (and after the last one), on a log
    scale, the accepted steps marked."""
    ax = _axes(ax, size=(7.0, 4.0))
    trace = result.wssr_trace
    ax.plot(trace[:, 0], trace[:, 1], color="black", linewidth=1.0)
    steps = np.nonzero(result.accepted)[0]
    if len(steps):
        ax.plot(steps + 1, [trace[i + 1, 1] for i in steps], "o", color="red", markersize=3, label="accepted")
        ax.legend(fontsize=8)
    if np.all(trace[:, 1] > 0):
        ax.set_yscale("log")
    ax.set_xlabel("step")
    ax.set_ylabel("WSSR")
    ax.set_title(title)
    return ax


__all__ = ["pole_figure", "inverse_pole_figure", "ring_image", "pattern_1d", "rotation_map", "wssr_history",
           "contour_levels"]
