// Azimuth limits of the Debye ring on the detector band, the cake-mode choice and the
// ranges that cannot be integrated.
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <sstream>

#include "integral_limits.hpp"
#include "test_support.hpp"

using namespace qorv;
using qorv_test::expect_fatal;

namespace {

constexpr double kDeg = 3.141592653589793 / 180.0;

// Height at which the diffracted ray (2theta, phi) meets a cylinder of radius r around
// the vertical axis: the ray runs along (cos 2theta, sin 2theta cos phi, sin 2theta sin phi).
double height_on_cylinder(double two_theta, double phi, double r) {
    const double dx = std::cos(two_theta * kDeg);
    const double dy = std::sin(two_theta * kDeg) * std::cos(phi * kDeg);
    const double dz = std::sin(two_theta * kDeg) * std::sin(phi * kDeg);
    return r * dz / std::sqrt(dx * dx + dy * dy);
}

// The console in the state the scan leaves it after the normalization.
std::ostringstream fixed_console() {
    std::ostringstream out;
    out << std::fixed << std::setprecision(6);
    return out;
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST(IntegralLimits, BandCrossedByTheRingGivesSymmetricLimitsOnTheBandEdges) {
    struct Case {
        double two_theta, r, band, expected;  // expected = atan2(band/2, r sin psi), worked by hand
    };
    const Case cases[] = {
        {60.0, 100.0, 20.0, 6.597684084548141},
        {120.0, 100.0, 20.0, 6.597684084548141},  // back reflection: cos 2theta < 0, psi > 90
        {50.44941845115969, 300.0, 20.0, 2.4763141144825696},  // copper 200, CuKa1
    };
    for (const Case& c : cases) {
        std::ostringstream out = fixed_console();
        const AzimuthLimits L = calculate_integral_limits(c.band, c.two_theta, c.r, out);
        EXPECT_NEAR(L.min_phi, c.expected, 1e-9) << c.two_theta;
        EXPECT_NEAR(L.max_phi, -c.expected, 1e-9) << c.two_theta;
        // Both limits put the ray on the cylinder at the band edges.
        EXPECT_NEAR(height_on_cylinder(c.two_theta, L.min_phi, c.r), c.band / 2, 1e-9);
        EXPECT_NEAR(height_on_cylinder(c.two_theta, L.max_phi, c.r), -c.band / 2, 1e-9);
        EXPECT_EQ(count_of(out.str(), "arg2: "), 0);
    }
}

TEST(IntegralLimits, ConsoleLinesOfAnOrdinaryBand) {
    std::ostringstream out = fixed_console();
    calculate_integral_limits(20.0, 60.0, 100.0, out);
    EXPECT_EQ(out.str(),
              "q[0] = 10.000000\nq[1] = -10.000000\n"
              "\n\nCalculating integral limits..."
              "\n\nPHI matrix [2th][N]:\n[60.000000]\n"
              "6.597684\t-6.597684\t\ndone\n\n");
}

TEST(IntegralLimits, BandTallerThanTheRingSearchesTheTopAndBottomOfTheRing) {
    // 2theta = 30 on r = 100 reaches heights up to r tan 2theta = 57.735; the band reaches 100.
    const double two_theta = 30.0, r = 100.0, top = r * std::tan(two_theta * kDeg);
    std::ostringstream out = fixed_console();
    const AzimuthLimits L = calculate_integral_limits(200.0, two_theta, r, out);
    // The search stops at the first height within 0.01 below the top of the ring.
    const double u_upper = height_on_cylinder(two_theta, L.min_phi, r);
    const double u_lower = height_on_cylinder(two_theta, L.max_phi, r);
    EXPECT_GT(u_upper, top - 0.01);
    EXPECT_LE(u_upper, top + 1e-9);
    EXPECT_LT(u_lower, -top + 0.01);
    EXPECT_GE(u_lower, -top - 1e-9);
    EXPECT_GT(L.min_phi, 85.0);
    EXPECT_LE(L.min_phi, 90.0);
    EXPECT_LT(L.max_phi, -85.0);
    EXPECT_GE(L.max_phi, -90.0);
    EXPECT_EQ(count_of(out.str(), "arg2: "), 2);
    EXPECT_NE(out.str().find("[30.000000]\narg2: "), std::string::npos);
}

TEST(IntegralLimits, SentinelsForAnImpossibleAngleAndAnUnreachableBand) {
    struct Case {
        double band, two_theta, r, expected;
    };
    const Case cases[] = {
        {20.0, 0.0, 100.0, 2000.0},
        {20.0, 180.0, 100.0, 2000.0},
        {20.0, -10.0, 100.0, 2000.0},
        // Negative band: each edge's search would start beyond the other edge.
        {-200.0, 30.0, 100.0, 1000.0},
    };
    for (const Case& c : cases) {
        std::ostringstream out = fixed_console();
        const AzimuthLimits L = calculate_integral_limits(c.band, c.two_theta, c.r, out);
        EXPECT_EQ(L.min_phi, c.expected) << c.two_theta;
        EXPECT_EQ(L.max_phi, c.expected) << c.two_theta;
        EXPECT_EQ(count_of(out.str(), "arg2: "), 0);
    }
}

TEST(IntegralLimits, ZeroBandGivesEqualLimits) {
    std::ostringstream out = fixed_console();
    const AzimuthLimits L = calculate_integral_limits(0.0, 60.0, 100.0, out);
    EXPECT_EQ(L.min_phi, 0.0);
    EXPECT_EQ(L.max_phi, 0.0);
}

ScanParameters cake(const std::string& mode) {
    ScanParameters p;
    p.cake_mode = mode;
    p.min_phi = 5.0;
    p.max_phi = -3.0;
    p.band = 20.0;
    return p;
}

TEST(CakeMode, OffComputesTheLimitsAndOnKeepsTheFileValues) {
    std::ostringstream off = fixed_console();
    const AzimuthLimits a = select_azimuth_limits(cake("n"), 60.0, 100.0, off);
    EXPECT_NEAR(a.min_phi, 6.597684084548141, 1e-9);
    EXPECT_NEAR(a.max_phi, -6.597684084548141, 1e-9);
    EXPECT_EQ(off.str().rfind("\n Cake mode: OFF\nq[0] = 10.000000\n", 0), 0u);
    EXPECT_NE(off.str().find("done\n\n\n min_phi = 6.597684\n max_phi = -6.597684"), std::string::npos);

    std::ostringstream on = fixed_console();
    const AzimuthLimits b = select_azimuth_limits(cake("y"), 60.0, 100.0, on);
    EXPECT_EQ(b.min_phi, 5.0);
    EXPECT_EQ(b.max_phi, -3.0);
    EXPECT_EQ(on.str(), "\n Cake mode: ON\n\n min_phi = 5.000000\n max_phi = -3.000000");
}

TEST(CakeMode, AnyOtherTextStops) {
    for (const char* mode : {"Y", "N", "yes", "", "no"}) {
        std::ostringstream out = fixed_console();
        const auto stop = expect_fatal([&] { select_azimuth_limits(cake(mode), 60.0, 100.0, out); });
        EXPECT_EQ(stop.status, -1) << mode;
        EXPECT_EQ(std::string(stop.what()), "\n\n\n Error!\n wrong cake mode\n Exit.\n") << mode;
    }
}

TEST(AzimuthRange, ProblemsThatStopTheRunBeforeTheScan) {
    const double nan = std::nan("");
    struct Case {
        double min_phi, max_phi;
        bool from_band;
        AzimuthRangeProblem expected;
        const char* says;
    };
    const Case cases[] = {
        {2000.0, 2000.0, true, AzimuthRangeProblem::TwoThetaOutOfRange, "not between 0 and 180"},
        {1000.0, 1000.0, true, AzimuthRangeProblem::RingMissesBand, "does not reach the detector band"},
        {1000.0, -20.0, true, AzimuthRangeProblem::RingMissesBand, "does not reach the detector band"},
        {0.0, 0.0, true, AzimuthRangeProblem::TooNarrow, "narrower"},
        {3.0, 3.05, false, AzimuthRangeProblem::TooNarrow, "narrower"},
        {nan, 1.0, true, AzimuthRangeProblem::NotFinite, "not finite"},
        {-1e7, 1e7, false, AzimuthRangeProblem::TooWide, "too wide"},
        {0.0, 10000.5, false, AzimuthRangeProblem::TooWide, "too wide"},
        // Accepted: one interval, either direction, and user limits that equal the codes.
        {0.0, 0.1, false, AzimuthRangeProblem::None, ""},
        {2.5, -2.5, true, AzimuthRangeProblem::None, ""},
        {1000.0, 2000.0, false, AzimuthRangeProblem::None, ""},
        {-5000.0, 4999.9, false, AzimuthRangeProblem::None, ""},  // just under 100000 intervals
    };
    for (const Case& c : cases) {
        const AzimuthLimits L{c.min_phi, c.max_phi};
        EXPECT_EQ(azimuth_range_problem(L, c.from_band), c.expected) << c.min_phi << " " << c.max_phi;
        if (c.expected == AzimuthRangeProblem::None) {
            check_azimuth_range(L, c.from_band, 60.0, 20.0, 100.0, "p/scan.dat");  // goes on
            continue;
        }
        const auto stop = expect_fatal([&] { check_azimuth_range(L, c.from_band, 60.0, 20.0, 100.0, "p/scan.dat"); });
        if (c.expected == AzimuthRangeProblem::TooWide) {
            // An arc that would exhaust memory is a size refused like any other.
            EXPECT_EQ(stop.status, 1);
            EXPECT_EQ(std::string(stop.what()).find("\n\nERROR! |max_phi - min_phi| = "), 0u) << stop.what();
            EXPECT_NE(std::string(stop.what()).find(" in 'p/scan.dat' is outside what this program accepts (an arc "
                                                    "of at most 10000 degrees, 100000 integration steps of 0.1 "
                                                    "degrees)."),
                      std::string::npos)
                << stop.what();
            continue;
        }
        EXPECT_EQ(stop.status, -1);
        EXPECT_NE(std::string(stop.what()).find(c.says), std::string::npos) << stop.what();
        EXPECT_EQ(std::string(stop.what()).rfind("\n\n\n Error!\n", 0), 0u);
    }
}

TEST(AzimuthRange, BandsWhoseSearchWouldTakeDaysAreRefused) {
    // The edges of a band are searched in steps of 0.01: a band of 10^12 would take 10^14 steps.
    struct Case {
        const char* cake;
        double band;
        bool refused;
    };
    const Case cases[] = {{"n", 1e6, false}, {"n", 1e12, true}, {"y", 1e12, false}, {"n", -1e12, false}};
    for (const Case& c : cases) {
        ScanParameters p = cake(c.cake);
        p.band = c.band;
        if (!c.refused) {
            check_band(p, "p/scan.dat");  // goes on
            continue;
        }
        const auto stop = expect_fatal([&] { check_band(p, "p/scan.dat"); });
        EXPECT_EQ(stop.status, 1);
        EXPECT_EQ(std::string(stop.what()),
                  "\n\nERROR! band = 1e+12 in 'p/scan.dat' is outside what this program accepts (a detector band of "
                  "at most 1e+06 in the unit of det_distance).\nExit...\n\n");
    }
}

}  // namespace
