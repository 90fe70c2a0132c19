// Calculated intensities of the measured reflections and their weighted sum of squared
// residuals (WSSR) against the measurement.
//
// Every measured file sees the Debye rings through a horizontal strip of a cylindrical
// detector of radius L around the vertical axis through the sample. The strip edges turn
// into two azimuth limits per reflection; the calculated intensity is the texture density
// at the scattering vector integrated along the ring between them, times the Lorentz-
// polarization factor and the path and obliquity factor cos^3(epsilon) of the cylinder.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "fit_types.hpp"
#include "orientation.hpp"

namespace qorv {

// Everything the WSSR needs that stays fixed during a fit.
struct WssrModel {
    int n = 0;                       // texture components
    std::vector<std::string> type;   // component type per component 1..n (slot 0 unused)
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

// Number of integration intervals between the limits: one per 0.2 degrees, at least 2.
int azimuth_intervals(double phi_a, double phi_b);

// Intensity of reflection p integrated along its ring from phi_a to phi_b (Simpson on the
// first 2*floor(N/2) intervals). e_L holds the laboratory-frame normals of all
// permutations, component after component ([(i - 1) * total + k]); rho[0..n] are the
// density factors (rho[0] the random part), sigma[1..n] the Gaussian widths; samples
// has room for azimuth_intervals(phi_a, phi_b) + 1 values.
double ring_intensity(const WssrModel& model, int p, double phi_a, double phi_b, const Vec3* e_L,
                      const double* rho, const double* sigma, double* samples);

// The WSSR of a parameter set. calc and meas (resized to files * P) receive, at f * P + p,
// the percent-normalised calculated and measured intensities of the reflections that take
// part, and 0 or the raw value for the others.
double compute_wssr(const WssrModel& model, const FitParameters& par, std::vector<double>& calc,
                    std::vector<double>& meas);

}  // namespace qorv
