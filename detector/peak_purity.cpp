/*
 * Computes how much of each ring's intensity comes from the measured components, the other
 * components and the random part. Each ring's azimuth window is either the part crossing the
 * integrated band or one constant range. The window is sampled for Simpson's rule: at each sample
 * the texture sums give the two component intensities, while the random part is constant, and all
 * three are weighted by the Lorentz-polarization factor. integrate_rings fills one shared set of
 * sample arrays in blocks that threads take as they come free, then integrates the rings one by
 * one. purity_table turns the three integrals into percentages and an intensity normalized to 100
 * for the strongest ring.
 */
#include "peak_purity.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <memory>
#include <ostream>

#include "azimuth.hpp"
#include "parallel.hpp"
#include "scattering.hpp"
#include "vector_math.hpp"

namespace qorv {

namespace {

// ring_limit returns one of these codes instead of an angle; either code on either edge marks the
// ring as off the detector.
bool is_limit_code(double phi) { return phi == kRingMissesBand || phi == kTwoThetaOutOfRange; }

// Step of the search for a height that the ring reaches, mm.
constexpr double kHeightStep = 0.01;

}  // namespace

std::vector<RingWindow> band_phi_limits(double band, const std::vector<double>& two_theta, double D) {
    std::vector<RingWindow> windows(two_theta.size());
    // The band edges u_k = band / 2 - k band: the upper one first.
    const double upper = band * 0.5 - 0 * band;
    // With k = 0 and 1 the edges are +band/2 and -band/2, so the band is centred on height 0.
    const double lower = band * 0.5 - 1 * band;
    for (std::size_t i = 0; i < two_theta.size(); ++i) {
        // Each search starts at one edge and moves toward the other in kHeightStep steps: downward
        // for phi_a, upward for phi_b.
        const RingLimit a = ring_limit(upper, lower, -kHeightStep, two_theta[i], D, PoleRule::FromCone);
        const RingLimit b = ring_limit(lower, upper, kHeightStep, two_theta[i], D, PoleRule::FromCone);
        windows[i].phi_a = a.phi;
        windows[i].phi_b = b.phi;
        windows[i].on_detector = !is_limit_code(a.phi) && !is_limit_code(b.phi);
    }
    return windows;
}

void write_band_limits(const std::vector<double>& two_theta, const std::vector<RingWindow>& windows,
                       std::ostream& out) {
    // The fixed format and precision stay set on out after the return.
    out << std::fixed << std::setprecision(2);
    out << std::endl << std::endl;
    out << " 2theta\t\tmin-max phi\n";
    for (std::size_t i = 0; i < two_theta.size(); ++i)
        out << " " << two_theta[i] << "\t\t" << windows[i].phi_a << " - " << windows[i].phi_b << std::endl;
}

std::vector<RingWindow> constant_phi_windows(double min_phi, double max_phi, std::size_t n) {
    // Every ring gets the same window and counts as on the detector, whatever its 2theta.
    return std::vector<RingWindow>(n, RingWindow{min_phi, max_phi, true});
}

void write_constant_phi_windows(const std::vector<RingWindow>& windows, std::ostream& out) {
    out << std::fixed << std::setprecision(2);
    out << "\n\n Integrated band = 0, constant min-max phi values are used:\n";
    for (const RingWindow& w : windows) out << w.phi_a << " - " << w.phi_b << "\n";
}

int azimuth_intervals(const RingWindow& window) {
    // purity_gaussians and integrate_rings both use this count; a ring is integrated only when it
    // is nonzero.
    return simpson_intervals(window.phi_b - window.phi_a, kAzimuthStep);
}

namespace {

// Azimuth samples computed together, and the least work worth waking the threads for.
constexpr int kSampleBlock = 128;
// This threshold is compared with the Gaussian count to decide whether parallel_for_uneven uses
// the threads.
constexpr double kThreadedGaussians = 1e5;

// Unit scattering vectors at 2theta and the azimuths phi_a + k delta / N, k = k0 .. k0 + n - 1,
// into gx[0 .. n - 1] (and gy, gz).
QORV_VECTOR_KERNEL
void ring_vectors(double two_theta, double phi_a, double delta, int N, int k0, int n, double* gx, double* gy,
                  double* gz) {
    // k_scale = 1 / (2 sin theta) scales the vector (1 - cos 2theta, sin 2theta cos phi, sin
    // 2theta sin phi), whose length is 2 sin theta, to unit length. For example, 2theta = 60 gives
    // length 1 and k_scale 1.
    const double tt = two_theta * kPi / 180.0;
    const double k_scale = 0.5 / std::sin(tt / 2.0);
    const double x = (1.0 - std::cos(tt)) * k_scale, sin_tt = std::sin(tt);
    // The sine and the cosine in separate loops: joined, the compiler would fuse them into
    // one sincos call, which it cannot vectorise.
    for (int t = 0; t < n; ++t) gx[t] = x;
#pragma omp simd
    // Sample k lies at phi_a + k delta / N, so sample N lands exactly on phi_b.
    for (int t = 0; t < n; ++t) gy[t] = sin_tt * cos((phi_a + (k0 + t) * delta / N) * kPi / 180.0) * k_scale;
#pragma omp simd
    for (int t = 0; t < n; ++t) gz[t] = sin_tt * sin((phi_a + (k0 + t) * delta / N) * kPi / 180.0) * k_scale;
}

// Samples k0 .. k0 + count - 1 of one ring.
struct SampleBlock {
    std::size_t ring;
    int k0, count;
};

}  // namespace

std::vector<PeakIntegrals> integrate_rings(const DetectorModel& model, const std::vector<RingWindow>& windows,
                                           int threads) {
    const std::size_t n = windows.size();
    std::vector<PeakIntegrals> integrals(n);
    // Every integrable ring's N + 1 samples at its own offset of one set of arrays, in blocks.
    std::vector<int> intervals(n, 0);
    std::vector<std::size_t> offset(n, 0);
    std::vector<double> LP(n, 0.0);
    std::vector<SampleBlock> blocks;
    std::size_t total = 0;
    double gaussians = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const int N = azimuth_intervals(windows[i]);
        // Skipped rings keep 0 intervals, so the Simpson loop skips them too and their integrals
        // stay as the vector built them.
        if (!windows[i].on_detector || N == 0) continue;
        intervals[i] = N;
        offset[i] = total;
        total += static_cast<std::size_t>(N) + 1;
        LP[i] = lorentz_polarization(model.two_theta[i], model.LP_parameter);
        // Blocks hold at most kSampleBlock samples: N = 300 gives 301 samples in blocks of 128,
        // 128 and 45, starting at 0, 128 and 256.
        for (int k0 = 0; k0 <= N; k0 += kSampleBlock) blocks.push_back({i, k0, std::min(N + 1 - k0, kSampleBlock)});
        // This is the same count as purity_gaussians; here it only decides the threading.
        gaussians += static_cast<double>(model.norm.size() - 1) * model.F2[i].size() * (N + 1);
    }

