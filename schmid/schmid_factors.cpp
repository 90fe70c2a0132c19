#include "schmid_factors.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>

#include "frame.hpp"
#include "intensity.hpp"

namespace qorv {

std::ofstream create_result_file(const std::string& path) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) fatal_stop("\n ERROR!\n The '" + path + "' file cannot be created.\n EXIT\n\n", 1);
    return file;
}

void check_grid_step(double grid_step) {
    if (grid_step_usable(grid_step)) return;
    std::ostringstream msg;
    msg << "\n\n ERROR! grid_step = " << grid_step
        << " in the pole-figure data: the orientation grid needs a step in degrees greater than 0"
           " (and large enough to advance the angles).\n Exit...\n\n";
    fatal_stop(msg.str(), 1);
}

Vec3 process_load_direction(std::ostream& out, Vec3 load, int slip_count) {
    out << "\n load_x = " << load.x << "\n load_y = " << load.y << "\n load_z = " << load.z;
    const double length = std::sqrt(load.x * load.x + load.y * load.y + load.z * load.z);
    if (length == 0) fatal_stop("\n Zero loading direction. Exit\n", 2);
    if (!std::isfinite(length)) fatal_stop("\n Loading direction is not a finite vector. Exit\n", 2);
    normalize_to_length(load, 1.0);
    out << "\n after normalization: (" << load.x << "," << load.y << "," << load.z << ")";
    out << "\n number of slip systems = " << slip_count;
    return load;
}

SchmidPair schmid_pair(const Vec3& b, const Vec3& n, const Vec3& load) {
    SchmidPair p;
    p.lambda = angle_between_deg(b, load);
    p.theta = angle_between_deg(n, load);
    p.m = std::fabs(std::cos(p.lambda * kDegToRad) * std::cos(p.theta * kDegToRad));
    if (p.m < 0.001) p.m = 0;
    return p;
}

std::vector<std::vector<PreferredMax>> preferred_schmid_factors(std::ostream& console, std::ostream& report,
                                                                std::ostream& results, CrystalSystem system,
                                                                const std::vector<SlipSystem>& systems,
                                                                const std::vector<OrientedSlipSystems>& preferred,
                                                                const Vec3& load) {
    report << "\n\nSchmid-factors of preferred orientations for all existing permutations:\n";
    results << "Maximum Schmid-factors of preferred orientations for [texture components] and (slip systems):\n";
    console << "\n\n Maximum Schmid-factors of preferred orientations for [texture components] and (slip "
               "systems):\n";
    const int N = static_cast<int>(preferred.size()) - 1;
    std::vector<std::vector<PreferredMax>> maxima(N + 1);
    for (int T = 1; T <= N; ++T) {
        maxima[T].resize(systems.size());
        for (std::size_t s = 0; s < systems.size(); ++s) {
            const SlipSystem& sys = systems[s];
            const SlipVectors& v = preferred[T][s];
            PreferredMax& best = maxima[T][s];
            for (std::size_t i = 0; i < v.b.size(); ++i) {
                for (std::size_t j = 0; j < v.n.size(); ++j) {
                    const double angle = angle_between_deg(v.b[i], v.n[j]);
                    if (!is_real_pair(angle)) continue;
                    const SchmidPair p = schmid_pair(v.b[i], v.n[j], load);
                    if (p.m > best.max) best.max = p.m;
                    report << " text.comp[" << T << "] " << sys.text.name << ":\t<"
                           << slip_index_text(system, sys.directions[i]) << ">{"
                           << slip_index_text(system, sys.planes[j]) << "}\tangle = " << angle
                           << "\tlambda_0 = " << p.lambda << "\ttheta_0 = " << p.theta
                           << "\tSchmid-factor = " << p.m << "\n";
                    best.found = true;
                }
            }
            if (best.found) {
                console << " [text.comp.=" << T << "] (slip system name: " << sys.text.name
                        << ") max_schmid = " << best.max << "\n";
                results << " [text.comp.=" << T << "] (slip system name: " << sys.text.name
                        << ") max_schmid = " << best.max << "\n";
            }
        }
    }
    return maxima;
}

bool grid_step_usable(double grid_step) { return grid_step > 0 && 180.0 + grid_step > 180.0; }

std::vector<double> grid_values(double first, double last, double step) {
    std::vector<double> values;
    if (!grid_step_usable(step)) return values;
    for (double v = first; v <= last; v += step) values.push_back(v);
    return values;
}

