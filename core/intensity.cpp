/*
 * Computes texture-component weights and the normalization constants that make each component
 * integrate to its volume fraction. A peak or fiber form is integrated over the unit sphere on a
 * theta-phi grid with the two-dimensional Simpson rule, and the grid size comes from the FWHM. The
 * uniform part gets fraction / (4 pi). fill_normalization walks the components in order, reusing
 * the previous constant for a repeated component. It records its progress so that
 * normalize_components can print a partial listing before rethrowing a stop.
 */
#include "intensity.hpp"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <utility>

#include "frame.hpp"
#include "parallel.hpp"

namespace qorv {

// The product of three one-dimensional Gaussians equals exp(-|v - e|^2 / (2 sigma^2)), the
// isotropic Gaussian of the distance from v to e.
double peak_weight(const Vec3& v, const Vec3& e, double sigma) {
    const double two_s2 = 2.0 * sigma * sigma;
    const double dx = v.x - e.x, dy = v.y - e.y, dz = v.z - e.z;
    return std::exp(-dx * dx / two_s2) * std::exp(-dy * dy / two_s2) * std::exp(-dz * dz / two_s2);
}

FiberAxis parse_fiber_axis(const std::string& text) {
    if (text == "x_vec") return FiberAxis::X;
    if (text == "y_vec") return FiberAxis::Y;
    if (text == "z_vec") return FiberAxis::Z;
    return FiberAxis::Invalid;
}

Vec3 fiber_axis_vector(FiberAxis axis) {
    switch (axis) {
        case FiberAxis::X: return {1, 0, 0};
        case FiberAxis::Y: return {0, 1, 0};
        case FiberAxis::Z: return {0, 0, 1};
        default: return {0, 0, 0};
    }
}

namespace {
constexpr double kInvTwoPi = 0.15915494309189535;  // 1 / (2 pi)
}

// t is the cosine along the fiber axis, and s is the radius of the circle at that height. The
// factor 1 / (2 pi s) is capped at 1 where s < 1 / (2 pi): t = 1 gives s = 0 and a factor of 1
// instead of an infinity.
double fiber_circumference_factor(double t) {
    double s = std::sin(std::acos(t));
    return s >= kInvTwoPi ? kInvTwoPi / s : 1.0;
}

namespace {
[[noreturn]] void stop_wrong_fiber_axis() { fatal_stop("\n\nERROR. Wrong Fiber axis.EXIT\n", status::bad_value); }
}  // namespace

void check_fiber_axes(const TextureTable& table) {
    for (int c = 1; c <= component_count(table); ++c)
        if (table[c].text_type == "fiber" && parse_fiber_axis(table[c].fiber_axis) == FiberAxis::Invalid)
            stop_wrong_fiber_axis();
}

double fiber_weight(FiberAxis axis, const Vec3& v, const Vec3& e, double sigma) {
    double va, ea;
    switch (axis) {
        case FiberAxis::X: va = v.x; ea = e.x; break;
        case FiberAxis::Y: va = v.y; ea = e.y; break;
        case FiberAxis::Z: va = v.z; ea = e.z; break;
        // stop_wrong_fiber_axis never returns, so va and ea are always set past the switch.
        default: stop_wrong_fiber_axis();
    }
    const double d = va - ea;
    return std::exp(-d * d / (2.0 * sigma * sigma)) * fiber_circumference_factor(va);
}

// Example: FWHM 0.1 gives acos(0.9) ≈ 25.84 degrees and 180 / 1.292 ≈ 139 rows. Results are
// clamped to 50..500, and a FWHM outside 0..2, or NaN, gives 360.
int integral_grid_count(double FWHM) {
    if (!(std::fabs(1.0 - FWHM) <= 1.0)) return 360;
    double theta_F = std::acos(1.0 - FWHM) * 180.0 / kPi;
    double count = 180.0 / (theta_F / 20.0);
    if (!(count <= 500.0)) return 500;
    if (count < 50.0) return 50;
    return static_cast<int>(count);
}

namespace {

// Simpson weights 1, 4, 2, 4, ..., 4, 1 for an even last index.
float simpson_weight(int i, int last) { return (i == 0 || i == last) ? 1.0f : (i % 2 ? 4.0f : 2.0f); }

// Sums over phi of the peak-form node values of theta rows j0 .. j1-1, one lane per row
// so that every row is summed in the order of its phi nodes.
QORV_VECTOR_KERNEL
void peak_row_sums(int j0, int j1, int count, int n, double inv_two_s2, const float* cos_phi, const float* sin_phi,
                   float* row_sums) {
    const int rows = j1 - j0;
    // A narrow component takes the exponents of several phi nodes at once into X and their
    // exponentials apart.
    const int nodes_at_once = std::max(1, 256 / std::max(rows, 1));
    std::vector<float> s(rows), sum(rows, 0.0f);
    std::vector<double> cc(rows), X(static_cast<std::size_t>(rows) * nodes_at_once);
    // The branch depends on gauss_tails_below_floor for this width. Either way each row adds its
    // nodes in phi order: one computes each exp inline, the other batches exponents of up to
    // nodes_at_once nodes through gauss_exps.
    const bool tails = gauss_tails_below_floor(inv_two_s2);
    const float pi = static_cast<float>(kPi);
    for (int r = 0; r < rows; ++r) {
        // Row j has polar angle j * pi / count, and cc holds cos^2 theta in double.
        const float theta = static_cast<float>(j0 + r) * pi / static_cast<float>(count);
        s[r] = std::sin(theta);
        const float c = std::cos(theta);
        cc[r] = static_cast<double>(c) * c;
    }
    if (!tails) {
        for (int k = 0; k <= n; ++k) {
            const float cp = cos_phi[k], sp = sin_phi[k], wk = simpson_weight(k, n);
#pragma omp simd
            for (int r = 0; r < rows; ++r) {
                // The grid point (s cos phi, s sin phi, cos theta) is measured against the pole
                // (1, 0, 0). a^2 + b^2 + cc is the squared distance, and the Gaussian is weighted
                // by the area element sin theta.
                const float a = s[r] * cp - 1.0f, b = s[r] * sp;
                const double e = exp(-(static_cast<double>(a) * a + static_cast<double>(b) * b + cc[r]) * inv_two_s2);
                sum[r] += wk * static_cast<float>(static_cast<double>(s[r]) * e);
            }
        }
    } else {
        for (int k0 = 0; k0 <= n; k0 += nodes_at_once) {
            const int k1 = std::min(n + 1, k0 + nodes_at_once);
            for (int k = k0; k < k1; ++k) {
                const float cp = cos_phi[k], sp = sin_phi[k];
                // Each node fills its own block of rows values in X at offset k - k0, and one
                // gauss_exps call then converts the whole batch in place.
                double* x = X.data() + static_cast<std::size_t>(k - k0) * rows;
#pragma omp simd
                for (int r = 0; r < rows; ++r) {
                    const float a = s[r] * cp - 1.0f, b = s[r] * sp;
                    x[r] = -(static_cast<double>(a) * a + static_cast<double>(b) * b + cc[r]) * inv_two_s2;
                }
            }
            gauss_exps(X.data(), X.data(), (k1 - k0) * rows);
            for (int k = k0; k < k1; ++k) {
                const float wk = simpson_weight(k, n);
                const double* e = X.data() + static_cast<std::size_t>(k - k0) * rows;
#pragma omp simd
                for (int r = 0; r < rows; ++r) sum[r] += wk * static_cast<float>(static_cast<double>(s[r]) * e[r]);
            }
        }
    }
    for (int r = 0; r < rows; ++r) row_sums[r] = sum[r];
}

}  // namespace

float component_integral(double FWHM, const std::string& text_type, int threads) {
    const bool peak = text_type == "peak";
    if (!peak && text_type != "fiber") fatal_stop("\n\nERROR. Wrong Fiber Type.EXIT\n", status::bad_value);
    const int count = integral_grid_count(FWHM);
    // j_last = 2 * (count / 2) keeps an even number of theta intervals: count 139 gives j_last
    // 138. Phi has n + 1 = 2 * count + 1 nodes from -pi to pi.
    const int n = 2 * count;
    const double sigma = FWHM / kFwhmToSigma;
    const double inv_two_s2 = 1.0 / (2.0 * sigma * sigma);
    const float pi = static_cast<float>(kPi);
    const int j_last = 2 * (count / 2);

    std::vector<float> row_sums(j_last + 1);
    if (peak) {
        std::vector<float> cos_phi(n + 1), sin_phi(n + 1);
        for (int k = 0; k <= n; ++k) {
            const float phi = 2.0f * pi * static_cast<float>(k) / static_cast<float>(n) - pi;
            cos_phi[k] = std::cos(phi);
            sin_phi[k] = std::sin(phi);
        }
        // Every thread takes an equal share of the rows, in blocks of up to 32 rows; a row's
        // sum does not depend on the rows it is computed with.
        const int rows = j_last + 1, block = 32;
        // Example: count 139 gives 139 * 279 = 38781 > 20000 nodes, so the rows are split into
        // shares. A smaller grid uses a single share for all rows.
        const bool large = static_cast<long>(rows) * (n + 1) > 20000;
        const int shares = large ? std::min(thread_count(threads), rows) : 1;
        parallel_for(
            threads, 0, shares,
            [&](long t) {
                // Rows are split by integer proportion: 139 rows over 4 shares give 0..34, 34..69,
                // 69..104 and 104..139.
                const int a = static_cast<int>(rows * t / shares), b = static_cast<int>(rows * (t + 1) / shares);
                for (int j0 = a; j0 < b; j0 += block) {
                    const int j1 = std::min(b, j0 + block);
                    peak_row_sums(j0, j1, count, n, inv_two_s2, cos_phi.data(), sin_phi.data(), row_sums.data() + j0);
                }
            },
            large);
    } else {
        // The fiber form around z depends on theta only: every phi node of a row is equal.
        for (int j = 0; j <= j_last; ++j) {
            const float theta = static_cast<float>(j) * pi / static_cast<float>(count);
            const float s = std::sin(theta), c = std::cos(theta);
            const double kc = fiber_circumference_factor(c);
            const float F = static_cast<float>(static_cast<double>(s) * std::exp(-static_cast<double>(c) * c * inv_two_s2) * kc);
            float row = 0.0f;
            // The row is still summed node by node in float rather than multiplied by the total of
            // the weights.
            for (int k = 0; k <= n; ++k) row += simpson_weight(k, n) * F;
            row_sums[j] = row;
        }
    }
    float total = 0.0f;
    for (int j = 0; j <= j_last; ++j) total += simpson_weight(j, j_last) * row_sums[j];
    // H combines the theta step pi / count and the phi step 2 pi / n with the two Simpson factors
    // of 1/3.
    const float H = (pi / static_cast<float>(count)) * (2.0f * pi / static_cast<float>(n)) / 9.0f;
    return H * total;
}

// The grid count is printed before the integral and the integral after it, the same line pieces
// write_normalization_lines produces.
double component_norm(double FWHM, double fraction, const std::string& text_type, std::ostream* out, int threads) {
    if (out) *out << " d=" << integral_grid_count(FWHM) << " ";
    float I = component_integral(FWHM, text_type, threads);
    if (out) *out << " integral=" << I << " ";
    return fraction / I;
}

// Only FWHM, fraction and type are compared, with exact double equality, and component 1 never
// repeats.
bool repeats_previous(const TextureTable& table, int T) {
    if (T < 2) return false;
    const TextureComponent& a = table[T];
    const TextureComponent& b = table[T - 1];
    return a.FWHM == b.FWHM && a.fraction == b.fraction && a.text_type == b.text_type;
}

namespace {

// How far fill_normalization got: the component it was at, and whether the integral of
// that component was started.
struct NormalizationProgress {
    int T = 0;
    bool integral_started = false;
};

// Computes the constants component by component into `value`, keeping `progress` up to
// date: after a stop, `value` holds the components before progress.T (and the grid count
// of progress.T when its integral was started).
void fill_normalization(const TextureTable& table, int threads, Normalization& value, NormalizationProgress& progress) {
    const int N = component_count(table);
    value.norm.assign(N + 1, 0.0);
    value.lines.assign(N + 1, NormalizationLine{});
    // Index 0 is the uniform part: its fraction spread over the sphere's area 4 pi, with no
    // integral.
    value.norm[0] = value.lines[0].norm = table[0].fraction * 0.25 / kPi;
    for (int T = 1; T <= N; ++T) {
        // progress is updated before every step that can stop, so a catch sees which component
        // failed and whether its grid count was already stored.
        progress = {T, false};
        const TextureComponent& c = table[T];
        NormalizationLine& line = value.lines[T];
        if (repeats_previous(table, T)) {
            line.repeated = true;
            line.norm = value.norm[T - 1];
        } else {
            // Only peak and fiber are checked here; any other type reaches component_integral,
            // which stops on it.
            if ((c.text_type == "peak" || c.text_type == "fiber") && c.FWHM <= 0) {
                std::ostringstream msg;
                msg << "\n\nERROR. FWHM of texture component " << T << " is " << c.FWHM
                    << "; it must be greater than 0.EXIT\n";
                fatal_stop(msg.str(), status::bad_value);
            }
            line.grid_count = integral_grid_count(c.FWHM);
            progress.integral_started = true;
            line.integral = component_integral(c.FWHM, c.text_type, threads);
            line.norm = c.fraction / line.integral;
        }
        value.norm[T] = line.norm;
    }
    // A T past the last component marks a complete fill.
    progress = {N + 1, false};
}

// The head of the listing and the lines of components 1 .. last, in the order in which
// they were written while computing (console, then report, for every line).
void write_normalization_lines(std::ostream& out, std::ostream* report, const Normalization& value, int last) {
    // Fixed six-digit format is set on both streams and left set.
    out << std::fixed << std::setprecision(6);
    out << "\n\n Calculating normalization:\n  T=0 norm=" << value.norm[0];
    if (report) {
        *report << std::fixed << std::setprecision(6);
        *report << "\n\n Calculating normalization:\n  T=0 norm=" << value.norm[0];
    }
    for (int T = 1; T <= last; ++T) {
        const NormalizationLine& line = value.lines[T];
        out << "\n  T=" << T;
        // A repeated component prints only its norm, without grid count or integral.
        if (!line.repeated) out << " d=" << line.grid_count << " " << " integral=" << line.integral << " ";
        out << " norm=" << line.norm;
        if (report) *report << "\n  T=" << T << " norm=" << line.norm;
    }
}

}  // namespace

// Computes without writing anything, so a stop leaves no partial listing.
Normalization component_normalization(const TextureTable& table, int threads) {
    Normalization value;
    NormalizationProgress progress;
    fill_normalization(table, threads, value, progress);
    return value;
}

void write_normalization(std::ostream& out, std::ostream* report, const Normalization& value) {
    write_normalization_lines(out, report, value, static_cast<int>(value.lines.size()) - 1);
    out << "\n";
}

std::vector<double> normalize_components(const TextureTable& table, std::ostream& out, std::ostream* report,
                                         int threads) {
    Normalization value;
    NormalizationProgress progress;
    try {
        fill_normalization(table, threads, value, progress);
    } catch (const Error&) {
        // The listing as far as it went: the components before the failing one, and the
        // start of its line.
        write_normalization_lines(out, report, value, progress.T - 1);
        out << "\n  T=" << progress.T;
        // The grid count is printed only when it was stored before the integral stopped. The same
        // stop is then rethrown for run_tool.
        if (progress.integral_started) out << " d=" << value.lines[progress.T].grid_count << " ";
        throw;
    }
    write_normalization(out, report, value);
    // The constants have N + 1 entries, and index 0 is the uniform part.
    return std::move(value.norm);
}

}  // namespace qorv
