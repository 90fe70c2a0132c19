#include "peak_purity.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <ostream>

#include "azimuth.hpp"
#include "parallel.hpp"
#include "scattering.hpp"
#include "vector_math.hpp"

namespace qorv {

namespace {

bool is_limit_code(double phi) { return phi == kRingMissesBand || phi == kTwoThetaOutOfRange; }

// Step of the search for a height that the ring reaches, mm.
constexpr double kHeightStep = 0.01;

}  // namespace

std::vector<RingWindow> band_phi_limits(double band, const std::vector<double>& two_theta, double D,
                                        std::ostream& out) {
    std::vector<RingWindow> windows(two_theta.size());
    // The band edges u_k = band / 2 - k band: the upper one first.
    const double upper = band * 0.5 - 0 * band;
    const double lower = band * 0.5 - 1 * band;
    for (std::size_t i = 0; i < two_theta.size(); ++i) {
        const RingLimit a = ring_limit(upper, lower, -kHeightStep, two_theta[i], D, PoleRule::FromCone);
        const RingLimit b = ring_limit(lower, upper, kHeightStep, two_theta[i], D, PoleRule::FromCone);
        windows[i].phi_a = a.phi;
        windows[i].phi_b = b.phi;
        windows[i].on_detector = !is_limit_code(a.phi) && !is_limit_code(b.phi);
    }
    out << std::fixed << std::setprecision(2);
    out << std::endl << std::endl;
    out << " 2theta\t\tmin-max phi\n";
    for (std::size_t i = 0; i < two_theta.size(); ++i)
        out << " " << two_theta[i] << "\t\t" << windows[i].phi_a << " - " << windows[i].phi_b << std::endl;
    return windows;
}

void use_constant_phi_window(double min_phi, double max_phi, std::vector<RingWindow>& windows, std::ostream& out) {
    out << std::fixed << std::setprecision(2);
    out << "\n\n Integrated band = 0, constant min-max phi values are used:\n";
    for (RingWindow& w : windows) {
        w.phi_a = min_phi;
        w.phi_b = max_phi;
        w.on_detector = true;
        out << w.phi_a << " - " << w.phi_b << "\n";
    }
}

int azimuth_intervals(const RingWindow& window) {
    const double steps = std::fabs(window.phi_b - window.phi_a) / kAzimuthStep;
    if (!(steps < 1e9)) return 0;  // not finite: nothing sensible to sample
    return static_cast<int>(steps);
}

RingSamples ring_samples(int most_intervals) {
    const std::size_t n = static_cast<std::size_t>(std::max(most_intervals, 0)) + 1;
    RingSamples r;
    for (std::vector<double>* v : {&r.gx, &r.gy, &r.gz, &r.W, &r.y_main, &r.y_other, &r.y_rand}) v->assign(n, 0.0);
    return r;
}

namespace {

// Azimuth samples computed together, and the least work worth waking the threads for.
constexpr int kSampleBlock = 128;
constexpr double kThreadedGaussians = 1e5;

// Unit scattering vectors at 2theta and the azimuths phi_a + k delta / N, k = k0 .. k1 - 1.
QORV_VECTOR_KERNEL
void ring_vectors(double two_theta, double phi_a, double delta, int N, int k0, int k1, double* gx, double* gy,
                  double* gz) {
    const double tt = two_theta * kPi / 180.0;
    const double k_scale = 0.5 / std::sin(tt / 2.0);
    const double x = (1.0 - std::cos(tt)) * k_scale, sin_tt = std::sin(tt);
    // The sine and the cosine in separate loops: joined, the compiler would fuse them into
    // one sincos call, which it cannot vectorise.
    for (int k = k0; k < k1; ++k) gx[k] = x;
#pragma omp simd
    for (int k = k0; k < k1; ++k) gy[k] = sin_tt * cos((phi_a + k * delta / N) * kPi / 180.0) * k_scale;
#pragma omp simd
    for (int k = k0; k < k1; ++k) gz[k] = sin_tt * sin((phi_a + k * delta / N) * kPi / 180.0) * k_scale;
}

}  // namespace

PeakIntegrals integrate_ring(const DetectorModel& model, std::size_t i, const RingWindow& window, RingSamples& r) {
    const int N = azimuth_intervals(window);
    if (!window.on_detector || N == 0) return {};
    const double two_theta = model.two_theta[i];
    const double delta = window.phi_b - window.phi_a;
    const int m = N / 2;
    const double h = std::fabs(delta) / N;
    const double LP = lorentz_polarization(two_theta, model.LP_parameter);

    // Blocks of samples on the threads of the run; every sample is computed alike.
    double planes = 0.0;
    for (std::size_t c = 1; c < model.norm.size(); ++c) planes += static_cast<double>(model.F2[i].size());
    const int blocks = (N + kSampleBlock) / kSampleBlock;
    parallel_for(
        0, blocks,
        [&](long b) {
            const int k0 = static_cast<int>(b) * kSampleBlock, k1 = std::min(N + 1, k0 + kSampleBlock);
            ring_vectors(two_theta, window.phi_a, delta, N, k0, k1, r.gx.data(), r.gy.data(), r.gz.data());
            texture_sums(model, i, r.gx.data() + k0, r.gy.data() + k0, r.gz.data() + k0, k1 - k0, r.W.data() + k0,
                         r.y_main.data() + k0, r.y_other.data() + k0);
        },
        planes * (N + 1) >= kThreadedGaussians);
    const double rand = model.norm[0] * model.F2_sum[i];
    for (int k = 0; k <= N; ++k) {
        r.y_main[k] = LP * r.y_main[k];
        r.y_other[k] = LP * r.y_other[k];
        r.y_rand[k] = LP * rand;
    }
    return {simpson_integral(r.y_main.data(), m, h), simpson_integral(r.y_other.data(), m, h),
            simpson_integral(r.y_rand.data(), m, h)};
}

std::vector<PeakIntegrals> integrate_rings(const DetectorModel& model, const std::vector<RingWindow>& windows) {
    const std::size_t n = windows.size();
    std::vector<PeakIntegrals> integrals(n);
    // Every integrable ring's samples at its own offset of one set of arrays, in blocks.
    struct Block {
        std::size_t ring;
        int k0, k1;
    };
    std::vector<std::size_t> offset(n, 0);
    std::vector<Block> blocks;
    std::size_t total = 0;
    double gaussians = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const int N = azimuth_intervals(windows[i]);
        if (!windows[i].on_detector || N == 0) continue;
        offset[i] = total;
        total += static_cast<std::size_t>(N) + 1;
        for (int k0 = 0; k0 <= N; k0 += kSampleBlock) blocks.push_back({i, k0, std::min(N + 1, k0 + kSampleBlock)});
        gaussians += static_cast<double>(model.norm.size() - 1) * model.F2[i].size() * (N + 1);
    }
    RingSamples r = ring_samples(static_cast<int>(total) - 1);
    parallel_for(
        0, static_cast<long>(blocks.size()),
        [&](long b) {
            const Block& blk = blocks[b];
            const RingWindow& w = windows[blk.ring];
            const int N = azimuth_intervals(w);
            const std::size_t o = offset[blk.ring];
            ring_vectors(model.two_theta[blk.ring], w.phi_a, w.phi_b - w.phi_a, N, blk.k0, blk.k1, r.gx.data() + o,
                         r.gy.data() + o, r.gz.data() + o);
            texture_sums(model, blk.ring, r.gx.data() + o + blk.k0, r.gy.data() + o + blk.k0,
                         r.gz.data() + o + blk.k0, blk.k1 - blk.k0, r.W.data() + o + blk.k0,
                         r.y_main.data() + o + blk.k0, r.y_other.data() + o + blk.k0);
        },
        gaussians >= kThreadedGaussians);
    for (std::size_t i = 0; i < n; ++i) {
        const int N = azimuth_intervals(windows[i]);
        if (!windows[i].on_detector || N == 0) continue;
        const std::size_t o = offset[i];
        const double LP = lorentz_polarization(model.two_theta[i], model.LP_parameter);
        const double rand = model.norm[0] * model.F2_sum[i];
        for (int k = 0; k <= N; ++k) {
            r.y_main[o + k] = LP * r.y_main[o + k];
            r.y_other[o + k] = LP * r.y_other[o + k];
            r.y_rand[o + k] = LP * rand;
        }
        const int m = N / 2;
        const double h = std::fabs(windows[i].phi_b - windows[i].phi_a) / N;
        integrals[i] = {simpson_integral(r.y_main.data() + o, m, h), simpson_integral(r.y_other.data() + o, m, h),
                        simpson_integral(r.y_rand.data() + o, m, h)};
    }
    return integrals;
}

