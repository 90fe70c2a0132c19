// Straightforward forms of the detector tool's hot kernels, pixel by pixel and sample by
// sample as the physics reads: three exponentials per Gaussian, the scattering vector
// from its angles, the elevation term from its angle. The tests hold the fast forms of
// the ring image and of the purity integrals to these, and the benchmarks measure
// against them.
#pragma once

#include <cmath>
#include <cstddef>
#include <fstream>
#include <vector>

#include "azimuth.hpp"
#include "detector_model.hpp"
#include "intensity.hpp"
#include "peak_purity.hpp"
#include "ring_image.hpp"
#include "scattering.hpp"

namespace qorv_reference {

using namespace qorv;

struct TextureParts {
    double main = 0.0;
    double other = 0.0;
    double rand = 0.0;
};

// Weight of the normal e at the unit scattering vector g for a fiber of laboratory axis a:
// a Gaussian in the difference of their projections on the axis times the circumference
// factor of the projection of g.
inline double fiber_weight_about(const Vec3& a, const Vec3& g, const Vec3& e, double sigma) {
    const double ga = dot(g, a), ea = dot(e, a);
    return std::exp(-(ga - ea) * (ga - ea) / (2.0 * sigma * sigma)) * fiber_circumference_factor(ga);
}

// Intensity of the ring of reflection i at the unit scattering vector g, split into the
// measured components, the other components and the random part; the fiber form for a
// fiber component, the peak form for every other.
inline TextureParts texture_parts(const DetectorModel& m, std::size_t i, const Vec3& g) {
    TextureParts parts;
    const std::vector<double>& F2 = m.F2[i];
    const std::size_t T = m.norm.size() - 1;
    for (std::size_t c = 1; c <= T; ++c) {
        const std::vector<Vec3>& e = m.normals[c][i];
        const bool fiber = c < m.fiber.size() && m.fiber[c];
        double W = 0.0;
        for (std::size_t j = 0; j < F2.size(); ++j) {
            const double w = fiber ? fiber_weight_about(m.fiber_axis[c], g, e[j], m.sigma[c])
                                   : peak_weight(g, e[j], m.sigma[c]);
            W += m.norm[c] * F2[j] * w;
        }
        if (m.measured[c]) parts.main += W;
        else parts.other += W;
    }
    parts.rand = m.norm[0] * m.F2_sum[i];
    return parts;
}

// Summed intensity of every reflection whose 2theta window and the azimuth window hold the
// pixel (p, q).
inline double pixel_intensity(const DetectorModel& m, const ImageSettings& s, double p, double q) {
    const PixelAngles a = pixel_angles(s.D, p, q);
    if (!(s.min_phi <= a.phi && a.phi <= s.max_phi)) return 0.0;
    const Vec3 g = scattering_vector(a.two_theta, a.phi);
    const double D_R = s.D / a.R;
    const double geometric = D_R * D_R * std::sin(a.E * kPi / 180.0);
    const double two_s2 = 2.0 * s.sig_th * s.sig_th;
    double LP = 0.0;
    bool have_LP = false;
    double value = 0.0;
    for (std::size_t i = 0; i < m.two_theta.size(); ++i) {
        const double tt = m.two_theta[i];
        if (!(tt - s.th_range <= a.two_theta && a.two_theta <= tt + s.th_range)) continue;
        if (!have_LP) {
            LP = lorentz_polarization(a.two_theta, m.LP_parameter);
            have_LP = true;
        }
        const TextureParts parts = texture_parts(m, i, g);
        const double d = a.two_theta - tt;
        value += (parts.main + parts.other + parts.rand) * LP * geometric * std::exp(-d * d / two_s2);
    }
    return value;
}

// Values of column a for rows 0 .. image_rows - 1, the frame carrying `contrast`.
inline void image_column(const DetectorModel& m, const ImageSettings& s, const DetectorGeometry& g, long long a,
                         double* values) {
    const double p = column_p(g, a);
    const long long rows = image_rows(g);
    for (long long b = 0; b < rows; ++b) {
        const double q = row_q(g, b);
        values[b] = on_frame(g, p, q) ? s.contrast : qorv_reference::pixel_intensity(m, s, p, q);
    }
}

// The three parts along the ring of reflection i over its window, sampled every 0.1
// degree and integrated with the Simpson rule; y_* hold at least N + 1 samples.
inline PeakIntegrals integrate_ring(const DetectorModel& m, std::size_t i, const RingWindow& window, double* y_main,
                                    double* y_other, double* y_rand) {
    const int N = azimuth_intervals(window);
    if (!window.on_detector || N == 0) return {};
    const double two_theta = m.two_theta[i];
    const double delta = window.phi_b - window.phi_a;
    const int half = N / 2;
    const double h = std::fabs(delta) / N;
    const double LP = lorentz_polarization(two_theta, m.LP_parameter);
    for (int k = 0; k <= N; ++k) {
        const double phi = window.phi_a + k * delta / N;
        const TextureParts parts = texture_parts(m, i, scattering_vector(two_theta, phi));
        y_main[k] = LP * parts.main;
        y_other[k] = LP * parts.other;
        y_rand[k] = LP * parts.rand;
    }
    return {simpson_integral(y_main, half, h), simpson_integral(y_other, half, h), simpson_integral(y_rand, half, h)};
}

// The ring image as the straightforward run writes it, column by column and pixel by pixel
// through the streams: DS_rings.dat and its middle row pattern.dat in the working directory.
inline void write_ring_image(const DetectorModel& m, const ImageSettings& s, const DetectorGeometry& g) {
    std::ofstream rings("DS_rings.dat", std::ios::binary | std::ios::trunc);
    std::ofstream middle("pattern.dat", std::ios::binary | std::ios::trunc);
    const long long columns = image_columns(g), rows = image_rows(g);
    std::vector<double> values(static_cast<std::size_t>(rows));
    for (long long a = 0; a < columns; ++a) {
        qorv_reference::image_column(m, s, g, a, values.data());
        const double p = column_p(g, a);
        for (long long b = 0; b < rows; ++b) {
            const double q = row_q(g, b);
            rings << p << "\t" << q << "\t" << shown_value(s, q, values[b]) << "\n";
            if (b == g.half_q && g.pmin + 1.0 < p && p < g.pmax - 1.0) middle << p << "\t" << values[b] << "\n";
        }
        rings << "\n";
    }
}

}  // namespace qorv_reference
