// Where the integrated arc of the Debye ring comes from: the detector band (cake mode
// off) or the azimuth limits of the parameter file (cake mode on).
#pragma once

#include <iosfwd>
#include <string>

#include "scan_input.hpp"

namespace qorv {

struct AzimuthLimits {
    double min_phi = 0.0;  // degrees; the upper band edge when computed from the band
    double max_phi = 0.0;  // degrees; the lower band edge when computed from the band
};

// Azimuths at which the Debye ring of 2theta meets the upper and the lower edge of a
// horizontal band of height `band` centred on a cylindrical detector of radius
// det_distance. An edge that the ring does not reach is searched towards the other edge
// in steps of 0.01. A limit is 2000 when 2theta is not strictly between 0 and 180 and
// 1000 when no height of the band lies on the ring. Prints the band edges, the limits
// and "arg2: " for every limit found by the search.
AzimuthLimits calculate_integral_limits(double band, double two_theta, double det_distance, std::ostream& out);

// Highest band (unit of det_distance) whose edges are searched for the ring: the search
// takes band / 0.01 steps, so a band beyond this would keep the run busy for days.
namespace scan {
constexpr double kMaxBand = 1e6;
}  // namespace scan

// Stops with status 1 (naming the scan file `path` and the band) when cake mode "n"
// would search a band higher than scan::kMaxBand.
void check_band(const ScanParameters& p, const std::string& path);

// Cake mode "n": the limits of the detector band; "y": min_phi and max_phi as read; any
// other text stops with status -1. Prints the mode and the limits used.
AzimuthLimits select_azimuth_limits(const ScanParameters& p, double two_theta, double det_distance,
                                    std::ostream& out);

// Why an azimuth range cannot be integrated.
enum class AzimuthRangeProblem {
    None,
    TwoThetaOutOfRange,  // a band limit is the 2000 code
    RingMissesBand,      // a band limit is the 1000 code
    NotFinite,           // a limit is not a finite number
    TooNarrow,           // fewer than one 0.1 degree interval between the limits
    TooWide              // more azimuth samples than a ring integral can sensibly hold
};

// Most azimuth intervals of one ring integral: an arc of 10,000 degrees, more than 27
// turns of the ring.
constexpr double kMaxAzimuthIntervals = 100000.0;

// The codes 1000 and 2000 count only for limits computed from the band.
AzimuthRangeProblem azimuth_range_problem(const AzimuthLimits& limits, bool from_band);

// The message of a range that cannot be integrated.
std::string azimuth_range_message(AzimuthRangeProblem problem, const AzimuthLimits& limits, bool from_band,
                                  double two_theta, double band, double det_distance);

// Stops before the scan when the range cannot be integrated: status -1, or status 1
// naming the scan file `path` for an arc too wide to sample.
void check_azimuth_range(const AzimuthLimits& limits, bool from_band, double two_theta, double band,
                         double det_distance, const std::string& path);

}  // namespace qorv