    // The three parts of every sample times the Lorentz-polarization factor. Blocks of rings
    // with many planes cost more than others, so the threads take them as they come free.
    const std::unique_ptr<double[]> y_main(new double[total]), y_other(new double[total]), y_rand(new double[total]);
    parallel_for_uneven(
        threads, 0, static_cast<long>(blocks.size()),
        [&](long b) {
            const SampleBlock& blk = blocks[b];
            const std::size_t i = blk.ring;
            const RingWindow& w = windows[i];
            // The buffers live on each thread's stack and are sized for one block; W is scratch
            // space handed to texture_sums.
            alignas(64) double gx[kSampleBlock], gy[kSampleBlock], gz[kSampleBlock], W[4 * kSampleBlock];
            ring_vectors(model.two_theta[i], w.phi_a, w.phi_b - w.phi_a, intervals[i], blk.k0, blk.count, gx, gy, gz);
            // Blocks cover disjoint slices of the shared arrays, so the threads write without
            // locking.
            const std::size_t o = offset[i] + static_cast<std::size_t>(blk.k0);
            double *main = y_main.get() + o, *other = y_other.get() + o, *rand = y_rand.get() + o;
            texture_sums(model, i, gx, gy, gz, blk.count, W, main, other);
            // The random part does not depend on azimuth: it is norm[0] times the ring's F2_sum at
            // every sample.
            const double random_part = model.norm[0] * model.F2_sum[i];
            for (int t = 0; t < blk.count; ++t) {
                main[t] = LP[i] * main[t];
                other[t] = LP[i] * other[t];
                rand[t] = LP[i] * random_part;
            }
        },
        gaussians >= kThreadedGaussians);

