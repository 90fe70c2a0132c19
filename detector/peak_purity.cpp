#include "peak_purity.hpp"

#include <cmath>
#include <fstream>
#include <iomanip>
#include <ostream>

#include "azimuth.hpp"
#include "scattering.hpp"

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

PeakIntegrals integrate_ring(const DetectorModel& model, std::size_t i, const RingWindow& window, double* y_main,
                             double* y_other, double* y_rand) {
    const int N = azimuth_intervals(window);
    if (!window.on_detector || N == 0) return {};
    const double two_theta = model.two_theta[i];
    const double delta = window.phi_b - window.phi_a;
    const int m = N / 2;
    const double h = std::fabs(delta) / N;
    const double LP = lorentz_polarization(two_theta, model.LP_parameter);
    for (int k = 0; k <= N; ++k) {
        const double phi = window.phi_a + k * delta / N;
        const TextureParts parts = texture_parts(model, i, scattering_vector(two_theta, phi));
        y_main[k] = LP * parts.main;
        y_other[k] = LP * parts.other;
        y_rand[k] = LP * parts.rand;
    }
    return {simpson_integral(y_main, m, h), simpson_integral(y_other, m, h), simpson_integral(y_rand, m, h)};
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

    int most = 0;
    for (const RingWindow& w : windows)
        if (azimuth_intervals(w) > most) most = azimuth_intervals(w);
    std::vector<double> y_main(static_cast<std::size_t>(most) + 1), y_other(y_main.size()), y_rand(y_main.size());

    out << "\n\n purity of the peaks:\n";
    out << " hkl\t2theta\tmain %\tother %\trand %\ttotal intensity\n";
    for (std::size_t i = 0; i < n; ++i) {
        const PeakIntegrals I = integrate_ring(model, i, windows[i], y_main.data(), y_other.data(), y_rand.data());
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