OrientationGrid orientation_grid(CrystalSystem system, double grid_step) {
    OrientationGrid grid;
    if (system == CrystalSystem::Hexagonal) {
        grid.alpha = grid_values(0.0, 180.0, grid_step);
        grid.beta = grid_values(-90.0, 90.0, grid_step);
        grid.gamma = grid_values(0.0, 60.0, grid_step);
        grid.alpha_end = 180.0;
    } else {
        grid.alpha = grid_values(0.0, 90.0, grid_step);
        grid.beta = grid_values(0.0, 90.0, grid_step);
        grid.gamma = grid_values(0.0, 90.0, grid_step);
        grid.alpha_end = 90.0;
    }
    return grid;
}

SchmidGridModel make_grid_model(const std::vector<SlipSystem>& systems,
                                const std::vector<OrientedSlipSystems>& preferred, const TextureTable& table,
                                const std::vector<double>& norm, const Vec3& load) {
    SchmidGridModel m;
    m.slip_count = static_cast<int>(systems.size());
    m.component_count = component_count(table);
    m.load = load;
    m.b_first.push_back(0);
    m.n_first.push_back(0);
    for (const SlipSystem& s : systems) {
        m.b.insert(m.b.end(), s.b.begin(), s.b.end());
        m.n.insert(m.n.end(), s.n.begin(), s.n.end());
        m.b_first.push_back(static_cast<int>(m.b.size()));
        m.n_first.push_back(static_cast<int>(m.n.size()));
    }
    m.sigma.assign(m.component_count + 1, 0.0);
    m.norm.assign(m.component_count + 1, 0.0);
    for (int T = 1; T <= m.component_count; ++T) {
        m.sigma[T] = table[T].FWHM / kFwhmToSigma;
        m.norm[T] = norm[T];
        for (const SlipVectors& v : preferred[T]) {
            m.b_pref.insert(m.b_pref.end(), v.b.begin(), v.b.end());
            m.n_pref.insert(m.n_pref.end(), v.n.begin(), v.n.end());
        }
    }
    return m;
}

GridSums make_grid_sums(const SchmidGridModel& model) {
    GridSums sums;
    sums.A.assign(model.component_count + 1, 0.0);
    sums.B.assign(model.component_count + 1, 0.0);
    sums.R.assign(model.slip_count, 0.0);
    sums.K.assign(model.slip_count, 0);
    return sums;
}

GridWorkspace make_grid_workspace(const SchmidGridModel& model) {
    std::size_t nb = 0, nn = 0;
    for (int s = 0; s < model.slip_count; ++s) {
        nb = std::max<std::size_t>(nb, model.b_first[s + 1] - model.b_first[s]);
        nn = std::max<std::size_t>(nn, model.n_first[s + 1] - model.n_first[s]);
    }
    GridWorkspace work;
    work.b.resize(nb);
    work.n.resize(nn);
    return work;
}

BestPair best_schmid_pair(const Vec3* b, int nb, const Vec3* n, int nn, const Vec3& load) {
    BestPair best;
    for (int i = 0; i < nb; ++i) {
        for (int j = 0; j < nn; ++j) {
            if (!is_real_pair(angle_between_deg(b[i], n[j]))) continue;
            const double m = schmid_pair(b[i], n[j], load).m;
            if (m > best.max) {
                best.max = m;
                best.i = i;
                best.j = j;
            }
        }
    }
    return best;
}

void schmid_grid_orientation(const SchmidGridModel& model, const EulerTriple& orientation, GridWorkspace& work,
                             GridSums& sums, double* max_per_slip) {
    const std::size_t b_total = model.b.size(), n_total = model.n.size();
    for (int s = 0; s < model.slip_count; ++s) {
        const int b0 = model.b_first[s], nb = model.b_first[s + 1] - b0;
        const int n0 = model.n_first[s], nn = model.n_first[s + 1] - n0;
        for (int i = 0; i < nb; ++i) work.b[i] = rotate(model.b[b0 + i], orientation);
        for (int j = 0; j < nn; ++j) work.n[j] = rotate(model.n[n0 + j], orientation);
        const BestPair best = best_schmid_pair(work.b.data(), nb, work.n.data(), nn, model.load);

        max_per_slip[s] = best.max;
        sums.R[s] += best.max;
        sums.K[s] += 1;
        sums.C += best.max;
        sums.D += 1;
        for (int T = 1; T <= model.component_count; ++T) {
            double w_b = 0.0, w_n = 0.0;
            if (best.i >= 0) {
                const Vec3& b_pref = model.b_pref[(T - 1) * b_total + b0 + best.i];
                const Vec3& n_pref = model.n_pref[(T - 1) * n_total + n0 + best.j];
                w_b = model.norm[T] * peak_weight(work.b[best.i], b_pref, model.sigma[T]);
                w_n = model.norm[T] * peak_weight(work.n[best.j], n_pref, model.sigma[T]);
            }
            sums.A[T] += best.max * w_b * w_n;
            sums.B[T] += w_b * w_n;
        }
    }
}

