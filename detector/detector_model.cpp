/*
 * Assembles the DetectorModel from a run's reflections, structure factors, texture table,
 * component norms and laboratory-frame normals, and evaluates the textured part of a ring at a
 * batch of unit scattering vectors. Every per-component vector is sized T + 1, so that it is
 * indexed by component number with slot 0 unused. texture_sums first builds each component's
 * contribution in the scratch block W, then adds all of it to either the measured sum or the other
 * sum.
 */
#include "detector_model.hpp"

#include "frame.hpp"
#include "intensity.hpp"
#include "parallel.hpp"

namespace qorv {

DetectorModel make_detector_model(const std::vector<Reflection>& reflections,
                                  const std::vector<std::vector<double>>& F2, const TextureTable& table,
                                  const std::vector<double>& norm, const ReflectionNormals& normals,
                                  double LP_parameter, const EulerTriple& sample) {
    // Checked before parse_fiber_axis is used on each fiber's axis below.
    check_fiber_axes(table);
    DetectorModel m;
    const int T = component_count(table);
    for (const Reflection& r : reflections) m.two_theta.push_back(r.two_theta);
    m.F2 = F2;
    // Each reflection's permutation values are summed once here: |F|^2 values 2 and 3 give an
    // F2_sum of 5.
    for (const std::vector<double>& values : F2) {
        double sum = 0.0;
        for (double v : values) sum += v;
        m.F2_sum.push_back(sum);
    }
    m.norm = norm;
    m.sigma.assign(static_cast<std::size_t>(T) + 1, 0.0);
    m.measured.assign(static_cast<std::size_t>(T) + 1, 0);
    m.fiber.assign(static_cast<std::size_t>(T) + 1, 0);
    m.fiber_axis.assign(static_cast<std::size_t>(T) + 1, Vec3{});
    for (int c = 1; c <= T; ++c) {
        // With FWHM = 2.35482 the component gets sigma = 1.
        m.sigma[c] = table[c].FWHM / kFwhmToSigma;
        m.measured[c] = table[c].measured == "y";
        if (table[c].text_type != "fiber") continue;
        // The axis belongs to the sample: it turns with the sample as the normals do.
        m.fiber[c] = 1;
        // Non-fiber components keep fiber 0 and a zero axis, which texture_sums never reads.
        m.fiber_axis[c] = rotate(fiber_axis_vector(parse_fiber_axis(table[c].fiber_axis)), sample);
    }
    m.normals = normals;
    m.LP_parameter = LP_parameter;
    return m;
}

QORV_VECTOR_KERNEL
void texture_sums(const DetectorModel& m, std::size_t i, const double* gx, const double* gy, const double* gz,
                  int n, double* W, double* main, double* other) {
    // Both outputs are cleared first, since every component only adds to them.
    for (int k = 0; k < n; ++k) main[k] = other[k] = 0.0;
    const std::vector<double>& F2 = m.F2[i];
    // The component count comes from norm, which must therefore hold T + 1 entries, as normals and
    // sigma do.
    const std::size_t T = m.norm.size() - 1;
    // W holds four blocks of n values: W itself for the component's sum, then X, ga and kf, which
    // is why it needs 4n of scratch.
    double* X = W + n;       // exponents of a narrow component
    double* ga = W + 2 * n;  // projections of the samples on a fiber axis
    double* kf = W + 3 * n;  // and their circumference factors
    for (std::size_t c = 1; c <= T; ++c) {
        const std::vector<Vec3>& e = m.normals[c][i];
        const double inv_two_s2 = 1.0 / (2.0 * m.sigma[c] * m.sigma[c]);
        // Cleared for each component so that the component's whole sum lands in one of main or
        // other.
        for (int k = 0; k < n; ++k) W[k] = 0.0;
        // A fiber vector that is empty or shorter than the components makes every remaining
        // component a peak.
        if (c < m.fiber.size() && m.fiber[c]) {
            const Vec3& a = m.fiber_axis[c];
#pragma omp simd
            // The projections on the axis are computed once per component and reused by every
            // plane j.
            for (int k = 0; k < n; ++k) ga[k] = gx[k] * a.x + gy[k] * a.y + gz[k] * a.z;
            for (int k = 0; k < n; ++k) kf[k] = fiber_circumference_factor(ga[k]);
            for (std::size_t j = 0; j < F2.size(); ++j)
                add_fiber_gaussians(ga, kf, n, dot(e[j], a), inv_two_s2, m.norm[c] * F2[j], W, X);
        } else {
            // The three axis factors of the peak form in one exponential of the summed squares.
            for (std::size_t j = 0; j < F2.size(); ++j)
                add_peak_gaussians(gx, gy, gz, n, e[j].x, e[j].y, e[j].z, inv_two_s2, m.norm[c] * F2[j], W, X);
        }
        double* sum = m.measured[c] ? main : other;
        for (int k = 0; k < n; ++k) sum[k] += W[k];
    }
}

}  // namespace qorv
