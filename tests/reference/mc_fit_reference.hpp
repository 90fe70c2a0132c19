// Straightforward form of the fit's WSSR: every call rotates the normals, normalises
// every component afresh and evaluates each Gaussian as three exponentials, sample by
// sample along each ring. The tests hold the fast form to it, and the benchmarks
// measure against it, alone and inside a whole fit.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "azimuth.hpp"
#include "intensity.hpp"
#include "monte_carlo.hpp"
#include "scattering.hpp"
#include "wssr.hpp"

namespace qorv_reference {

// Intensity of reflection p integrated along its ring from phi_a to phi_b (Simpson on the
// first 2*floor(N/2) intervals). e_L holds the laboratory-frame normals of all
// permutations, component after component ([(i - 1) * total + k]); rho[0..n] are the
// density factors (rho[0] the random part), sigma[1..n] the Gaussian widths; samples
// has room for azimuth_intervals(phi_a, phi_b) + 1 values.
inline double ring_intensity(const qorv::WssrModel& model, int p, double phi_a, double phi_b,
                             const qorv::Vec3* e_L, const qorv::Vec3* e_T, const qorv::EulerTriple& sample,
                             const double* rho, const double* sigma, double* samples) {
    using namespace qorv;
    const int total = model.first[model.P];
    const int j0 = model.first[p], j1 = model.first[p + 1];
    const double two_theta = model.two_theta[p];
    const double tt = two_theta * kPi / 180.0;
    const double cos_2t = std::cos(tt), sin_2t = std::sin(tt);
    const double LP = lorentz_polarization(two_theta, model.B);

    double random_part = 0.0;
    for (int j = j0; j < j1; ++j) random_part += model.F2[j];
    random_part *= rho[0];

    const double delta = phi_b - phi_a;
    const int N = azimuth_intervals(phi_a, phi_b);
    const double h = std::fabs(delta) / N;
    const int pairs = N / 2;
    for (int k = 0; k <= 2 * pairs; ++k) {
        const double phi = phi_a + delta * k / N;
        const Vec3 q = scattering_vector(two_theta, phi);
        // The same direction in the sample frame, where a fiber axis is fixed.
        const Vec3 v{dot(q, rotate({1, 0, 0}, sample)), dot(q, rotate({0, 1, 0}, sample)),
                     dot(q, rotate({0, 0, 1}, sample))};
        double T = 0.0;
        for (int i = 1; i <= model.n; ++i) {
            const Vec3* e = e_L + static_cast<std::size_t>(i - 1) * total;
            const Vec3* et = e_T + static_cast<std::size_t>(i - 1) * total;
            const bool fiber = model.type[i] == "fiber" && static_cast<int>(model.axis.size()) > i;
            for (int j = j0; j < j1; ++j)
                T += rho[i] * model.F2[j] *
                     (fiber ? fiber_weight(model.axis[i], v, et[j], sigma[i]) : peak_weight(q, e[j], sigma[i]));
        }
        T += random_part;
        // cos(epsilon): horizontal part of the diffracted ray (-cos 2theta, sin 2theta cos phi,
        // sin 2theta sin phi); (L / r)^2 with r = L / cos(epsilon) times the obliquity cos(epsilon).
        const double cos_phi_sin_2t = std::cos(phi * kPi / 180.0) * sin_2t;
        const double cos_eps = std::sqrt(cos_2t * cos_2t + cos_phi_sin_2t * cos_phi_sin_2t);
        samples[k] = LP * T * cos_eps * cos_eps * cos_eps;
    }
    return simpson_integral(samples, pairs, h);
}

// The WSSR of a parameter set, with calc and meas as the fast form leaves them.
inline double compute_wssr(const qorv::WssrModel& model, const qorv::FitParameters& par, std::vector<double>& calc,
                           std::vector<double>& meas) {
    using namespace qorv;
    const int n = model.n, P = model.P;
    const int m = static_cast<int>(model.files.size());
    const int total = model.first[P];

    int max_intervals = 2;
    for (std::size_t at = 0; at < model.phi_a.size(); ++at) {
        if (limits_take_part(model.phi_a[at], model.phi_b[at])) {
            const int N = azimuth_intervals(model.phi_a[at], model.phi_b[at]);
            if (N > max_intervals) max_intervals = N;
        }
    }
    const std::size_t vectors = static_cast<std::size_t>(n) * total;
    std::vector<Vec3> e_T(vectors), e_L(vectors);
    std::vector<double> rho(n + 1), sigma(n + 1), samples(max_intervals + 1);
    std::vector<double> calc_total(m, 0.0), meas_total(m, 0.0);
    calc.assign(static_cast<std::size_t>(m) * P, 0.0);
    meas.assign(static_cast<std::size_t>(m) * P, 0.0);

    for (int i = 1; i <= n; ++i)
        for (int k = 0; k < total; ++k)
            e_T[static_cast<std::size_t>(i - 1) * total + k] =
                rotate(model.e[k], par.alpha[i], par.beta[i], par.gamma[i]);

    rho[0] = par.fraction[0] * 0.25 / kPi;
    for (int i = 1; i <= n; ++i) {
        const bool repeats = i >= 2 && par.FWHM[i] == par.FWHM[i - 1] && par.fraction[i] == par.fraction[i - 1] &&
                             model.type[i] == model.type[i - 1];
        rho[i] = repeats ? rho[i - 1] : component_norm(par.FWHM[i], par.fraction[i], model.type[i], nullptr, all_threads);
        sigma[i] = par.FWHM[i] / kFwhmToSigma;
    }

    for (int f = 0; f < m; ++f) {
        const MeasuredFile& file = model.files[f];
        for (std::size_t v = 0; v < vectors; ++v) e_L[v] = rotate(e_T[v], file.orientation);
        for (int p = 0; p < P; ++p) {
            const std::size_t at = static_cast<std::size_t>(f) * P + p;
            if (!limits_take_part(model.phi_a[at], model.phi_b[at])) continue;
            bool integrated = false;
            double intensity = 0.0;
            for (const MeasuredLine& line : file.lines) {
                if (line.label != model.label[p]) continue;
                if (!integrated) {
                    intensity = ring_intensity(model, p, model.phi_a[at], model.phi_b[at], e_L.data(), e_T.data(),
                                               file.orientation, rho.data(), sigma.data(), samples.data());
                    integrated = true;
                }
                calc[at] = intensity;
                calc_total[f] += intensity;
                meas[at] = line.intensity;
                meas_total[f] += line.intensity;
            }
        }
    }

    double wssr = 0.0;
    for (int f = 0; f < m; ++f) {
        for (int p = 0; p < P; ++p) {
            const std::size_t at = static_cast<std::size_t>(f) * P + p;
            if (calc[at] != 0 && calc_total[f] != 0 && meas[at] != 0 && meas_total[f] != 0) {
                calc[at] = 100.0 * calc[at] / calc_total[f];
                meas[at] = 100.0 * meas[at] / meas_total[f];
                const double r = (meas[at] - calc[at]) / std::sqrt(meas[at]);
                wssr += r * r;
            }
        }
    }
    return wssr;
}

// A fit of `steps` steps as the fit tool runs it, without console, trace or stop file,
// each step evaluated by the straightforward WSSR. Returns the final WSSR; `current`
// ends as the last accepted set.
inline double monte_carlo_fit(const qorv::WssrModel& model, const qorv::FitFlags& flags, int steps,
                              qorv::FitEngine& engine, qorv::FitParameters& current, std::vector<double>& calc,
                              std::vector<double>& meas) {
    qorv::FitParameters trial = current;
    double W = qorv_reference::compute_wssr(model, current, calc, meas);
    for (int s = 0; s < steps; ++s) {
        qorv::propose_parameters(model.n, flags, current, qorv::step_size(s, steps), engine, trial);
        const double W_trial = qorv_reference::compute_wssr(model, trial, calc, meas);
        if (W >= W_trial) {
            current = trial;
            W = W_trial;
        }
    }
    return qorv_reference::compute_wssr(model, current, calc, meas);
}

}  // namespace qorv_reference
