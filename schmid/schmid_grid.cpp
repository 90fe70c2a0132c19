#include "schmid_grid.hpp"

#include "number_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <ostream>
#include <sstream>

#include "frame.hpp"
#include "intensity.hpp"
#include "limits.hpp"
#include "parallel.hpp"

namespace qorv {

// ---- The grid and its size ---------------------------------------------------------------

bool grid_step_usable(double grid_step) { return grid_step > 0 && 180.0 + grid_step > 180.0; }

std::vector<double> grid_values(double first, double last, double step) {
    std::vector<double> values;
    if (!grid_step_usable(step)) return values;
    for (double v = first; v <= last; v += step) values.push_back(v);
    return values;
}

namespace {

// Every orientation is one of the grid's up to the symmetry of the crystal: gamma is
// periodic with the turn of its z axis (fourfold cubic, sixfold hexagonal), and the
// twofold axis x of the crystal takes (alpha, beta, gamma) to (alpha + 180, 180 - beta,
// 180 - gamma), which keeps beta to 0 .. 90. Alpha turns the crystal about the load's
// frame and takes its whole period.
struct GridRanges {
    double alpha_period, beta_end, gamma_period;
};

GridRanges grid_ranges(CrystalSystem system) {
    if (system == CrystalSystem::Hexagonal) return {360.0, 90.0, 60.0};
    return {360.0, 90.0, 90.0};
}

// Values 0, step, ... below the period.
std::vector<double> periodic_values(double period, double step) {
    std::vector<double> values;
    if (!grid_step_usable(step)) return values;
    for (double v = 0.0; v < period; v += step) values.push_back(v);
    return values;
}

// Length of the arc each value stands for: half-way to its neighbours, around the period.
std::vector<double> periodic_weights(const std::vector<double>& v, double period) {
    std::vector<double> w(v.size());
    for (std::size_t k = 0; k < v.size(); ++k) {
        const double prev = k > 0 ? v[k - 1] : v.back() - period;
        const double next = k + 1 < v.size() ? v[k + 1] : v.front() + period;
        w[k] = (next - prev) / 2;
    }
    return w;
}

// Volume each beta value stands for: the integral of sin(beta) over its cell, from
// half-way to the value before (or 0) to half-way to the value after (or the end).
std::vector<double> beta_weights(const std::vector<double>& v, double end) {
    std::vector<double> w(v.size());
    for (std::size_t k = 0; k < v.size(); ++k) {
        const double lo = k > 0 ? (v[k - 1] + v[k]) / 2 : 0.0;
        const double hi = k + 1 < v.size() ? (v[k] + v[k + 1]) / 2 : end;
        w[k] = std::cos(lo * kPi / 180.0) - std::cos(hi * kPi / 180.0);
    }
    return w;
}

}  // namespace

OrientationGrid orientation_grid(CrystalSystem system, double grid_step) {
    const GridRanges r = grid_ranges(system);
    OrientationGrid grid;
    grid.alpha = periodic_values(r.alpha_period, grid_step);
    grid.beta = grid_values(0.0, r.beta_end, grid_step);
    grid.gamma = periodic_values(r.gamma_period, grid_step);
    if (grid.alpha.empty() || grid.beta.empty() || grid.gamma.empty()) return grid;
    grid.alpha_weight = periodic_weights(grid.alpha, r.alpha_period);
    grid.beta_weight = beta_weights(grid.beta, r.beta_end);
    grid.gamma_weight = periodic_weights(grid.gamma, r.gamma_period);
    grid.alpha_end = grid.alpha.back();
    return grid;
}

long grid_size(const OrientationGrid& grid) {
    return static_cast<long>(grid.alpha.size() * grid.beta.size() * grid.gamma.size());
}

EulerTriple grid_orientation(const OrientationGrid& grid, long o) {
    const long ng = static_cast<long>(grid.gamma.size()), nb = static_cast<long>(grid.beta.size());
    return {grid.alpha[o / (nb * ng)], grid.beta[(o / ng) % nb], grid.gamma[o % ng]};
}

double grid_weight(const OrientationGrid& grid, long o) {
    if (grid.alpha_weight.empty() || grid.beta_weight.empty() || grid.gamma_weight.empty()) return 1.0;
    const long ng = static_cast<long>(grid.gamma.size()), nb = static_cast<long>(grid.beta.size());
    return grid.alpha_weight[o / (nb * ng)] * grid.beta_weight[(o / ng) % nb] * grid.gamma_weight[o % ng];
}

int grid_progress(const OrientationGrid& grid, double alpha) {
    return grid.alpha_end > 0 ? static_cast<int>(100.0 * alpha / grid.alpha_end) : 100;
}

double grid_orientation_estimate(CrystalSystem system, double grid_step) {
    const GridRanges r = grid_ranges(system);
    auto periodic = [grid_step](double period) { return std::ceil(period / grid_step); };
    auto closed = [grid_step](double range) { return std::floor(range / grid_step) + 1.0; };
    return periodic(r.alpha_period) * closed(r.beta_end) * periodic(r.gamma_period);
}

void check_grid_step(const std::string& path, double grid_step, CrystalSystem system) {
    if (grid_step_usable(grid_step) &&
        grid_orientation_estimate(system, grid_step) <= schmid_limits::max_grid_orientations)
        return;
    std::ostringstream value, allowed;
    value << grid_step;
    allowed << "a step in degrees greater than 0 that gives at most "
            << static_cast<long long>(schmid_limits::max_grid_orientations) << " orientations of the grid";
    if (grid_step_usable(grid_step))
        allowed << "; this one gives " << grid_orientation_estimate(system, grid_step);
    refuse_value(path, "grid_step", value.str(), allowed.str());
}

void check_slip_system_count(const std::string& path, int slip_count, double grid_orientations, int components) {
    const double evaluations = slip_count * grid_orientations;
    if (slip_count <= schmid_limits::max_slip_systems && evaluations <= schmid_limits::max_grid_evaluations &&
        evaluations * components <= schmid_limits::max_grid_weights)
        return;
    std::ostringstream allowed;
    allowed << "at most " << schmid_limits::max_slip_systems << " slip systems, at most "
            << static_cast<long long>(schmid_limits::max_grid_evaluations)
            << " times the grid orientations and at most " << static_cast<long long>(schmid_limits::max_grid_weights)
            << " times the grid orientations and the texture components; the grid has " << grid_orientations
            << " orientations and the texture " << components << " components";
    refuse_value(path, "number of slip systems", std::to_string(slip_count), allowed.str());
}

void check_slip_vector_count(const std::string& path, const std::vector<SlipSystem>& systems, int components) {
    double vectors = 0;
    for (const SlipSystem& s : systems) vectors += static_cast<double>(s.directions.size() + s.planes.size());
    if (vectors * std::max(components, 1) <= schmid_limits::max_component_vectors) return;
    std::ostringstream value, allowed;
    value << vectors;
    allowed << "at most " << static_cast<long long>(schmid_limits::max_component_vectors)
            << " times the texture components; the texture has " << components << " components";
    refuse_value(path, "number of equivalent directions and plane normals", value.str(), allowed.str());
}

// ---- The model -------------------------------------------------------------------------

namespace {

// Index of v among the distinct vectors (equal when bit for bit the same), adding it
// when it is new.
int unique_index(const Vec3& v, std::map<std::array<std::uint64_t, 3>, int>& seen, SchmidGridModel& m) {
    std::array<std::uint64_t, 3> key;
    std::memcpy(&key[0], &v.x, sizeof(double));
    std::memcpy(&key[1], &v.y, sizeof(double));
    std::memcpy(&key[2], &v.z, sizeof(double));
    const auto found = seen.find(key);
    if (found != seen.end()) return found->second;
    const int index = static_cast<int>(m.ux.size());
    seen.emplace(key, index);
    m.ux.push_back(v.x);
    m.uy.push_back(v.y);
    m.uz.push_back(v.z);
    return index;
}

}  // namespace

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
    std::map<std::array<std::uint64_t, 3>, int> seen;
    for (const Vec3& v : m.b) m.b_unique.push_back(unique_index(v, seen, m));
    for (const Vec3& v : m.n) m.n_unique.push_back(unique_index(v, seen, m));
    // Turning the vectors moves the cosine of a pair's angle by rounding only (below
    // 1e-14), far less than the margins: a cosine up to 0.001 in size stays below 0.0015
    // and is real in every orientation, one of 0.0025 or more stays above 0.002 and never
    // is (see real_pair_from_dot).
    m.pair_first.push_back(0);
    for (int s = 0; s < m.slip_count; ++s) {
        for (int i = 0; i < m.b_first[s + 1] - m.b_first[s]; ++i) {
            for (int j = 0; j < m.n_first[s + 1] - m.n_first[s]; ++j) {
                const Vec3& b = m.b[m.b_first[s] + i];
                const Vec3& n = m.n[m.n_first[s] + j];
                const double cosine = std::fabs(dot(b, n) / (std::sqrt(norm2(b)) * std::sqrt(norm2(n))));
                if (cosine >= 0.0025) continue;
                m.pair_i.push_back(i);
                m.pair_j.push_back(j);
                m.pair_p.push_back(m.b_unique[m.b_first[s] + i]);
                m.pair_q.push_back(m.n_unique[m.n_first[s] + j]);
                m.pair_test.push_back(cosine <= 0.001 ? 0 : 1);
            }
        }
        m.pair_tests.push_back(static_cast<int>(
            std::count(m.pair_test.begin() + m.pair_first.back(), m.pair_test.end(), char(1))));
        m.pair_first.push_back(static_cast<int>(m.pair_i.size()));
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
    sums.K.assign(model.slip_count, 0.0);
    return sums;
}

// ---- The kernel ----------------------------------------------------------------------------

namespace {

// The real-pair test on the cosine d / ll of the angle between a direction and a plane
// normal (d their dot product, ll the product of their lengths). A cosine below 0.0015
// in size puts the angle within 0.086 degree of 90, one above 0.002 more than 0.114
// degree away: only between the two is the angle itself needed.
inline bool real_pair_from_dot(double d, double ll) {
    const double size = std::fabs(d);
    if (size <= 0.0015 * ll && ll > 0) return true;
    if (size >= 0.002 * ll) return false;
    return is_real_pair(angle_from_cosine_deg(d / ll));
}

// The distinct vectors turned by R, with their lengths and the cosines of their angles
// to the load L (of length load_length).
QORV_VECTOR_KERNEL
void turn_vectors(const Mat3& R, const double* ux, const double* uy, const double* uz, int count,
                  const Vec3& L, double load_length, double* gx, double* gy, double* gz, double* length,
                  double* load_cosine) {
#pragma omp simd
    for (int u = 0; u < count; ++u) {
        const double x = ux[u], y = uy[u], z = uz[u];
        const double rx = x * R.x.x + y * R.x.y + z * R.x.z;
        const double ry = x * R.y.x + y * R.y.y + z * R.y.z;
        const double rz = x * R.z.x + y * R.z.y + z * R.z.z;
        const double l = std::sqrt(rx * rx + ry * ry + rz * rz);
        gx[u] = rx;
        gy[u] = ry;
        gz[u] = rz;
        length[u] = l;
        load_cosine[u] = (rx * L.x + ry * L.y + rz * L.z) / (l * load_length);
    }
}

// The direct factors |c_p c_q| of pairs that are real in every orientation, and the
// largest of them (-1 without pairs).
QORV_VECTOR_KERNEL
double direct_factors(const int* p, const int* q, int pairs, const double* cosine, double* factor) {
    double top = -1.0;
#pragma omp simd reduction(max : top)
    for (int k = 0; k < pairs; ++k) {
        const double f = std::fabs(cosine[p[k]] * cosine[q[k]]);
        factor[k] = f;
        top = top > f ? top : f;
    }
    return top;
}

// The cosine of a vector's angle to the load taken, as the Schmid factor is defined,
// through the angle in degrees, cos(acos(c) 180/pi pi/180), differs from c itself by a
// few units of rounding (below 1e-14). Schmid factors formed from the cosines directly
// are therefore within 3e-14 of the defined ones: every pair that can give the largest
// defined factor of a slip system lies within kCandidateMargin of the largest direct one,
// and only for those pairs is the defined factor formed.
constexpr double kCandidateMargin = 1e-12;

// Smallest squared distance from (x, y, z) to the vectors v[0 .. count - 1].
double nearest_square_distance(double x, double y, double z, const Vec3* v, int count) {
    double nearest = INFINITY;
    for (int k = 0; k < count; ++k) {
        const double dx = x - v[k].x, dy = y - v[k].y, dz = z - v[k].z;
        nearest = std::min(nearest, dx * dx + dy * dy + dz * dz);
    }
    return nearest;
}

}  // namespace

void schmid_grid_block(const SchmidGridModel& m, const OrientationGrid& grid, long first, long count,
                       double* max_out, double* A, double* B) {
    const int nu = static_cast<int>(m.ux.size());
    const int n_s = m.slip_count, N = m.component_count;
    const std::size_t b_total = m.b.size(), n_total = m.n.size();
    int pairs_max = 0;
    for (int s = 0; s < n_s; ++s) pairs_max = std::max(pairs_max, m.pair_first[s + 1] - m.pair_first[s]);
    std::vector<double> gx(nu), gy(nu), gz(nu), len(nu), cosine(nu), defined(nu);
    std::vector<long> defined_at(nu, -1);  // orientation whose defined cosine `defined` holds
    std::vector<double> direct(pairs_max);
    std::vector<double> arg(2 * static_cast<std::size_t>(N)), gauss(2 * static_cast<std::size_t>(N));
    std::vector<double> two_s2(N + 1);
    for (int T = 1; T <= N; ++T) two_s2[T] = 2.0 * m.sigma[T] * m.sigma[T];
    const double load_length = std::sqrt(norm2(m.load));
    const double* px = gx.data();
    const double* py = gy.data();
    const double* pz = gz.data();
    const double* pl = len.data();
    const double* pc = cosine.data();
    const int* pair_p = m.pair_p.data();
    const int* pair_q = m.pair_q.data();
    const char* pair_test = m.pair_test.data();
    double* pd = direct.data();

    for (long o = first; o < first + count; ++o) {
        turn_vectors(euler_matrix(grid_orientation(grid, o)), m.ux.data(), m.uy.data(), m.uz.data(), nu, m.load,
                     load_length, gx.data(), gy.data(), gz.data(), len.data(), cosine.data());
        auto defined_cosine = [&](int u) {
            if (defined_at[u] != o) {
                defined[u] = std::cos(angle_from_cosine_deg(pc[u]) * kDegToRad);
                defined_at[u] = o;
            }
            return defined[u];
        };

        const double volume = grid_weight(grid, o);
        double* max_o = max_out + (o - first) * n_s;
        for (int s = 0; s < n_s; ++s) {
            // The real pairs of this orientation with their direct factors, and the
            // largest of these.
            const int k0 = m.pair_first[s], pairs = m.pair_first[s + 1] - k0;
            double top = -1.0;
            if (!m.pair_tests[s]) {
                top = direct_factors(pair_p + k0, pair_q + k0, pairs, pc, pd);
            } else {
                for (int k = 0; k < pairs; ++k) {
                    const int p = pair_p[k0 + k], q = pair_q[k0 + k];
                    if (pair_test[k0 + k] &&
                        !real_pair_from_dot(px[p] * px[q] + py[p] * py[q] + pz[p] * pz[q], pl[p] * pl[q])) {
                        pd[k] = -1.0;
                        continue;
                    }
                    pd[k] = std::fabs(pc[p] * pc[q]);
                    if (pd[k] > top) top = pd[k];
                }
            }
            // The defined factors of the candidates (factors below 0.001 count as 0), the
            // largest of them, and the first pair in loop order tied with it.
            double best = 0.0;
            int best_k = -1;
            if (top >= 0.001 - kCandidateMargin - kSchmidTie) {
                for (int k = 0; k < pairs; ++k) {
                    if (pd[k] < top - kCandidateMargin - kSchmidTie) {
                        pd[k] = -1.0;
                        continue;
                    }
                    double factor = std::fabs(defined_cosine(pair_p[k0 + k]) * defined_cosine(pair_q[k0 + k]));
                    if (factor < 0.001) factor = 0;
                    pd[k] = factor;
                    best = std::max(best, factor);
                }
                if (best > 0) {
                    int k = 0;
                    while (pd[k] < best - kSchmidTie) ++k;
                    best_k = k0 + k;
                }
            }
            max_o[s] = best;
            if (best_k < 0 || N == 0) continue;

            // Gaussian weights of the pair against the nearest direction and the nearest
            // normal of the slip system's family in each component's preferred orientation
            // (a property of the two orientations, not of how each is written): one
            // exponential of the smallest squared distance.
            const int p = pair_p[best_k], q = pair_q[best_k];
            const int b0 = m.b_first[s], nb = m.b_first[s + 1] - b0;
            const int n0 = m.n_first[s], nn = m.n_first[s + 1] - n0;
            for (int T = 1; T <= N; ++T) {
                const Vec3* bp = m.b_pref.data() + (T - 1) * b_total + b0;
                const Vec3* np = m.n_pref.data() + (T - 1) * n_total + n0;
                arg[2 * (T - 1)] = -nearest_square_distance(px[p], py[p], pz[p], bp, nb) / two_s2[T];
                arg[2 * (T - 1) + 1] = -nearest_square_distance(px[q], py[q], pz[q], np, nn) / two_s2[T];
            }
            double* pg = gauss.data();
            gauss_exps(arg.data(), pg, 2 * N);
            for (int T = 1; T <= N; ++T) {
                const double w_b = m.norm[T] * pg[2 * (T - 1)];
                const double w_n = m.norm[T] * pg[2 * (T - 1) + 1];
                A[T] += volume * best * w_b * w_n;
                B[T] += volume * w_b * w_n;
            }
        }
    }
}

long grid_block_size(int slip_count) {
    if (slip_count <= 0) return 512;
    return std::clamp(8192L / slip_count, 1L, 512L);
}

// ---- The run -------------------------------------------------------------------------------

namespace {

// One number as an output stream with these settings writes it. The default notation
// is printf's %g with the stream's precision, which to_chars writes without a stream.
void append_number(std::string& text, double value, std::ios_base::fmtflags flags, std::streamsize precision) {
    const std::ios_base::fmtflags special =
        std::ios_base::floatfield | std::ios_base::showpos | std::ios_base::showpoint | std::ios_base::uppercase;
    if ((flags & special) == 0 && precision >= 0 && precision < 40) {
        qorv::append_number(text, value, static_cast<int>(precision));
        return;
    }
    std::ostringstream s;
    s.flags(flags);
    s.precision(precision);
    s << value;
    text += s.str();
}

}  // namespace

void append_grid_lines(std::string& text, const std::ios_base& format, const OrientationGrid& grid, long first,
                       long count, int slip_count, const double* max) {
    const std::ios_base::fmtflags flags = format.flags();
    const std::streamsize precision = format.precision();
    std::string prefix, last_text;
    double last_value = 0.0;
    for (long o = first; o < first + count; ++o) {
        const EulerTriple e = grid_orientation(grid, o);
        prefix.clear();
        append_number(prefix, e.alpha, flags, precision);
        prefix += '\t';
        append_number(prefix, e.beta, flags, precision);
        prefix += '\t';
        append_number(prefix, e.gamma, flags, precision);
        prefix += '\t';
        for (int s = 0; s < slip_count; ++s) {
            // Slip systems of one family share their factor: its text is kept.
            const double value = max[(o - first) * slip_count + s];
            if (value != last_value || std::signbit(value) != std::signbit(last_value) || last_text.empty()) {
                last_text.clear();
                append_number(last_text, value, flags, precision);
                last_value = value;
            }
            text += prefix;
            text += last_text;
            text += '\n';
        }
    }
}

GridSums schmid_grid_sums(const SchmidGridModel& model, const OrientationGrid& grid,
                          const std::function<void(const GridRows&)>& rows, int threads) {
    GridSums sums = make_grid_sums(model);
    const long total = grid_size(grid);
    const int n_s = model.slip_count;
    const std::size_t width = static_cast<std::size_t>(model.component_count) + 1;
    const long block = grid_block_size(n_s);
    const long blocks = (total + block - 1) / block;
    // Blocks computed together before they are handed on; how many only sets when the
    // threads meet, never what they compute.
    const long batch = std::max(8L, 4L * thread_count(threads));
    GridRows done;
    done.max.resize(static_cast<std::size_t>(batch * block) * static_cast<std::size_t>(n_s));
    std::vector<double> A(batch * width), B(batch * width);

    for (long first_block = 0; first_block < blocks; first_block += batch) {
        const long count = std::min(batch, blocks - first_block);
        done.first = first_block * block;
        done.count = std::min(count * block, total - done.first);
        parallel_for(threads, 0, count, [&](long k) {
            const long first = (first_block + k) * block, n = std::min(block, total - first);
            double* a = A.data() + k * width;
            double* b = B.data() + k * width;
            std::fill(a, a + width, 0.0);
            std::fill(b, b + width, 0.0);
            schmid_grid_block(model, grid, first, n, done.max.data() + static_cast<std::size_t>(k * block) * n_s, a, b);
        });
        for (long o = done.first; o < done.first + done.count; ++o) {
            const double volume = grid_weight(grid, o);
            for (int s = 0; s < n_s; ++s) {
                const double m = done.max[(o - done.first) * n_s + s];
                sums.R[s] += volume * m;
                sums.K[s] += volume;
                sums.C += volume * m;
                sums.D += volume;
            }
        }
        for (long k = 0; k < count; ++k) {
            for (std::size_t T = 1; T < width; ++T) {
                sums.A[T] += A[k * width + T];
                sums.B[T] += B[k * width + T];
            }
        }
        rows(done);
    }
    return sums;
}

void write_grid_heading(std::ostream& report) {
    report << "\n\n alfa" << "\t" << "beta" << "\t" << "gamma" << "\t" << " max_schmid" << "\n";
}

void write_grid_rows(std::ostream& console, std::ostream& report, const OrientationGrid& grid, int slip_count,
                     const GridRows& rows, int threads) {
    const long block = grid_block_size(slip_count);
    const long blocks = (rows.count + block - 1) / block;
    std::vector<std::string> text(blocks);
    parallel_for(threads, 0, blocks, [&](long k) {
        const long first = k * block, n = std::min(block, rows.count - first);
        append_grid_lines(text[k], report, grid, rows.first + first, n, slip_count,
                          rows.max.data() + static_cast<std::size_t>(first) * slip_count);
    });
    for (const std::string& lines : text) report.write(lines.data(), static_cast<std::streamsize>(lines.size()));
    const long per_alpha = static_cast<long>(grid.beta.size() * grid.gamma.size());
    for (long o = rows.first; o < rows.first + rows.count; ++o) {
        if ((o + 1) % per_alpha == 0)
            console << " processing: " << grid_progress(grid, grid.alpha[o / per_alpha]) << " % \r" << std::flush;
    }
}

GridSums run_orientation_grid(std::ostream& console, std::ostream& report, const SchmidGridModel& model,
                              const OrientationGrid& grid, int threads) {
    write_grid_heading(report);
    return schmid_grid_sums(
        model, grid, [&](const GridRows& rows) { write_grid_rows(console, report, grid, model.slip_count, rows, threads); },
        threads);
}

}  // namespace qorv
