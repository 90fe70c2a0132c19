// Straightforward forms of the hot kernels: node by node, as the physics reads. The
// tests hold every fast kernel to these, and the benchmarks measure against them.
#pragma once

#include <cmath>

#include "intensity.hpp"

namespace qorv_reference {

using namespace qorv;

// The straightforward form: node by node, three exponentials, single-precision grid values
// and sums in the order of the nodes.
inline float component_integral(double FWHM, bool peak) {
    const int count = integral_grid_count(FWHM);
    const int n = 2 * count;
    const double sigma = FWHM / kFwhmToSigma;
    const double two_s2 = 2 * sigma * sigma;
    const float pi = static_cast<float>(kPi);
    const int j_last = 2 * (count / 2);
    auto w = [](int i, int last) { return (i == 0 || i == last) ? 1.0f : (i % 2 ? 4.0f : 2.0f); };
    float total = 0;
    for (int j = 0; j <= j_last; ++j) {
        const float theta = static_cast<float>(j) * pi / static_cast<float>(count);
        const float s = std::sin(theta), c = std::cos(theta);
        float row = 0;
        for (int k = 0; k <= n; ++k) {
            const float phi = 2.0f * pi * static_cast<float>(k) / static_cast<float>(n) - pi;
            double f;
            if (peak) {
                const float a = s * std::cos(phi) - 1.0f, b = s * std::sin(phi);
                f = std::exp(-static_cast<double>(a) * a / two_s2) * std::exp(-static_cast<double>(b) * b / two_s2) *
                    std::exp(-static_cast<double>(c) * c / two_s2);
            } else {
                f = std::exp(-static_cast<double>(c) * c / two_s2) * fiber_circumference_factor(c);
            }
            row += w(k, n) * static_cast<float>(s * f);
        }
        total += w(j, j_last) * row;
    }
    return (pi / static_cast<float>(count)) * (2.0f * pi / static_cast<float>(n)) / 9.0f * total;
}

}  // namespace qorv_reference
