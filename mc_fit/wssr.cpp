#include "wssr.hpp"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <map>
#include <ostream>

#include "azimuth.hpp"
#include "intensity.hpp"
#include "limits.hpp"
#include "parallel.hpp"
#include "scattering.hpp"

namespace qorv {

double phi_limit(double y, double other, double two_theta, double L) {
    const double step = y >= 0 ? -0.01 : 0.01;
    return ring_limit(y, other, step, two_theta, L, PoleRule::Exact90).phi;
}

void measured_phi_limits(const std::vector<MeasuredFile>& files, const std::vector<double>& two_theta, double L,
                         std::vector<double>& phi_a, std::vector<double>& phi_b) {
    const std::size_t P = two_theta.size();
    phi_a.assign(files.size() * P, 0.0);
    phi_b.assign(files.size() * P, 0.0);
    for (std::size_t f = 0; f < files.size(); ++f) {
        for (std::size_t p = 0; p < P; ++p) {
            phi_a[f * P + p] = phi_limit(files[f].ymax, files[f].ymin, two_theta[p], L);
            phi_b[f * P + p] = phi_limit(files[f].ymin, files[f].ymax, two_theta[p], L);
        }
    }
}

void print_phi_limits(std::ostream& out, int m, const std::vector<double>& two_theta,
                      const std::vector<double>& phi_a, const std::vector<double>& phi_b) {
    const std::size_t P = two_theta.size();
    out << std::fixed << std::setprecision(2);
    for (int f = 0; f < m; ++f) {
        out << "\n\n meas\t 2theta\t (min phi) : (max phi)\n";
        for (std::size_t p = 0; p < P; ++p) {
            const std::size_t at = static_cast<std::size_t>(f) * P + p;
            out << " " << f + 1 << "\t " << two_theta[p] << "\t " << "(" << phi_a[at] << ") : (" << phi_b[at]
                << ")\n";
        }
    }
}

bool limits_take_part(double phi_a, double phi_b) {
    return std::fabs(phi_a) < 360.0 && std::fabs(phi_b) < 360.0 && phi_a != phi_b;
}

int azimuth_intervals(double phi_a, double phi_b) {
    return simpson_intervals(phi_b - phi_a, 0.2);
}

float cached_component_integral(IntegralCache& cache, double FWHM, const std::string& type, int threads) {
    for (std::size_t k = 0; k < cache.FWHM.size(); ++k)
        if (cache.FWHM[k] == FWHM && cache.type[k] == type) return cache.integral[k];
    const float I = component_integral(FWHM, type, threads);
    if (cache.FWHM.size() < IntegralCache::capacity) {
        cache.type.push_back(type);
        cache.FWHM.push_back(FWHM);
        cache.integral.push_back(I);
    } else {
        cache.type[cache.next] = type;
        cache.FWHM[cache.next] = FWHM;
        cache.integral[cache.next] = I;
        cache.next = (cache.next + 1) % IntegralCache::capacity;
    }
    return I;
}

namespace {

// The compared rings of one measured file: the reflections (in order) whose limits take
// part and whose label some line of the file carries, each with the indices of those
// lines in file order.
struct FileMatches {
    std::map<std::string, std::vector<int>> by_label;
    std::vector<int> reflection;
    std::vector<const std::vector<int>*> lines;  // into by_label
};

void match_file(const WssrModel& model, int f, FileMatches& matches) {
    const MeasuredFile& file = model.files[f];
    matches.by_label.clear();
    matches.reflection.clear();
    matches.lines.clear();
    for (std::size_t l = 0; l < file.lines.size(); ++l)
        matches.by_label[file.lines[l].label].push_back(static_cast<int>(l));
    for (int p = 0; p < model.P; ++p) {
        const std::size_t at = static_cast<std::size_t>(f) * model.P + p;
        if (!limits_take_part(model.phi_a[at], model.phi_b[at])) continue;
        const auto it = matches.by_label.find(model.label[p]);
        if (it == matches.by_label.end()) continue;
        matches.reflection.push_back(p);
        matches.lines.push_back(&it->second);
    }
}

int ring_sample_total(double phi_a, double phi_b) { return azimuth_intervals(phi_a, phi_b) + 1; }

// Samples of a ring per unit of parallel work (kWssrBlockSamples): enough to keep the
// vector lanes busy, few enough that a ring's block stays in the first-level cache.
constexpr int kBlockSamples = kWssrBlockSamples;
// Below this many Gaussians per evaluation the threads cost more than they save.
constexpr double kGaussiansWorthThreads = 20000;

}  // namespace

WssrSize wssr_size(const WssrModel& model) {
    WssrSize size;
    FileMatches matches;
    for (int f = 0; f < static_cast<int>(model.files.size()); ++f) {
        match_file(model, f, matches);
        for (std::size_t r = 0; r < matches.reflection.size(); ++r) {
            const std::size_t at = static_cast<std::size_t>(f) * model.P + matches.reflection[r];
            size.samples += ring_sample_total(model.phi_a[at], model.phi_b[at]);
            size.matched_lines += static_cast<long long>(matches.lines[r]->size());
        }
    }
    return size;
}

void check_wssr_size(const WssrModel& model, const std::string& texture_path, const std::string& fit_path) {
    const long long planes = model.first.empty() ? 0 : model.first[model.P];
    if (planes > 0 && static_cast<long long>(model.n) * planes > kMaxComponentNormals) {
        refuse_value(texture_path, "num_text", std::to_string(model.n),
                     "texture components times the " + std::to_string(planes) +
                         " equivalent planes of the reflection list up to " + std::to_string(kMaxComponentNormals));
    }
    const WssrSize size = wssr_size(model);
    if (size.samples > kMaxRingSamples) {
        refuse_value(fit_path, "azimuth samples of the compared reflections", std::to_string(size.samples),
                     "one per 0.2 degrees of every compared ring of every measured file, up to " +
                         std::to_string(kMaxRingSamples));
    }
    if (size.matched_lines > kMaxMatchedLines) {
        refuse_value(fit_path, "compared measured lines", std::to_string(size.matched_lines),
                     "lines of the measured files matched to reflections of the hkl list, counted once per "
                     "matching reflection, up to " +
                         std::to_string(kMaxMatchedLines));
    }
}

WssrPlan prepare_wssr(const WssrModel& model) {
    WssrPlan plan;
    const int m = static_cast<int>(model.files.size());
    const int total = model.first[model.P];
    plan.sum_F2.assign(model.P, 0.0);
    for (int p = 0; p < model.P; ++p)
        for (int j = model.first[p]; j < model.first[p + 1]; ++j) plan.sum_F2[p] += model.F2[j];

    const WssrSize size = wssr_size(model);
    const std::size_t samples = static_cast<std::size_t>(size.samples);
    plan.qx.resize(samples);
    plan.qy.resize(samples);
    plan.qz.resize(samples);
    plan.cos_eps.resize(samples);
    plan.px.resize(samples);
    plan.py.resize(samples);
    plan.pz.resize(samples);
    plan.kx.resize(samples);
    plan.ky.resize(samples);
    plan.kz.resize(samples);
    plan.values.resize(samples);

    plan.lines.reserve(static_cast<std::size_t>(size.matched_lines));
    FileMatches matches;
    std::size_t next_sample = 0;
    for (int f = 0; f < m; ++f) {
        match_file(model, f, matches);
        const MeasuredFile& file = model.files[f];
        // The sample's axes as its measurement turns them: the columns of its rotation.
        const Mat3 axes = transpose(euler_matrix(file.orientation));
        for (std::size_t r = 0; r < matches.reflection.size(); ++r) {
            const int p = matches.reflection[r];
            const std::size_t at = static_cast<std::size_t>(f) * model.P + p;
            WssrRing ring;
            ring.f = f;
            ring.p = p;
            const double phi_a = model.phi_a[at], delta = model.phi_b[at] - phi_a;
            ring.intervals = azimuth_intervals(phi_a, model.phi_b[at]);
            ring.h = std::fabs(delta) / ring.intervals;
            ring.samples = ring_sample_total(phi_a, model.phi_b[at]);
            const double two_theta = model.two_theta[p];
            ring.LP = lorentz_polarization(two_theta, model.B);
            ring.first_sample = next_sample;
            ring.first_line = plan.lines.size();
            plan.lines.insert(plan.lines.end(), matches.lines[r]->begin(), matches.lines[r]->end());
            ring.end_line = plan.lines.size();

            // Scattering vector and cos(epsilon) of every sample, as the ring integral
            // forms them: epsilon is the elevation of the diffracted ray (-cos 2theta,
            // sin 2theta cos phi, sin 2theta sin phi) above the horizontal plane.
            const double tt = two_theta * kPi / 180.0;
            const double cos_2t = std::cos(tt), sin_2t = std::sin(tt);
            for (int k = 0; k < ring.samples; ++k) {
                const double phi = phi_a + delta * k / ring.intervals;
                const Vec3 q = scattering_vector(two_theta, phi);
                const double cos_phi_sin_2t = std::cos(phi * kPi / 180.0) * sin_2t;
                const std::size_t s = next_sample + k;
                plan.qx[s] = q.x;
                plan.qy[s] = q.y;
                plan.qz[s] = q.z;
                plan.cos_eps[s] = std::sqrt(cos_2t * cos_2t + cos_phi_sin_2t * cos_phi_sin_2t);
                plan.px[s] = dot(q, axes.x);
                plan.py[s] = dot(q, axes.y);
                plan.pz[s] = dot(q, axes.z);
                plan.kx[s] = fiber_circumference_factor(plan.px[s]);
                plan.ky[s] = fiber_circumference_factor(plan.py[s]);
                plan.kz[s] = fiber_circumference_factor(plan.pz[s]);
            }
            next_sample += ring.samples;

            const int index = static_cast<int>(plan.rings.size());
            for (int first = 0; first < ring.samples; first += kBlockSamples)
                plan.blocks.push_back({index, first, std::min(kBlockSamples, ring.samples - first)});
            plan.gaussians += static_cast<double>(ring.samples) * model.n * (model.first[p + 1] - model.first[p]);
            plan.rings.push_back(ring);
        }
    }
    for (const MeasuredFile& file : model.files) plan.sample_frame.push_back(euler_matrix(file.orientation));

    const std::size_t vectors = static_cast<std::size_t>(model.n) * total;
    plan.e_T.resize(vectors);
    plan.fiber.assign(model.n + 1, 0);
    for (int i = 1; i <= model.n && i < static_cast<int>(model.axis.size()); ++i)
        plan.fiber[i] = model.type[i] == "fiber" ? 1 : 0;
    plan.rho.assign(model.n + 1, 0.0);
    plan.inv_two_s2.assign(model.n + 1, 0.0);
    plan.calc_total.assign(m, 0.0);
    plan.meas_total.assign(m, 0.0);
    return plan;
}

QORV_VECTOR_KERNEL
void wssr_samples(int count, const double* qx, const double* qy, const double* qz, const double* cos_eps, int n,
                  int planes, const Vec3* e_T, std::size_t stride, const Mat3& sample, const double* F2,
                  const double* rho, const double* inv_two_s2, double random_part, double LP, double* values,
                  const char* fiber, const FiberAxis* axis, const double* const* p_axis, const double* const* k_axis) {
    for (int k = 0; k < count; ++k) values[k] = 0.0;
    double X[kBlockSamples];  // exponents of one normal of a narrow component
    for (int i = 1; i <= n; ++i) {
        const Vec3* e = e_T + static_cast<std::size_t>(i - 1) * stride;
        const double w = inv_two_s2[i];
        if (fiber && fiber[i]) {
            // The fiber weight about a sample axis: a Gaussian in the projection on the axis,
            // the sample's (as its measurement turns the axis) against the normal's own in
            // the texture frame, times the circumference factor of the sample's projection.
            const int a = axis[i] == FiberAxis::X ? 0 : axis[i] == FiberAxis::Y ? 1 : 2;
            for (int j = 0; j < planes; ++j) {
                const double c = rho[i] * F2[j];
                const double ea = a == 0 ? e[j].x : a == 1 ? e[j].y : e[j].z;
                add_fiber_gaussians(p_axis[a], k_axis[a], count, ea, w, c, values, X);
            }
            continue;
        }
        for (int j = 0; j < planes; ++j) {
            const double c = rho[i] * F2[j];
            // The normal in the laboratory frame, sample * e[j] written out, since a call
            // out of this vector kernel costs as much as the Gaussians.
            const Vec3& v = e[j];
            const double ex = v.x * sample.x.x + v.y * sample.x.y + v.z * sample.x.z;
            const double ey = v.x * sample.y.x + v.y * sample.y.y + v.z * sample.y.z;
            const double ez = v.x * sample.z.x + v.y * sample.z.y + v.z * sample.z.z;
            // exp(-dx^2 / 2s^2) exp(-dy^2 / 2s^2) exp(-dz^2 / 2s^2) as one exponential.
            add_peak_gaussians(qx, qy, qz, count, ex, ey, ez, w, c, values, X);
        }
    }
    for (int k = 0; k < count; ++k) {
        const double T = values[k] + random_part;
        values[k] = LP * T * cos_eps[k] * cos_eps[k] * cos_eps[k];
    }
}

double compute_wssr(const WssrModel& model, const FitParameters& par, WssrPlan& plan, std::vector<double>& calc,
                    std::vector<double>& meas, int threads) {
    const int n = model.n, P = model.P;
    const int m = static_cast<int>(model.files.size());
    const std::size_t total = static_cast<std::size_t>(model.first[P]);
    calc.assign(static_cast<std::size_t>(m) * P, 0.0);
    meas.assign(static_cast<std::size_t>(m) * P, 0.0);

    // Density factors: the random part spread over the sphere, each component normalised
    // to its fraction by its integral (cached by type and FWHM).
    plan.rho[0] = par.fraction[0] * 0.25 / kPi;
    for (int i = 1; i <= n; ++i) {
        plan.rho[i] = par.fraction[i] / cached_component_integral(plan.integrals, par.FWHM[i], model.type[i], threads);
        const double sigma = par.FWHM[i] / kFwhmToSigma;
        plan.inv_two_s2[i] = 1.0 / (2.0 * sigma * sigma);
    }

    // Normals in the texture frame of every component.
    for (int i = 1; i <= n; ++i) {
        const Mat3 R = euler_matrix(par.alpha[i], par.beta[i], par.gamma[i]);
        Vec3* e_T = plan.e_T.data() + static_cast<std::size_t>(i - 1) * total;
        for (std::size_t k = 0; k < total; ++k) e_T[k] = R * model.e[k];
    }

    // The integrand of every ring sample, the blocks of all rings in parallel (taken as the
    // threads come free: rings with many planes cost more); each block turns the normals
    // into the laboratory frame of its measurement.
    parallel_for_uneven(
        threads, 0, static_cast<long>(plan.blocks.size()),
        [&](long b) {
            const WssrBlock& block = plan.blocks[b];
            const WssrRing& ring = plan.rings[block.ring];
            const std::size_t s = ring.first_sample + block.first;
            const int j0 = model.first[ring.p];
            const double* const p_axis[3] = {plan.px.data() + s, plan.py.data() + s, plan.pz.data() + s};
            const double* const k_axis[3] = {plan.kx.data() + s, plan.ky.data() + s, plan.kz.data() + s};
            wssr_samples(block.count, plan.qx.data() + s, plan.qy.data() + s, plan.qz.data() + s,
                         plan.cos_eps.data() + s, n, model.first[ring.p + 1] - j0, plan.e_T.data() + j0, total,
                         plan.sample_frame[ring.f], model.F2.data() + j0, plan.rho.data(), plan.inv_two_s2.data(),
                         plan.sum_F2[ring.p] * plan.rho[0], ring.LP, plan.values.data() + s, plan.fiber.data(),
                         model.axis.data(), p_axis, k_axis);
        },
        plan.gaussians >= kGaussiansWorthThreads);

    // Ring integrals and the totals of each file, in file, reflection and line order.
    std::fill(plan.calc_total.begin(), plan.calc_total.end(), 0.0);
    std::fill(plan.meas_total.begin(), plan.meas_total.end(), 0.0);
    for (const WssrRing& ring : plan.rings) {
        const double intensity = simpson_integral(plan.values.data() + ring.first_sample, ring.intervals / 2, ring.h);
        const std::size_t at = static_cast<std::size_t>(ring.f) * P + ring.p;
        const MeasuredFile& file = model.files[ring.f];
        for (std::size_t l = ring.first_line; l < ring.end_line; ++l) {
            const double measured = file.lines[plan.lines[l]].intensity;
            calc[at] = intensity;
            plan.calc_total[ring.f] += intensity;
            meas[at] = measured;
            plan.meas_total[ring.f] += measured;
        }
    }

    // Each file's intensities in percent of its total over the compared reflections.
    double wssr = 0.0;
    for (const WssrRing& ring : plan.rings) {
        const std::size_t at = static_cast<std::size_t>(ring.f) * P + ring.p;
        const double C = plan.calc_total[ring.f], M = plan.meas_total[ring.f];
        if (calc[at] != 0 && C != 0 && meas[at] != 0 && M != 0) {
            calc[at] = 100.0 * calc[at] / C;
            meas[at] = 100.0 * meas[at] / M;
            const double r = (meas[at] - calc[at]) / std::sqrt(meas[at]);
            wssr += r * r;
        }
    }
    return wssr;
}

double compute_wssr(const WssrModel& model, const FitParameters& par, std::vector<double>& calc,
                    std::vector<double>& meas, int threads) {
    WssrPlan plan = prepare_wssr(model);
    return compute_wssr(model, par, plan, calc, meas, threads);
}

}  // namespace qorv
