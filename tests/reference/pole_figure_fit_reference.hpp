// Straightforward form of the pole-figure fit's WSSR: every call normalises every component
// afresh, turns the crystal normals by each component's rotation and takes every point's
// density from pole_density at its stereographic point (tan(alpha / 2) cos beta,
// tan(alpha / 2) sin beta), one Gaussian (three exponentials for a peak) at a time. The
// tests hold the fast form to it and the benchmarks measure against it.
//
// pole_density is 0 on the rim of the circle: points at alpha = 90 have no density here.
#pragma once

#include <cmath>
#include <vector>

#include "intensity.hpp"
#include "orientation.hpp"
#include "pole_figure.hpp"
#include "pole_figure_fit.hpp"

namespace qorv_reference {

// The model's pole density (m.r.d.) at every point, pole figure by pole figure.
inline std::vector<std::vector<double>> pole_figure_densities(const qorv::PoleFigureFitModel& model,
                                                              const qorv::FitParameters& par) {
    using namespace qorv;
    const int n = model.n;
    std::vector<double> norm(n + 1, 0.0);
    norm[0] = par.fraction[0] * 0.25 / kPi;
    for (int T = 1; T <= n; ++T) norm[T] = component_norm(par.FWHM[T], par.fraction[T], model.type[T], nullptr, 1);

    std::vector<std::vector<double>> densities;
    for (const FittedPoleFigure& figure : model.figures) {
        PoleFigureModel m;
        m.multiplicity = figure.multiplicity;
        m.norm = norm;
        m.normals.assign(n + 1, {});
        m.sigma.assign(n + 1, 0.0);
        m.fiber.assign(n + 1, false);
        m.axis = model.axis;
        for (int T = 1; T <= n; ++T) {
            m.sigma[T] = par.FWHM[T] / kFwhmToSigma;
            m.fiber[T] = model.type[T] == "fiber";
            for (const Vec3& e : figure.normals)
                m.normals[T].push_back(rotate(e, par.alpha[T], par.beta[T], par.gamma[T]));
        }
        std::vector<double> density;
        for (std::size_t i = 0; i < figure.measured.size(); ++i) {
            const double r = std::tan(figure.alpha[i] * kPi / 360.0);
            const double b = figure.beta[i] * kPi / 180.0;
            density.push_back(pole_density(m, r * std::cos(b), r * std::sin(b)));
        }
        densities.push_back(std::move(density));
    }
    return densities;
}

// The WSSR of a parameter set, with calc and meas as the fast form leaves them.
inline double pole_figure_wssr(const qorv::PoleFigureFitModel& model, const qorv::FitParameters& par,
                               std::vector<double>& calc, std::vector<double>& meas) {
    using namespace qorv;
    const std::vector<std::vector<double>> densities = pole_figure_densities(model, par);
    calc.clear();
    meas.clear();
    double wssr = 0.0;
    for (std::size_t f = 0; f < model.figures.size(); ++f) {
        const FittedPoleFigure& figure = model.figures[f];
        const std::vector<double>& density = densities[f];
        const int points = static_cast<int>(figure.measured.size());
        const ScaleBackground line = fit_scale_background(density.data(), figure.measured.data(), points);
        double mean = 0.0;
        for (double y : figure.measured) mean += y;
        mean /= points;
        double sum = 0.0;
        for (int i = 0; i < points; ++i) {
            const double c = line.scale * density[i] + line.background;
            calc.push_back(c);
            meas.push_back(figure.measured[i]);
            const double r = mean > 0.0 ? (figure.measured[i] - c) / mean : figure.measured[i] - c;
            sum += r * r;
        }
        const double b = mean > 0.0 ? line.background / mean : 0.0;
        wssr += sum / points + kBackgroundPreference * b * b;
    }
    return wssr;
}

}  // namespace qorv_reference