void peak_shares(const PeakIntegrals& I, double& main_pct, double& other_pct, double& rand_pct, double& total) {
    total = I.main + I.other + I.rand;
    if (total == 0.0) {
        main_pct = other_pct = rand_pct = 0.0;
        return;
    }
    main_pct = 100.0 * I.main / total;
    other_pct = 100.0 * I.other / total;
    rand_pct = 100.0 * I.rand / total;
}

PurityTable peak_purity(const DetectorModel& model, const std::vector<Reflection>& reflections,
                        const std::vector<RingWindow>& windows, std::ostream& out) {
    const std::size_t n = reflections.size();
    PurityTable t;
    t.main_pct.assign(n, 0.0);
    t.other_pct.assign(n, 0.0);
    t.rand_pct.assign(n, 0.0);
    t.total.assign(n, 0.0);
    t.integrated.assign(n, 0);

    const std::vector<PeakIntegrals> integrals = integrate_rings(model, windows);

    out << "\n\n purity of the peaks:\n";
    out << " hkl\t2theta\tmain %\tother %\trand %\ttotal intensity\n";
    for (std::size_t i = 0; i < n; ++i) {
        const PeakIntegrals& I = integrals[i];
        t.integrated[i] = windows[i].on_detector && azimuth_intervals(windows[i]) > 0;
        peak_shares(I, t.main_pct[i], t.other_pct[i], t.rand_pct[i], t.total[i]);
        out << std::fixed << std::setprecision(2) << " " << reflections[i].text << "\t" << reflections[i].two_theta
            << "\t" << t.main_pct[i] << "\t" << t.other_pct[i] << "\t" << t.rand_pct[i] << "\t"
            << std::setprecision(5) << t.total[i] << "\n";
        if (t.total[i] > t.max_total) t.max_total = t.total[i];
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (t.integrated[i]) continue;
        out << std::setprecision(2) << "\n Warning: the ring of " << reflections[i].text
            << " has no azimuth range to integrate (limits " << windows[i].phi_a << " - " << windows[i].phi_b
            << "); its intensity is set to 0.";
    }
    out << std::setprecision(5) << "\n\n maximum intensity: " << t.max_total << "\n\n";
    return t;
}

void write_pattern_components(const std::vector<Reflection>& reflections, PurityTable& t, const std::string& path,
                              std::ostream& out) {
    static const char* kHeader = " hkl\t2theta\tmajor %\tother %\trand %\tnorm. intensity\n";
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    out << kHeader;
    file << kHeader;
    t.I_norm.assign(reflections.size(), 0.0);
    for (std::size_t i = 0; i < reflections.size(); ++i) {
        t.I_norm[i] = t.max_total != 0.0 ? 100.0 * t.total[i] / t.max_total : 0.0;
        for (std::ostream* s : {&out, static_cast<std::ostream*>(&file)}) {
            *s << std::fixed << std::setprecision(2) << " " << reflections[i].text << "\t"
               << reflections[i].two_theta << "\t" << t.main_pct[i] << "\t" << t.other_pct[i] << "\t"
               << t.rand_pct[i] << "\t" << std::setprecision(5) << t.I_norm[i] << "\n";
        }
    }
}

}  // namespace qorv
