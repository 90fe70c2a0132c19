// Debye-ring geometry shared by the detector, scan and fit tools: the unit scattering
// vector at (2theta, phi), the azimuth at which a ring meets a height on the cylindrical
// detector, and the composite Simpson rule along the ring.
#pragma once

#include "orientation.hpp"

namespace qorv {

// g = ((1 - cos 2theta), sin 2theta cos phi, sin 2theta sin phi) * 0.5 / sin theta,
// i.e. (sin theta, cos theta cos phi, cos theta sin phi); angles in degrees.
Vec3 scattering_vector(double two_theta_deg, double phi_deg);

// Azimuth sampling step along a Debye ring, degrees.
constexpr double kAzimuthStep = 0.1;

// Limit codes in place of an azimuth.
constexpr double kRingMissesBand = 1000.0;   // no part of the ring between the edges
constexpr double kTwoThetaOutOfRange = 2000.0;  // 2theta not strictly in (0, 180)

struct RingLimit {
    double phi = 0.0;       // degrees, or one of the codes above
    bool searched = false;  // the ring did not reach u; a reachable height was searched
};

// How the azimuth is formed where the ring meets the cylinder exactly at psi = 0 or 180.
enum class PoleRule {
    FromCone,  // atan2(s * sqrt(r^2/c^2 - r^2), 0 or r * sin(pi))
    Exact90    // +90 or -90 by the sign of the starting height
};

// Azimuth (degrees) of the point of the Debye ring of 2theta at height u on the cylinder
// of radius r. When the ring does not reach u, heights are searched in steps of 0.01
// towards `other` (step = -0.01 while u >= other, or +0.01 while u <= other).
RingLimit ring_limit(double u, double other, double step, double two_theta, double r, PoleRule rule);

// Intervals of the composite Simpson rule over `width` degrees sampled every `step`: the
// whole steps in the width, rounded up to an even count and at least 2, so that the rule
// always covers the whole width (h = width / N). 0 for a width that is not positive or
// that would need more than `most` intervals (a width that is not finite among them).
int simpson_intervals(double width, double step, double most = 1e9);

// Composite Simpson rule on the samples y[0..2m]: h/3 * (y0 + y2m + 4 odd + 2 even).
double simpson_integral(const double* y, int m, double h);

}  // namespace qorv