    // Each ring's Simpson sums in sample order over its even number of intervals.
    for (std::size_t i = 0; i < n; ++i) {
        const int N = intervals[i];
        if (N == 0) continue;
        const std::size_t o = offset[i];
        const int m = N / 2;
        // m counts pairs of intervals; h is the absolute window width divided by N, so the step is
        // never negative.
        const double h = std::fabs(windows[i].phi_b - windows[i].phi_a) / N;
        integrals[i] = {simpson_integral(y_main.get() + o, m, h), simpson_integral(y_other.get() + o, m, h),
                        simpson_integral(y_rand.get() + o, m, h)};
    }
    return integrals;
}

void peak_shares(const PeakIntegrals& I, double& main_pct, double& other_pct, double& rand_pct, double& total) {
    total = I.main + I.other + I.rand;
    // A zero total, as for a skipped ring, gives 0 % for all three parts instead of a division by
    // zero; otherwise the three add up to 100.
    if (total == 0.0) {
        main_pct = other_pct = rand_pct = 0.0;
        return;
    }
    main_pct = 100.0 * I.main / total;
    other_pct = 100.0 * I.other / total;
    rand_pct = 100.0 * I.rand / total;
}

PurityTable purity_table(const std::vector<PeakIntegrals>& integrals, const std::vector<RingWindow>& windows) {
    const std::size_t n = integrals.size();
    PurityTable t;
    t.integrals = integrals;
    t.main_pct.assign(n, 0.0);
    t.other_pct.assign(n, 0.0);
    t.rand_pct.assign(n, 0.0);
    t.total.assign(n, 0.0);
    t.integrated.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        t.integrated[i] = windows[i].on_detector && azimuth_intervals(windows[i]) > 0;
        peak_shares(integrals[i], t.main_pct[i], t.other_pct[i], t.rand_pct[i], t.total[i]);
        if (t.total[i] > t.max_total) t.max_total = t.total[i];
    }
    t.I_norm.assign(n, 0.0);
    // Heights are relative to the strongest ring: totals 2.0 and 0.5 give 100 and 25, and all-zero
    // totals give all 0.
    for (std::size_t i = 0; i < n; ++i) t.I_norm[i] = t.max_total != 0.0 ? 100.0 * t.total[i] / t.max_total : 0.0;
    return t;
}

PurityTable peak_purity(const DetectorModel& model, const std::vector<RingWindow>& windows, int threads) {
    // Pass the same windows the integrals used, because purity_table reads them again for the
    // integrated flags.
    return purity_table(integrate_rings(model, windows, threads), windows);
}

void write_purity_table(const std::vector<Reflection>& reflections, const std::vector<RingWindow>& windows,
                        const PurityTable& t, std::ostream& out) {
    out << "\n\n purity of the peaks:\n";
    out << " hkl\t2theta\tmain %\tother %\trand %\ttotal intensity\n";
    for (std::size_t i = 0; i < reflections.size(); ++i) {
        out << std::fixed << std::setprecision(2) << " " << reflections[i].text << "\t" << reflections[i].two_theta
            << "\t" << t.main_pct[i] << "\t" << t.other_pct[i] << "\t" << t.rand_pct[i] << "\t"
            << std::setprecision(5) << t.total[i] << "\n";
    }
    for (std::size_t i = 0; i < reflections.size(); ++i) {
        // The warnings follow the whole table, one for each ring that was not integrated; its row
        // shows zeros.
        if (t.integrated[i]) continue;
        out << std::setprecision(2) << "\n Warning: the ring of " << reflections[i].text
            << " has no azimuth range to integrate (limits " << windows[i].phi_a << " - " << windows[i].phi_b
            << "); its intensity is set to 0.";
    }
    out << std::setprecision(5) << "\n\n maximum intensity: " << t.max_total << "\n\n";
}

void write_pattern_components(const std::vector<Reflection>& reflections, const PurityTable& t, const std::string& path,
                              std::ostream& out) {
    static const char* kHeader = " hkl\t2theta\tmajor %\tother %\trand %\tnorm. intensity\n";
    // The table goes both to the console and to the file at path, which is truncated first.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    out << kHeader;
    file << kHeader;
    for (std::size_t i = 0; i < reflections.size(); ++i) {
        // Both streams get the same row format, and the format flags set on each stream persist
        // after it.
        for (std::ostream* s : {&out, static_cast<std::ostream*>(&file)}) {
            *s << std::fixed << std::setprecision(2) << " " << reflections[i].text << "\t"
               << reflections[i].two_theta << "\t" << t.main_pct[i] << "\t" << t.other_pct[i] << "\t"
               << t.rand_pct[i] << "\t" << std::setprecision(5) << t.I_norm[i] << "\n";
        }
    }
}

}  // namespace qorv
