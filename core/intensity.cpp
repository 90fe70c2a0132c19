#include "intensity.hpp"

#include <cmath>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "frame.hpp"

namespace qorv {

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

namespace {
constexpr double kInvTwoPi = 0.15915494309189535;  // 1 / (2 pi)
}

double fiber_circumference_factor(double t) {
    double s = std::sin(std::acos(t));
    return s >= kInvTwoPi ? kInvTwoPi / s : 1.0;
}

double fiber_weight(FiberAxis axis, const Vec3& v, const Vec3& e, double sigma) {
    double va, ea;
    switch (axis) {
        case FiberAxis::X: va = v.x; ea = e.x; break;
        case FiberAxis::Y: va = v.y; ea = e.y; break;
        case FiberAxis::Z: va = v.z; ea = e.z; break;
        default: fatal_stop("\n\nERROR. Wrong Fiber axis.EXIT\n", -1);
    }
    const double d = va - ea;
    return std::exp(-d * d / (2.0 * sigma * sigma)) * fiber_circumference_factor(va);
}

int integral_grid_count(double FWHM) {
    if (!(std::fabs(1.0 - FWHM) <= 1.0)) return 360;
    double theta_F = std::acos(1.0 - FWHM) * 180.0 / kPi;
    double count = 180.0 / (theta_F / 20.0);
    if (!(count <= 500.0)) return 500;
    if (count < 50.0) return 50;
    return static_cast<int>(count);
}

float component_integral(double FWHM, const std::string& text_type) {
    const bool peak = text_type == "peak";
    if (!peak && text_type != "fiber") fatal_stop("\n\nERROR. Wrong Fiber Type.EXIT\n", -1);
    const int count = integral_grid_count(FWHM);
    const int n = 2 * count;
    const float sigma = static_cast<float>(FWHM / kFwhmToSigma);
    const float two_s2 = 2.0f * sigma * sigma;
    const float pi = static_cast<float>(kPi);
    const float inv_two_pi = static_cast<float>(kInvTwoPi);
    const int j_last = 2 * (count / 2);
    auto weight = [](int i, int last) { return (i == 0 || i == last) ? 1.0f : (i % 2 ? 4.0f : 2.0f); };

    float total = 0.0f;
    for (int j = 0; j <= j_last; ++j) {
        const float theta = static_cast<float>(j) * pi / static_cast<float>(count);
        const float s = std::sin(theta), c = std::cos(theta);
        float row = 0.0f;
        if (peak) {
            const float ez = std::exp(-(c * c) / two_s2);
            for (int k = 0; k <= n; ++k) {
                const float phi = 2.0f * pi * static_cast<float>(k) / static_cast<float>(n) - pi;
                const float a = s * std::cos(phi) - 1.0f, b = s * std::sin(phi);
                const float f = std::exp(-(a * a) / two_s2) * std::exp(-(b * b) / two_s2) * ez;
                row += weight(k, n) * s * f;
            }
        } else {
            const float sa = std::sin(std::acos(c));
            const float kc = sa >= inv_two_pi ? inv_two_pi / sa : 1.0f;
            const float f = std::exp(-(c * c) / two_s2) * kc;
            for (int k = 0; k <= n; ++k) row += weight(k, n) * s * f;
        }
        total += weight(j, j_last) * row;
    }
    const float H = (pi / static_cast<float>(count)) * (2.0f * pi / static_cast<float>(n)) / 9.0f;
    return H * total;
}

double component_norm(double FWHM, double fraction, const std::string& text_type, std::ostream* out) {
    if (out) *out << " d=" << integral_grid_count(FWHM) << " ";
    float I = component_integral(FWHM, text_type);
    if (out) *out << " integral=" << I << " ";
    return fraction / I;
}

bool repeats_previous(const TextureTable& table, int T) {
    if (T < 2) return false;
    const TextureComponent& a = table[T];
    const TextureComponent& b = table[T - 1];
    return a.FWHM == b.FWHM && a.fraction == b.fraction && a.text_type == b.text_type;
}

std::vector<double> normalize_components(const TextureTable& table, std::ostream& out, std::ostream* report) {
    const int N = component_count(table);
    std::vector<double> norm(N + 1, 0.0);
    norm[0] = table[0].fraction * 0.25 / kPi;
    out << std::fixed << std::setprecision(6);
    out << "\n\n Calculating normalization:\n  T=0 norm=" << norm[0];
    if (report) {
        *report << std::fixed << std::setprecision(6);
        *report << "\n\n Calculating normalization:\n  T=0 norm=" << norm[0];
    }
    for (int T = 1; T <= N; ++T) {
        const TextureComponent& c = table[T];
        out << "\n  T=" << T;
        if (repeats_previous(table, T)) {
            norm[T] = norm[T - 1];
        } else {
            if ((c.text_type == "peak" || c.text_type == "fiber") && c.FWHM <= 0) {
                std::ostringstream msg;
                msg << "\n\nERROR. FWHM of texture component " << T << " is " << c.FWHM
                    << "; it must be greater than 0.EXIT\n";
                fatal_stop(msg.str(), -1);
            }
            norm[T] = component_norm(c.FWHM, c.fraction, c.text_type, &out);
        }
        out << " norm=" << norm[T];
        if (report) *report << "\n  T=" << T << " norm=" << norm[T];
    }
    out << "\n";
    return norm;
}

}  // namespace qorv
