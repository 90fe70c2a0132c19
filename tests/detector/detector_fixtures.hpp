// Small hand-made detector models for the tests: reflections with chosen structure factors,
// a random part and components whose laboratory-frame normals are set directly.
#pragma once

#include <cmath>
#include <vector>

#include "detector_model.hpp"
#include "params.hpp"
#include "peak_purity.hpp"

namespace detector_test {

constexpr double pi = 3.141592653589793;
inline double rad(double deg) { return deg * pi / 180.0; }

// Lorentz-polarization factor without a monochromator, written out by hand.
inline double lp_plain(double two_theta) {
    const double c = std::cos(rad(two_theta));
    return (1.0 + c * c) / (std::sin(rad(two_theta)) * std::sin(rad(two_theta / 2.0)));
}

// Unit scattering vector (sin theta, cos theta cos phi, cos theta sin phi).
inline qorv::Vec3 ring_point(double two_theta, double phi) {
    const double th = rad(two_theta / 2.0);
    return {std::sin(th), std::cos(th) * std::cos(rad(phi)), std::cos(th) * std::sin(rad(phi))};
}

// Reflections with the given |F|^2 per permutation and only a random part of constant norm0.
inline qorv::DetectorModel random_only(const std::vector<double>& two_theta,
                                       const std::vector<std::vector<double>>& F2, double norm0) {
    qorv::DetectorModel m;
    m.two_theta = two_theta;
    m.F2 = F2;
    for (const auto& values : F2) {
        double sum = 0.0;
        for (double v : values) sum += v;
        m.F2_sum.push_back(sum);
    }
    m.norm = {norm0};
    m.sigma = {0.0};
    m.measured = {0};
    m.normals.resize(1);
    m.LP_parameter = 0.0;
    return m;
}

// Adds a component with normals[i][j] for every reflection i and permutation j.
inline void add_component(qorv::DetectorModel& m, double norm, double sigma, bool measured,
                          const std::vector<std::vector<qorv::Vec3>>& normals) {
    m.norm.push_back(norm);
    m.sigma.push_back(sigma);
    m.measured.push_back(measured ? 1 : 0);
    m.normals.push_back(normals);
}

// Plot data giving only the detector's extent and resolution.
inline qorv::PlotData plot_extent(double min_2theta, double max_2theta, double height, double resolution) {
    qorv::PlotData p;
    p.min_2theta = min_2theta;
    p.max_2theta = max_2theta;
    p.detector_height = height;
    p.det_resolution = resolution;
    return p;
}

// The integrals of ring i over the window w, every other ring left off the detector.
inline qorv::PeakIntegrals integrate_one(const qorv::DetectorModel& m, std::size_t i, const qorv::RingWindow& w) {
    std::vector<qorv::RingWindow> windows(m.two_theta.size(), qorv::RingWindow{0, 0, false});
    windows[i] = w;
    return qorv::integrate_rings(m, windows, qorv::all_threads)[i];
}

}  // namespace detector_test
