// Texture intensity model: peak and fiber weights, the component integral that
// normalizes a component to its volume fraction, and the normalization step.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "orientation.hpp"
#include "parallel.hpp"
#include "run_context.hpp"
#include "texture.hpp"

namespace qorv {

constexpr double kFwhmToSigma = 2.35482;  // FWHM / sigma of a Gaussian

// exp(-|v - e|^2 / (2 sigma^2)) written as the product of its three axis factors.
double peak_weight(const Vec3& v, const Vec3& e, double sigma);

enum class FiberAxis { X, Y, Z, Invalid };
FiberAxis parse_fiber_axis(const std::string& text);

// The unit vector of a fiber axis in the sample frame; (0, 0, 0) for an invalid axis.
Vec3 fiber_axis_vector(FiberAxis axis);

// Stops the run ("Wrong Fiber axis", status -1) when a component of type "fiber" has an
// axis other than x_vec, y_vec or z_vec.
void check_fiber_axes(const TextureTable& table);

// Circumference factor of the fiber form: (1 / 2pi) / sin(acos t), or 1 close to the axis.
double fiber_circumference_factor(double t);

// Gaussian in the projection on the fiber axis times the circumference factor; stops
// with status -1 for an invalid axis.
double fiber_weight(FiberAxis axis, const Vec3& v, const Vec3& e, double sigma);

// sum[k] += coef exp(-(ga[k] - ea)^2 inv_two_s2) kf[k] at n samples: the fiber weight of
// one normal whose projection on the fiber axis is ea, at samples whose projections are
// ga[k] and whose circumference factors are kf[k]. Vectorised across the samples; a
// narrow Gaussian takes its exponents into X (n values of scratch) as add_peak_gaussians.
inline void add_fiber_gaussians(const double* ga, const double* kf, int n, double ea, double inv_two_s2,
                                double coef, double* sum, double* X) {
    if (!gauss_tails_below_floor(inv_two_s2)) {
#pragma omp simd
        for (int k = 0; k < n; ++k) {
            const double d = ga[k] - ea;
            sum[k] += coef * exp(-d * d * inv_two_s2) * kf[k];
        }
        return;
    }
#pragma omp simd
    for (int k = 0; k < n; ++k) {
        const double d = ga[k] - ea;
        X[k] = -d * d * inv_two_s2;
    }
    gauss_exps(X, X, n);
#pragma omp simd
    for (int k = 0; k < n; ++k) sum[k] += coef * X[k] * kf[k];
}

// Number of theta intervals of the component integral for this FWHM.
int integral_grid_count(double FWHM);

// The component integral I over the unit sphere for "peak" or "fiber": composite Simpson
// rule on a theta-phi grid of single-precision node values and sums (each node's
// Gaussian is evaluated in double precision and stored in single precision). Stops
// with status -1 for any other type. Runs on `threads` threads (0: all), with the same
// result on any number.
float component_integral(double FWHM, const std::string& text_type, int threads);

// fraction / I, printing " d=" and " integral=" on `out` when it is given.
double component_norm(double FWHM, double fraction, const std::string& text_type, std::ostream* out, int threads);

// True when component T repeats the type, FWHM and fraction of component T - 1.
bool repeats_previous(const TextureTable& table, int T);

// One line of the normalization listing: how the constant of a component was found.
// Slot 0 of Normalization::lines is the random part, which has its norm only.
struct NormalizationLine {
    // Same type, FWHM and fraction as the component before it: its constant is taken over,
    // without an integral (grid_count and integral stay 0).
    bool repeated = false;
    int grid_count = 0;     // theta intervals of the component integral (the listing's " d=")
    float integral = 0.0f;  // the component integral I
    double norm = 0.0;      // fraction / I
};

// The normalization constants of a texture table and what their listing shows.
struct Normalization {
    std::vector<double> norm;              // norm[0] = random fraction / 4pi; norm[T], T = 1..N
    std::vector<NormalizationLine> lines;  // lines[T], T = 0..N (slot 0: the random part)
};

// The normalization of every component, without output. A peak or fiber component with
// FWHM <= 0 stops with status -1 naming it, any other type with the "Wrong Fiber Type"
// stop of component_integral (status -1); a repeated component is not checked again.
// The integrals run on `threads` threads (0: all).
Normalization component_normalization(const TextureTable& table, int threads);

// The listing of a normalization: "Calculating normalization" and one line per component
// on `out` (with " d=" and " integral=" for a computed constant), the "T=" / "norm=" lines
// on the report when given. Switches both streams to fixed notation with 6 decimals, and
// leaves them so (the text written after the normalization depends on it).
void write_normalization(std::ostream& out, std::ostream* report, const Normalization& value);

// component_normalization, then write_normalization; returns the constants. A stop leaves
// on the streams the lines of the components before the failing one and the start of its
// own line ("\n  T=", with " d=" when its integral was started), as the listing written
// while computing left them.
std::vector<double> normalize_components(const TextureTable& table, std::ostream& out, std::ostream* report,
                                         int threads);

}  // namespace qorv
