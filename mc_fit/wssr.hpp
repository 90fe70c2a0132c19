// Calculated intensities of the measured reflections and their weighted sum of squared
// residuals (WSSR) against the measurement.
//
// Every measured file sees the Debye rings through a horizontal strip of a cylindrical
// detector of radius L around the vertical axis through the sample. The strip edges turn
// into two azimuth limits per reflection; the calculated intensity is the texture density
// at the scattering vector integrated along the ring between them, times the Lorentz-
// polarization factor and the path and obliquity factor cos^3(epsilon) of the cylinder.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "fit_types.hpp"
#include "intensity.hpp"
#include "orientation.hpp"

namespace qorv {

// Everything the WSSR needs that stays fixed during a fit.
struct WssrModel {
    int n = 0;                       // texture components
    std::vector<std::string> type;   // component type per component 1..n (slot 0 unused)
    std::vector<FiberAxis> axis;     // fiber axis per component 1..n (Invalid for a peak; none: all peaks)
    int P = 0;                       // reflections
    std::vector<int> first;          // P + 1 offsets: permutations of p are first[p] .. first[p+1]-1
    std::vector<Vec3> e;             // crystal-frame unit normal of every permutation
    std::vector<double> F2;          // |F|^2 of every permutation
    std::vector<double> two_theta;   // per reflection, degrees
    std::vector<std::string> label;  // per reflection, the text of the hkl list
    std::vector<MeasuredFile> files;
    std::vector<double> phi_a, phi_b;  // per file f and reflection p at f * P + p: azimuth at ymax / ymin
    double L = 0.0;                    // detector radius (det_distance)
    double B = 0.0;                    // monochromator angle (LP_parameter), degrees
};

// Azimuth (degrees) at which the ring of 2theta meets height y of the strip whose other
// edge is `other`, or the codes 1000 (the ring misses the strip) and 2000 (2theta not in
// (0, 180)). Heights the ring cannot reach are searched in steps of 0.01 towards `other`.
double phi_limit(double y, double other, double two_theta, double L);

// phi_a (at ymax) and phi_b (at ymin) of every file and reflection, at f * P + p.
void measured_phi_limits(const std::vector<MeasuredFile>& files, const std::vector<double>& two_theta, double L,
                         std::vector<double>& phi_a, std::vector<double>& phi_b);

// The console table of the limits; leaves the stream in fixed notation with 2 decimals.
void print_phi_limits(std::ostream& out, int m, const std::vector<double>& two_theta,
                      const std::vector<double>& phi_a, const std::vector<double>& phi_b);

// True when a reflection with these limits is compared: both are azimuths (below 360 in
// magnitude) and they differ.
bool limits_take_part(double phi_a, double phi_b);

// Number of integration intervals between the limits: one per 0.2 degrees, rounded up to
// an even count and at least 2 (the Simpson rule then covers the whole strip).
int azimuth_intervals(double phi_a, double phi_b);

// Component integrals I(type, FWHM) of recent evaluations. A fit changes fractions and
// angles far more often than widths, and the density factor of a component is
// fraction / I, so most steps find their integrals here. The capacity is fixed, the
// oldest entry gives way.
struct IntegralCache {
    static constexpr std::size_t capacity = 64;
    std::vector<std::string> type;
    std::vector<double> FWHM;
    std::vector<float> integral;
    std::size_t next = 0;  // slot replaced next once the cache is full
};

// The component integral of core/intensity, taken from the cache when it holds it.
float cached_component_integral(IntegralCache& cache, double FWHM, const std::string& type, int threads);

// One compared reflection of one measured file: its Debye ring between the azimuth
// limits, sampled at 2 * floor(N / 2) + 1 points.
struct WssrRing {
    int f = 0, p = 0;
    int intervals = 0;             // N, one per 0.2 degrees (at least 2)
    double h = 0.0;                // azimuth step, degrees
    double LP = 0.0;               // Lorentz-polarization factor of the reflection
    std::size_t first_sample = 0;  // its samples in the arrays of WssrPlan
    int samples = 0;
    std::size_t first_line = 0, end_line = 0;  // its matching measured lines in WssrPlan::lines
};

// A run of consecutive azimuth samples of one ring: the unit of parallel work.
struct WssrBlock {
    int ring = 0;
    int first = 0, count = 0;  // samples first .. first + count - 1 of the ring
};

// What stays fixed while a fit varies the parameters, prepared once: the compared rings
// with the scattering vectors and obliquity of their samples, and the working arrays
// that every evaluation fills (allocated here, never in the evaluation).
struct WssrPlan {
    std::vector<WssrRing> rings;                // in file, then reflection order
    std::vector<int> lines;                     // indices of each ring's measured lines, in file order
    std::vector<double> qx, qy, qz, cos_eps;    // per sample: unit scattering vector, cos(elevation)
    // Per sample: the projections of q on the sample's x, y and z axes as its measurement
    // turns them, and their fiber circumference factors (the fiber axis turns with the sample).
    std::vector<double> px, py, pz, kx, ky, kz;
    std::vector<char> fiber;                    // per component 1..n: evaluated with the fiber weight
    std::vector<double> values;                 // per sample: the integrand of the current evaluation
    std::vector<WssrBlock> blocks;              // ring after ring
    std::vector<Mat3> sample_frame;             // per file: the rotation of its sample orientation
    std::vector<double> sum_F2;                 // per reflection: |F|^2 summed over its permutations
    std::vector<Vec3> e_T;                      // normals in the texture frame, component after component
    std::vector<double> rho, inv_two_s2;        // per component: density factor and 1 / (2 sigma^2)
    std::vector<double> calc_total, meas_total; // per file
    IntegralCache integrals;
    double gaussians = 0;                       // Gaussian evaluations of one evaluation
};

// Azimuth samples of one WSSR evaluation (all compared rings of all files); the bound
// keeps the prepared geometry of a fit within a few hundred megabytes.
constexpr long long kMaxRingSamples = 10000000;
// Texture components times equivalent planes of the reflection list: the normals that
// every evaluation turns into the texture and laboratory frames.
constexpr long long kMaxComponentNormals = 4000000;

// Measured lines compared with reflections, each counted once per reflection it matches
// (a label listed twice in the hkl list matches twice).
constexpr long long kMaxMatchedLines = 10000000;

// What the compared rings of a model hold: azimuth samples and matched measured lines.
struct WssrSize {
    long long samples = 0;
    long long matched_lines = 0;
};
WssrSize wssr_size(const WssrModel& model);

// Refuses (status 1) a fit whose evaluation would not fit in memory: too many
// component normals (named against the texture data file), ring samples or matched
// lines (named against qorv_fit.dat).
void check_wssr_size(const WssrModel& model, const std::string& texture_path, const std::string& fit_path);

WssrPlan prepare_wssr(const WssrModel& model);

// Integrand at `count` azimuth samples of one ring: the weights of every component i
// (1..n) and permutation j at the scattering vectors, weighted by rho_i |F_j|^2 and
// summed in component, then permutation order, plus the random part; times
// LP cos^3(epsilon). The weight is the peak Gaussian, or for a component with fiber[i]
// set the fiber weight about the sample axis axis[i]: a Gaussian in the projection on that
// axis (px, py or pz of the samples against the normal's own component) times the
// circumference factor (kx, ky or kz). e_T[(i - 1) * stride + j] is the texture-frame normal of
// permutation j of component i, turned here into the laboratory frame by the sample
// rotation of the measurement; F2[j] is its |F|^2. count is at most kWssrBlockSamples.
constexpr int kWssrBlockSamples = 64;
void wssr_samples(int count, const double* qx, const double* qy, const double* qz, const double* cos_eps, int n,
                  int planes, const Vec3* e_T, std::size_t stride, const Mat3& sample, const double* F2,
                  const double* rho, const double* inv_two_s2, double random_part, double LP, double* values,
                  const char* fiber = nullptr, const FiberAxis* axis = nullptr, const double* const* p_axis = nullptr,
                  const double* const* k_axis = nullptr);

// The WSSR of a parameter set. calc and meas (resized to files * P) receive, at f * P + p,
// the percent-normalised calculated and measured intensities of the reflections that take
// part, and 0 or the raw value for the others. The plan carries the fixed geometry and
// the component integrals from one evaluation to the next.
double compute_wssr(const WssrModel& model, const FitParameters& par, WssrPlan& plan, std::vector<double>& calc,
                    std::vector<double>& meas, int threads);

// The same for a single evaluation, with a plan of its own.
double compute_wssr(const WssrModel& model, const FitParameters& par, std::vector<double>& calc,
                    std::vector<double>& meas, int threads);

}  // namespace qorv