void schmid_grid_row(const SchmidGridModel& model, double alpha, const std::vector<double>& beta,
                     const std::vector<double>& gamma, GridWorkspace& work, GridSums& sums, double* row_max) {
    const std::size_t n_s = static_cast<std::size_t>(model.slip_count);
    for (std::size_t ib = 0; ib < beta.size(); ++ib) {
        for (std::size_t ig = 0; ig < gamma.size(); ++ig) {
            const EulerTriple orientation = {alpha, beta[ib], gamma[ig]};
            schmid_grid_orientation(model, orientation, work, sums, row_max + (ib * gamma.size() + ig) * n_s);
        }
    }
}

GridSums run_orientation_grid(std::ostream& console, std::ostream& report, const SchmidGridModel& model,
                              const OrientationGrid& grid) {
    report << "\n\n alfa" << "\t" << "beta" << "\t" << "gamma" << "\t" << " max_schmid" << "\n";
    GridSums sums = make_grid_sums(model);
    GridWorkspace work = make_grid_workspace(model);
    const std::size_t n_s = static_cast<std::size_t>(model.slip_count);
    std::vector<double> row_max(grid.beta.size() * grid.gamma.size() * n_s);
    for (double alpha : grid.alpha) {
        schmid_grid_row(model, alpha, grid.beta, grid.gamma, work, sums, row_max.data());
        for (std::size_t ib = 0; ib < grid.beta.size(); ++ib) {
            for (std::size_t ig = 0; ig < grid.gamma.size(); ++ig) {
                for (std::size_t s = 0; s < n_s; ++s) {
                    report << alpha << "\t" << grid.beta[ib] << "\t" << grid.gamma[ig] << "\t"
                           << row_max[(ib * grid.gamma.size() + ig) * n_s + s] << "\n";
                }
            }
        }
        console << " processing: " << static_cast<int>(100.0 * alpha / grid.alpha_end) << " % \r" << std::flush;
    }
    return sums;
}

void write_texture_averages(std::ostream& console, std::ostream& results, const GridSums& sums) {
    console << "\n\n Average Schmid- and Taylor-factors of texture components:\n";
    results << "\n\nAverage Schmid- and Taylor-factors of texture components:\n";
    const double schmid_rand = sums.C / static_cast<double>(sums.D);
    console << " schmid[rand.] = " << schmid_rand << "\t M_Taylor = " << 1 / schmid_rand << "\n";
    results << " schmid[rand.] = " << schmid_rand << "\t M_Taylor = " << 1 / schmid_rand << "\n";
    for (std::size_t T = 1; T < sums.A.size(); ++T) {
        console << " schmid[tex_" << T << "] = " << sums.A[T] / sums.B[T] << "\t M_Taylor = " << sums.B[T] / sums.A[T]
                << "\n";
        results << " schmid[tex_" << T << "] = " << sums.A[T] / sums.B[T] << "\t M_Taylor = " << sums.B[T] / sums.A[T]
                << "\n";
    }
}

void write_random_averages(std::ostream& console, std::ostream& results, const std::vector<SlipSystem>& systems,
                           const GridSums& sums) {
    console << "\n\n Average Schmid-factors for random text.comp. in different slip-systems:\n";
    results << "\n\nAverage Schmid-factors for random text.comp. in different slip-systems:\n";
    double total = 0.0;
    for (std::size_t s = 0; s < systems.size(); ++s) {
        const double a = sums.R[s] / static_cast<double>(sums.K[s]);
        console << " aver_schmid_rand_" << systems[s].text.name << " = " << a << "\n";
        results << " aver_schmid_rand_" << systems[s].text.name << " = " << a << "\n";
        total += a;
    }
    const int n_s = static_cast<int>(systems.size());
    console << "\n aver_schmid_rand = " << total / n_s << "\t aver Taylor = " << n_s / total << "\n";
}

}  // namespace qorv
