/*
 * Computes Debye-ring geometry on a cylindrical detector, converting degree inputs to radians
 * inside each function. It gives the unit scattering vector, the azimuth at which a ring meets a
 * given height, and the Simpson interval count and integral used to sum samples along a ring.
 * ring_limit is independent of the Simpson pair. For the pair, callers first pick m with
 * simpson_intervals, then pass 2m+1 samples to simpson_integral.
 */
#include "azimuth.hpp"

#include <cmath>

namespace qorv {

Vec3 scattering_vector(double two_theta_deg, double phi_deg) {
    const double tt = two_theta_deg * kPi / 180.0;
    const double phi = phi_deg * kPi / 180.0;
    const double k = 0.5 / std::sin(tt / 2.0);
    return {(1.0 - std::cos(tt)) * k, std::sin(tt) * std::cos(phi) * k, std::sin(tt) * std::sin(phi) * k};
}

RingLimit ring_limit(double u, double other, double step, double two_theta, double r, PoleRule rule) {
    RingLimit result;
    if (!(two_theta > 0.0 && two_theta < 180.0)) {
        result.phi = kTwoThetaOutOfRange;
        return result;
    }
    const double c = std::cos(two_theta * kPi / 180.0);
    // t is cos psi at a given height: the cone cosine c scaled by sqrt(r^2 + h^2) / r. |t| > 1
    // means the ring cannot reach that height, which starts the search below.
    auto t_of = [&](double height) { return std::sqrt(r * r + height * height) * c / r; };
    const double start = u;
    double t = t_of(u);
    if (std::fabs(t) > 1.0) {
        result.searched = true;
        bool found = false;
        while (step < 0 ? u >= other : u <= other) {
            t = t_of(u);
            if (std::fabs(t) <= 1.0) {
                found = true;
                break;
            }
            const double next = u + step;
            if (next == u) break;  // a height so large that the step no longer moves it
            u = next;
        }
        if (!found) {
            result.phi = kRingMissesBand;
            return result;
        }
    }
    const double psi = std::acos(t) * 180.0 / kPi;
    // The sign comes from the starting height, not the searched one, so a search that crosses zero
    // still reports the original side.
    const double s = start >= 0 ? 1.0 : -1.0;
    if (psi == 0.0 || psi == 180.0) {
        if (rule == PoleRule::Exact90) {
            result.phi = 90.0 * s;
        } else {
            const double first = s * std::sqrt(r * r / (c * c) - r * r);
            const double second = psi == 0.0 ? 0.0 : r * 1.2246467991473532e-16;
            result.phi = std::atan2(first, second) * 180.0 / kPi;
        }
        return result;
    }
    result.phi = std::atan2(u, r * std::sin(psi * kPi / 180.0)) * 180.0 / kPi;
    return result;
}

int simpson_intervals(double width, double step, double most) {
    const double steps = std::fabs(width) / step;
    if (!(width != 0.0 && steps <= most)) return 0;
    const int whole = static_cast<int>(steps);
    // Example: width 3.05 with step 0.1 gives 30.5 steps, whole 30, kept as 30 intervals; width
    // 3.15 gives 31, rounded up to 32. A NaN width fails the steps <= most test and gives 0.
    return whole < 2 ? 2 : whole + whole % 2;
}

double simpson_integral(const double* y, int m, double h) {
    double odd = 0.0, even = 0.0;
    for (int j = 0; j < m; ++j) odd += y[2 * j + 1];
    for (int j = 1; j < m; ++j) even += y[2 * j];
    return h / 3.0 * (y[0] + y[2 * m] + 4.0 * odd + 2.0 * even);
}

}  // namespace qorv
