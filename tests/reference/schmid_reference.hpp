// Straightforward form of the Schmid tool's orientation grid, as the physics reads:
// at every orientation each slip system's directions and plane normals are turned with
// the Euler rotation, every direction-plane pair is tested through its angle, the
// Schmid factor of a real pair is taken through the angles of direction and normal with
// the load, and the weights are products of three axis Gaussians, the largest over the
// component's equivalent directions (normals). Everything runs on one
// thread and the report is written through the stream. The tests hold the fast grid to
// this form, and the benchmarks measure against it.
#pragma once

#include <algorithm>
#include <ostream>
#include <vector>

#include "intensity.hpp"
#include "schmid_factors.hpp"
#include "schmid_grid.hpp"
#include "slip_systems.hpp"

namespace qorv_reference {

using namespace qorv;

// Same contract as qorv::schmid_grid_block.
inline void schmid_grid_block(const SchmidGridModel& model, const OrientationGrid& grid, long first, long count,
                              double* max_out, double* A, double* B) {
    const std::size_t b_total = model.b.size(), n_total = model.n.size();
    std::size_t nb_max = 0, nn_max = 0;
    for (int s = 0; s < model.slip_count; ++s) {
        nb_max = std::max<std::size_t>(nb_max, model.b_first[s + 1] - model.b_first[s]);
        nn_max = std::max<std::size_t>(nn_max, model.n_first[s + 1] - model.n_first[s]);
    }
    std::vector<Vec3> b(nb_max), n(nn_max);
    for (long o = first; o < first + count; ++o) {
        const EulerTriple orientation = grid_orientation(grid, o);
        for (int s = 0; s < model.slip_count; ++s) {
            const int b0 = model.b_first[s], nb = model.b_first[s + 1] - b0;
            const int n0 = model.n_first[s], nn = model.n_first[s + 1] - n0;
            for (int i = 0; i < nb; ++i) b[i] = rotate(model.b[b0 + i], orientation);
            for (int j = 0; j < nn; ++j) n[j] = rotate(model.n[n0 + j], orientation);
            std::vector<double> factor(static_cast<std::size_t>(nb) * nn, -1.0);
            double max = 0.0;
            for (int i = 0; i < nb; ++i) {
                for (int j = 0; j < nn; ++j) {
                    if (!is_real_pair(angle_between_deg(b[i], n[j]))) continue;
                    factor[i * nn + j] = schmid_pair(b[i], n[j], model.load).m;
                    max = std::max(max, factor[i * nn + j]);
                }
            }
            // The first pair in loop order within the tie tolerance of the largest factor.
            int best_i = -1, best_j = -1;
            for (int k = 0; k < nb * nn && max > 0 && best_i < 0; ++k) {
                if (factor[k] >= max - kSchmidTie) {
                    best_i = k / nn;
                    best_j = k % nn;
                }
            }
            max_out[(o - first) * model.slip_count + s] = max;
            for (int T = 1; T <= model.component_count; ++T) {
                double w_b = 0.0, w_n = 0.0;
                if (best_i >= 0) {
                    // The nearest equivalent direction and normal of the component.
                    for (int i = 0; i < nb; ++i)
                        w_b = std::max(w_b, peak_weight(b[best_i], model.b_pref[(T - 1) * b_total + b0 + i],
                                                        model.sigma[T]));
                    for (int j = 0; j < nn; ++j)
                        w_n = std::max(w_n, peak_weight(n[best_j], model.n_pref[(T - 1) * n_total + n0 + j],
                                                        model.sigma[T]));
                    w_b *= model.norm[T];
                    w_n *= model.norm[T];
                }
                const double volume = grid_weight(grid, o);
                A[T] += volume * max * w_b * w_n;
                B[T] += volume * w_b * w_n;
            }
        }
    }
}

// Same contract as qorv::run_orientation_grid: alpha value by alpha value, every sum in
// loop order with the volume weights, every report line through the stream.
inline GridSums run_orientation_grid(std::ostream& console, std::ostream& report, const SchmidGridModel& model,
                                     const OrientationGrid& grid) {
    report << "\n\n alfa" << "\t" << "beta" << "\t" << "gamma" << "\t" << " max_schmid" << "\n";
    GridSums sums = make_grid_sums(model);
    const int n_s = model.slip_count;
    const long per_alpha = static_cast<long>(grid.beta.size() * grid.gamma.size());
    std::vector<double> row_max(static_cast<std::size_t>(per_alpha) * n_s);
    for (std::size_t ia = 0; ia < grid.alpha.size(); ++ia) {
        qorv_reference::schmid_grid_block(model, grid, static_cast<long>(ia) * per_alpha, per_alpha, row_max.data(),
                                          sums.A.data(), sums.B.data());
        const double* max = row_max.data();
        for (std::size_t ib = 0; ib < grid.beta.size(); ++ib) {
            for (std::size_t ig = 0; ig < grid.gamma.size(); ++ig) {
                const double volume = grid.alpha_weight[ia] * grid.beta_weight[ib] * grid.gamma_weight[ig];
                for (int s = 0; s < n_s; ++s) {
                    sums.R[s] += volume * max[s];
                    sums.K[s] += volume;
                    sums.C += volume * max[s];
                    sums.D += volume;
                    report << grid.alpha[ia] << "\t" << grid.beta[ib] << "\t" << grid.gamma[ig] << "\t" << max[s]
                           << "\n";
                }
                max += n_s;
            }
        }
        console << " processing: "
                << (grid.alpha_end > 0 ? static_cast<int>(100.0 * grid.alpha[ia] / grid.alpha_end) : 100) << " % \r"
                << std::flush;
    }
    return sums;
}

}  // namespace qorv_reference
