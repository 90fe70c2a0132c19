/*
 * Finds the azimuth arc of the Debye ring to integrate, and stops the run when that arc cannot be
 * used. select_azimuth_limits chooses the limits from the cake mode. With "n",
 * calculate_integral_limits finds, through ring_limit, where the ring meets the two band edges.
 * With "y", the parameter file's min_phi and max_phi stand. check_band guards the band before that
 * search, and check_azimuth_range classifies the chosen limits through azimuth_range_problem and
 * stops with the text of azimuth_range_message.
 */
#include "integral_limits.hpp"

#include <cmath>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "azimuth.hpp"
#include "frame.hpp"
#include "limits.hpp"
#include "orientation_scan.hpp"

namespace qorv {

// Example: band = 10 gives q[0] = 5 and q[1] = -5. The first limit belongs to the upper edge and
// becomes min_phi; the second belongs to the lower edge and becomes max_phi.
AzimuthLimits calculate_integral_limits(double band, double two_theta, double det_distance, std::ostream& out) {
    // Band edges: q[0] = +band/2 (upper), q[1] = -band/2 (lower).
    double q[2];
    for (int i = 0; i < 2; ++i) {
        q[i] = band * 0.5 - i * band;
        out << "q[" << i << "] = " << q[i] << "\n";
    }
    out << "\n\nCalculating integral limits...";
    out << "\n\nPHI matrix [2th][N]:\n";
    out << "[" << two_theta << "]\n";
    double L[2];
    for (int i = 0; i < 2; ++i) {
        // The upper edge searches downwards to the lower edge, the lower edge upwards.
        const double step = i == 0 ? -0.01 : 0.01;
        // Each edge is searched towards the other one, so q[1 - i] is the far end of the search.
        // The codes kRingMissesBand and kTwoThetaOutOfRange come back unchanged in L[i], for
        // azimuth_range_problem to catch.
        const RingLimit limit = ring_limit(q[i], q[1 - i], step, two_theta, det_distance, PoleRule::FromCone);
        // "arg2: " marks a limit that the search found, as opposed to a ring that misses the band.
        if (limit.searched && limit.phi != kRingMissesBand) out << "arg2: ";
        L[i] = limit.phi;
        out << L[i] << "\t";
    }
    out << "\n" << "done\n\n";
    return {L[0], L[1]};
}

void check_band(const ScanParameters& p, const std::string& path) {
    // Only cake mode "n" searches the band, so mode "y" passes whatever band it holds. A band
    // equal to kMaxBand is still allowed, because only a band that compares greater is refused.
    if (p.cake_mode != "n" || !(p.band > scan::kMaxBand)) return;
    std::ostringstream value, allowed;
    value << p.band;
    allowed << "a detector band of at most " << scan::kMaxBand << " in the unit of det_distance";
    refuse_value(path, "band", value.str(), allowed.str());
}

AzimuthLimits select_azimuth_limits(const ScanParameters& p, double two_theta, double det_distance,
                                    std::ostream& out) {
    // Starts from the file's values, so mode "y" returns them untouched while mode "n" overwrites
    // both.
    AzimuthLimits limits{p.min_phi, p.max_phi};
    if (p.cake_mode == "n") {
        out << "\n Cake mode: OFF\n";
        limits = calculate_integral_limits(p.band, two_theta, det_distance, out);
    } else if (p.cake_mode == "y") {
        out << "\n Cake mode: ON\n";
    } else {
        // Any mode text other than exactly "n" or "y" stops here; case and spaces count.
        fatal_stop("\n\n\n Error!\n wrong cake mode\n Exit.\n", status::bad_value);
    }
    out << "\n min_phi = " << limits.min_phi;
    out << "\n max_phi = " << limits.max_phi;
    return limits;
}

AzimuthRangeProblem azimuth_range_problem(const AzimuthLimits& limits, bool from_band) {
    if (from_band) {
        // The codes are tested before finiteness and only for limits from the band. A file's
        // min_phi that equals a code value is an ordinary azimuth.
        if (limits.min_phi == kTwoThetaOutOfRange || limits.max_phi == kTwoThetaOutOfRange)
            return AzimuthRangeProblem::TwoThetaOutOfRange;
        if (limits.min_phi == kRingMissesBand || limits.max_phi == kRingMissesBand)
            return AzimuthRangeProblem::RingMissesBand;
    }
    if (!std::isfinite(limits.min_phi) || !std::isfinite(limits.max_phi)) return AzimuthRangeProblem::NotFinite;
    // The order of the limits does not matter, because the width is taken absolute. For a step of
    // 0.5, limits 10 and -15 give floor(25 / 0.5) = 50 intervals.
    const double intervals = azimuth_interval_count(limits.min_phi, limits.max_phi);
    // The test is written negated, so a width that overflows to infinity is also counted as
    // TooWide. That happens with finite limits of opposite sign near the double range.
    if (!(intervals <= kMaxAzimuthIntervals)) return AzimuthRangeProblem::TooWide;
    // An arc narrower than one step floors to 0 intervals and is refused.
    if (intervals < 1.0) return AzimuthRangeProblem::TooNarrow;
    return AzimuthRangeProblem::None;
}

std::string azimuth_range_message(AzimuthRangeProblem problem, const AzimuthLimits& limits, bool from_band,
                                  double two_theta, double band, double det_distance) {
    std::ostringstream m;
    m << "\n\n\n Error!\n";
    switch (problem) {
        case AzimuthRangeProblem::None:
            // No problem yields an empty message, and the error text already written to m is
            // discarded.
            return "";
        case AzimuthRangeProblem::TwoThetaOutOfRange:
            m << " 2theta = " << two_theta << " of the reflection is not between 0 and 180 degrees,\n"
              << " so the Debye ring has no azimuth limits on the detector band.";
            break;
        case AzimuthRangeProblem::RingMissesBand:
            m << " the Debye ring of 2theta = " << two_theta << " does not reach the detector band\n"
              << " (band = " << band << ", det_distance = " << det_distance << ").";
            break;
        case AzimuthRangeProblem::NotFinite:
            m << " the azimuth limits min_phi = " << limits.min_phi << " and max_phi = " << limits.max_phi
              << " are not finite numbers";
            if (from_band) m << "\n (band = " << band << ", det_distance = " << det_distance << ")";
            m << ".";
            break;
        case AzimuthRangeProblem::TooNarrow:
            m << " the azimuth range from min_phi = " << limits.min_phi << " to max_phi = " << limits.max_phi
              << " is narrower\n than one integration step of " << kAzimuthStep << " degrees";
            if (from_band) m << " (band = " << band << ")";
            m << "; there is nothing to integrate.";
            break;
        case AzimuthRangeProblem::TooWide:
            m << " the azimuth range from min_phi = " << limits.min_phi << " to max_phi = " << limits.max_phi
              << " is too wide\n to integrate in steps of " << kAzimuthStep << " degrees.";
            break;
    }
    m << "\n Exit.\n";
    return m.str();
}

void check_azimuth_range(const AzimuthLimits& limits, bool from_band, double two_theta, double band,
                         double det_distance, const std::string& path) {
    const AzimuthRangeProblem problem = azimuth_range_problem(limits, from_band);
    // A too-wide arc is reported with its width to six significant digits, next to the widest arc
    // allowed, kMaxAzimuthIntervals * kAzimuthStep degrees.
    if (problem == AzimuthRangeProblem::TooWide) {
        std::ostringstream value, allowed;
        value << std::defaultfloat << std::setprecision(6) << std::fabs(limits.max_phi - limits.min_phi);
        allowed << "an arc of at most " << kMaxAzimuthIntervals * kAzimuthStep << " degrees, "
                << kMaxAzimuthIntervals << " integration steps of " << kAzimuthStep << " degrees";
        refuse_value(path, "|max_phi - min_phi|", value.str(), allowed.str());
    }
    // Every other problem ends in fatal_stop with status::bad_value and the message for its kind.
    if (problem != AzimuthRangeProblem::None)
        fatal_stop(azimuth_range_message(problem, limits, from_band, two_theta, band, det_distance), status::bad_value);
}

}  // namespace qorv
