// Azimuth limits of the detector strip, the ring integral and the WSSR, against geometry
// and integrals worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "intensity.hpp"
#include "wssr.hpp"

using namespace qorv;

namespace {

constexpr double kDeg = 3.141592653589793 / 180.0;

// Azimuth of the point at height y of the ring 2theta on the cylinder of radius L: the
// ring point at angle chi around the vertical axis has horizontal distance L sin(chi)
// from the beam axis, with L cos(chi) = sqrt(L^2 + y^2) cos(2theta).
double hand_phi(double y, double two_theta, double L) {
    const double c = std::cos(two_theta * kDeg);
    return std::atan2(y, std::sqrt(L * L - (L * L + y * y) * c * c)) / kDeg;
}

TEST(PhiLimit, MatchesTheGeometryOfTheCylinder) {
    const double L = 100;
    struct Case {
        const char* name;
        double y, other, two_theta, expected;
    };
    const Case cases[] = {
        {"strip_crossed_upper_edge", 10, -10, 60, hand_phi(10, 60, L)},
        {"strip_crossed_lower_edge", -10, 10, 60, -hand_phi(10, 60, L)},
        {"back_reflection_same_cone_angle", 10, -10, 120, hand_phi(10, 60, L)},
        {"horizontal_plane", 0, 20, 30, 0},
        // The ring of 2theta = 30 reaches L tan 30 = 57.735 mm; searched in 0.01 mm steps
        // from the unreachable edge towards the other one, the first reachable height is 57.73.
        {"reached_in_part_from_above", 80, 0, 30, hand_phi(57.73, 30, L)},
        {"reached_in_part_from_below", -80, 0, 30, -hand_phi(57.73, 30, L)},
        {"missed_above", 80, 60, 30, 1000},
        {"missed_lower_edge", 60, 80, 30, 1000},
        {"two_theta_zero", 10, -10, 0, 2000},
        {"two_theta_180", 10, -10, 180, 2000},
        {"two_theta_beyond_180", 10, -10, 200, 2000},
        {"two_theta_negative", 10, -10, -5, 2000},
    };
    for (const Case& c : cases) EXPECT_NEAR(phi_limit(c.y, c.other, c.two_theta, L), c.expected, 1e-9) << c.name;
    EXPECT_NEAR(hand_phi(57.73, 30, L), 89.34, 0.01);  // close to the top of the ring
}

TEST(MeasuredPhiLimits, GivesTheAzimuthAtYmaxFirstForEveryFileAndReflection) {
    std::vector<MeasuredFile> files(2);
    files[0].ymin = -10;
    files[0].ymax = 10;
    files[1].ymin = 60;
    files[1].ymax = 80;
    const std::vector<double> two_theta = {60, 30};
    std::vector<double> a, b;
    measured_phi_limits(files, two_theta, 100, a, b);
    ASSERT_EQ(a.size(), 4u);
    EXPECT_NEAR(a[0], hand_phi(10, 60, 100), 1e-9);
    EXPECT_NEAR(b[0], -hand_phi(10, 60, 100), 1e-9);
    EXPECT_NEAR(a[1], hand_phi(10, 30, 100), 1e-9);
    EXPECT_NEAR(b[1], -hand_phi(10, 30, 100), 1e-9);
    // 2theta = 60 reaches L tan 60 = 173 mm, so the second strip is crossed; 2theta = 30 misses it.
    EXPECT_NEAR(a[2], hand_phi(80, 60, 100), 1e-9);
    EXPECT_NEAR(b[2], hand_phi(60, 60, 100), 1e-9);
    EXPECT_EQ(a[3], 1000);
    EXPECT_EQ(b[3], 1000);
}

TEST(MeasuredPhiLimits, ConsoleTableUsesTwoDecimalsAndKeepsThem) {
    std::ostringstream out;
    print_phi_limits(out, 1, {43.316, 50.4}, {8.344, 2000}, {-8.346, 1000});
    out << 1.0;
    EXPECT_EQ(out.str(),
              "\n\n meas\t 2theta\t (min phi) : (max phi)\n"
              " 1\t 43.32\t (8.34) : (-8.35)\n"
              " 1\t 50.40\t (2000.00) : (1000.00)\n"
              "1.00");
}

// A model by hand: n components of the given type, every reflection at the given 2theta
// with one permutation of normal e and the given |F|^2, one limit pair for all.
WssrModel hand_model(int n, const std::string& type, std::vector<double> two_theta, std::vector<Vec3> e,
                     std::vector<double> F2, std::vector<std::string> labels) {
    WssrModel m;
    m.n = n;
    m.type.assign(n + 1, type);
    m.P = static_cast<int>(two_theta.size());
    for (int p = 0; p <= m.P; ++p) m.first.push_back(p);
    m.e = e;
    m.F2 = F2;
    m.two_theta = two_theta;
    m.label = labels;
    m.L = 100;
    m.B = 0;
    return m;
}

void add_file(WssrModel& m, std::vector<MeasuredLine> lines, double phi_a, double phi_b,
              EulerTriple orientation = {}) {
    MeasuredFile f;
    f.lines = lines;
    f.line_count = static_cast<int>(lines.size());
    f.orientation = orientation;
    m.files.push_back(f);
    for (int p = 0; p < m.P; ++p) {
        m.phi_a.push_back(phi_a);
        m.phi_b.push_back(phi_b);
    }
}

FitParameters random_only() { return FitParameters{{1.0}, {0}, {0}, {0}, {0}}; }

// At 2theta = 90 the diffracted ray (0, cos phi, sin phi) rises by epsilon = phi, so the
// ring integral of the random part is rho0 |F|^2 LP times the integral of cos^3 phi over
// phi in degrees: (180 / pi) (sin phi - sin^3 phi / 3). LP = 1 / sin 45 without monochromator.
double random_ring_at_90(double F2, double from, double to) {
    auto primitive = [](double phi) {
        const double s = std::sin(phi * kDeg);
        return (s - s * s * s / 3) / kDeg;
    };
    return 1.0 / (4 * 3.141592653589793) * F2 * std::sqrt(2.0) * std::fabs(primitive(to) - primitive(from));
}

// The raw ring integral of reflection A of a one-file model: a measured intensity of 0
// keeps it out of the percentages, so calc holds the integral itself.
double raw_ring_integral(WssrModel m, double phi_a, double phi_b, const FitParameters& par,
                         EulerTriple orientation = {}) {
    add_file(m, {{"A", 0}}, phi_a, phi_b, orientation);
    std::vector<double> calc, meas;
    EXPECT_EQ(compute_wssr(m, par, calc, meas, all_threads), 0);
    return calc[0];
}

TEST(RingIntensity, RandomPartIntegratesCosCubedOfTheElevation) {
    const WssrModel m = hand_model(0, "peak", {90}, {{1, 0, 0}}, {4}, {"A"});
    struct Case {
        const char* name;
        double phi_a, phi_b, to;  // the integral runs from phi_a to `to`
    };
    const Case cases[] = {
        {"even_intervals", 5, -5, -5},
        {"upwards", -5, 5, 5},
        {"wide", 40, -40, -40},
        // 0.7 degrees: three whole steps, rounded up to 4 intervals over the whole strip.
        {"odd_step_count_covers_the_strip", 0, 0.7, 0.7},
        {"one_step_wider", 0, 0.9, 0.9},
        // Narrower than two steps: integrated with 2 intervals over the whole range.
        {"narrow_range", 0, 0.3, 0.3},
        {"very_narrow_range", 1, 1.05, 1.05},
    };
    for (const Case& c : cases) {
        const double expected = random_ring_at_90(4, c.phi_a, c.to);
        EXPECT_NEAR(raw_ring_integral(m, c.phi_a, c.phi_b, random_only()), expected, 1e-8 * expected) << c.name;
    }
    EXPECT_EQ(azimuth_intervals(0, 0.7), 4);  // three steps, rounded up to even
    EXPECT_EQ(azimuth_intervals(0, 0.3), 2);
    EXPECT_EQ(azimuth_intervals(10, 0), 50);
}

TEST(RingIntensity, PeakOnTheRingGivesAGaussianAlongTheAzimuth) {
    // The normal (0,0,1) turned by the texture (0, 90, 0) and the sample (150, 0, 0) lies
    // exactly at the scattering vector (sin 30, cos 30, 0) of phi = 0. The chord to q(phi)
    // is 2 cos(theta) sin(phi / 2), so the integral over phi is close to sqrt(2 pi) sigma /
    // cos(theta) (radians, converted to degrees), times LP (the elevation stays near 0)
    // and the density factor fraction / I of the component.
    const double two_theta = 60, theta = 30 * kDeg, s = 0.02, FWHM = s * kFwhmToSigma, f1 = 0.5;
    const WssrModel m = hand_model(1, "peak", {two_theta}, {{0, 0, 1}}, {1}, {"A"});
    const FitParameters par{{0, f1}, {0, 0}, {0, 90}, {0, 0}, {0, FWHM}};
    const double I = raw_ring_integral(m, 8, -8, par, EulerTriple{150, 0, 0});
    const double LP = (1 + 0.25) / (std::sin(60 * kDeg) * std::sin(30 * kDeg));
    const double rho = f1 / component_integral(FWHM, "peak", all_threads);
    const double expected = rho * LP * std::sqrt(2 * 3.141592653589793) * s / std::cos(theta) / kDeg;
    EXPECT_NEAR(I, expected, 2e-3 * expected);
}

TEST(RingIntensity, FiberAboutTheBeamAxisIsConstantAlongTheRing) {
    // Every scattering vector of a ring has the projection sin(theta) on the beam axis x,
    // so a fiber about the sample x axis (the sample unturned) weighs the whole ring alike:
    // with a normal of that projection, exp(0) k(sin theta), k(t) = (1 / 2pi) / sqrt(1 - t^2).
    // At 2theta = 90 the ring integral is then that weight times rho |F|^2 LP times the
    // integral of cos^3 of the elevation, as for the random part.
    const double FWHM = 0.3, f1 = 0.4, c45 = std::sqrt(0.5);
    WssrModel m = hand_model(1, "fiber", {90}, {{c45, c45, 0}}, {4}, {"A"});
    m.axis.assign(2, FiberAxis::X);
    const double rho = f1 / component_integral(FWHM, "fiber", all_threads);
    const double k = (1 / (2 * 3.141592653589793)) / c45;
    // random_ring_at_90 holds the random density 1 / 4pi: scale it to rho k.
    for (double width : {5.0, 30.0}) {
        const double expected = random_ring_at_90(4, width, -width) * 4 * 3.141592653589793 * rho * k;
        const double I = raw_ring_integral(m, width, -width, FitParameters{{0, f1}, {0, 0}, {0, 0}, {0, 0}, {0, FWHM}});
        EXPECT_NEAR(I, expected, 1e-9 * expected) << width;
    }
}

TEST(RingIntensity, FiberAxisTurnsWithTheSample) {
    // A fiber about the sample z axis does not change when the sample turns about that axis
    // (the first of its three turns, gamma), however the sample is tilted; a peak does.
    WssrModel fiber = hand_model(1, "fiber", {50}, {{0.6, 0, 0.8}}, {1}, {"A"});
    fiber.axis.assign(2, FiberAxis::Z);
    WssrModel peak = fiber;
    peak.type.assign(2, "peak");
    const FitParameters par{{0, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 1.0}};
    const double fiber_a = raw_ring_integral(fiber, 40, -40, par, EulerTriple{10, 50, 30});
    const double fiber_b = raw_ring_integral(fiber, 40, -40, par, EulerTriple{10, 50, 95});
    EXPECT_NEAR(fiber_a, fiber_b, 1e-9 * fiber_a);
    EXPECT_GT(fiber_a, 0.1);
    const double peak_a = raw_ring_integral(peak, 40, -40, par, EulerTriple{10, 50, 30});
    const double peak_b = raw_ring_integral(peak, 40, -40, par, EulerTriple{10, 50, 95});
    EXPECT_GT(std::fabs(peak_a - peak_b), 1e-3 * peak_a);
}

TEST(ComputeWssr, ComparesPercentagesOfEachFile) {
    // Random part only, equal 2theta and limits: the calculated intensities go as |F|^2.
    WssrModel m = hand_model(0, "peak", {90, 90, 90, 90}, {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}},
                             {1, 3, 4, 5}, {"A", "B", "C", "D"});
    add_file(m, {{"A", 30}, {"B", 70}}, 5, -5);                  // 25 / 75 calculated
    add_file(m, {{"A", 30}, {"B", 70}, {"C", 0}}, 5, -5);        // C in the totals, not in the sum
    add_file(m, {{"A", 10}, {"B", 70}, {"A", 20}}, 5, -5);       // A counted twice, its later value kept
    add_file(m, {{"1,1,1", 50}, {"A", 50}, {"D", 50}}, 5, 5);    // equal limits: nothing takes part
    std::vector<double> calc, meas;
    const double W = compute_wssr(m, random_only(), calc, meas, all_threads);
    const double file1 = 25.0 / 30 + 25.0 / 70;
    const double file2 = 17.5 * 17.5 / 30 + 32.5 * 32.5 / 70;  // A 12.5 %, B 37.5 % of 1 + 3 + 4
    const double file3 = 10.0 * 10.0 / 70;                     // A 20 %, B 60 % of 1 + 1 + 3
    EXPECT_NEAR(W, file1 + file2 + file3, 1e-9);
    ASSERT_EQ(calc.size(), 16u);
    EXPECT_NEAR(calc[0], 25, 1e-9);
    EXPECT_NEAR(meas[1], 70, 1e-9);
    EXPECT_EQ(calc[3], 0);  // no line for D
    EXPECT_NEAR(calc[4], 12.5, 1e-9);
    EXPECT_NEAR(calc[6], random_ring_at_90(4, 5, -5), 1e-9 * calc[6]);  // C keeps its raw value
    EXPECT_EQ(meas[6], 0);
    EXPECT_NEAR(calc[8], 20, 1e-9);
    EXPECT_NEAR(meas[8], 20, 1e-9);
    for (int p = 12; p < 16; ++p) EXPECT_EQ(calc[p], 0);
}

TEST(ComputeWssr, LimitCodesAndMissingFilesContributeNothing) {
    WssrModel m = hand_model(0, "peak", {90, 90}, {{1, 0, 0}, {1, 0, 0}}, {1, 3}, {"A", "B"});
    std::vector<double> calc, meas;
    EXPECT_EQ(compute_wssr(m, random_only(), calc, meas, all_threads), 0);
    add_file(m, {{"A", 30}, {"B", 70}}, 1000, 1000);
    add_file(m, {{"A", 30}, {"B", 70}}, 2000, 2000);
    EXPECT_EQ(compute_wssr(m, random_only(), calc, meas, all_threads), 0);
    for (double c : calc) EXPECT_EQ(c, 0);
}

TEST(ComputeWssr, TextureThenSampleOrientationBringsTheNormalOntoTheRing) {
    // The normal (0,0,1) turned by the texture (0, 90, 0) to (0,-1,0) and by the sample
    // (150, 0, 0) about z to (sin 30, cos 30, 0): the scattering vector of 2theta = 60 at
    // phi = 0. Reflection B's normal (0,0,-1) ends at (-sin 30, -cos 30, 0), far from it.
    // A carries the component and the random part, B the random part only.
    const double FWHM = 0.05, s = FWHM / 2.35482, f1 = 0.1, f0 = 0.9;
    const double theta = 30 * kDeg;
    WssrModel m = hand_model(1, "peak", {60, 60}, {{0, 0, 1}, {0, 0, -1}}, {1, 1}, {"A", "B"});
    add_file(m, {{"A", 50}, {"B", 50}}, 8, -8, EulerTriple{150, 0, 0});
    const FitParameters par{{f0, f1}, {0, 0}, {0, 90}, {0, 0}, {0, FWHM}};
    std::vector<double> calc, meas;
    compute_wssr(m, par, calc, meas, all_threads);

    // Random part: f0 / 4pi times the integral of cos^3(epsilon) over +-8 degrees, with
    // cos^2(epsilon) = cos^2(2theta) + sin^2(2theta) cos^2(phi) (midpoint rule, fine steps).
    double J = 0;
    const int steps = 160000;
    for (int k = 0; k < steps; ++k) {
        const double phi = (-8 + 16.0 * (k + 0.5) / steps) * kDeg;
        const double c2 = 0.25 + 0.75 * std::cos(phi) * std::cos(phi);
        J += c2 * std::sqrt(c2) * 16.0 / steps;
    }
    const double R = f0 / (4 * 3.141592653589793) * J;
    // The component, normalised to f1 over the sphere (2 pi sigma^2 for a narrow peak),
    // seen along the ring as a Gaussian of width sigma / cos(theta).
    const double C = f1 / (2 * 3.141592653589793 * s * s) * std::sqrt(2 * 3.141592653589793) * s /
                     std::cos(theta) / kDeg;
    const double expected_A = 100 * (C + R) / (C + 2 * R);
    EXPECT_NEAR(calc[0], expected_A, 0.01 * (100 - expected_A));
    EXPECT_NEAR(calc[1], 100 - expected_A, 0.01 * (100 - expected_A));
    EXPECT_GT(expected_A, 60);  // the component stands out clearly against the random part
}

TEST(ComputeWssr, NoComponentLeavesTheRandomPartAlone) {
    WssrModel m = hand_model(0, "peak", {90, 60}, {{1, 0, 0}, {1, 0, 0}}, {2, 2}, {"A", "B"});
    add_file(m, {{"A", 50}, {"B", 50}}, 5, -5);
    std::vector<double> calc, meas;
    compute_wssr(m, random_only(), calc, meas, all_threads);
    // 2theta = 60: LP = 1.25 / (sin 60 sin 30) and cos^2(epsilon) = 0.25 + 0.75 cos^2(phi).
    double J60 = 0;
    const int steps = 100000;
    for (int k = 0; k < steps; ++k) {
        const double phi = (-5 + 10.0 * (k + 0.5) / steps) * kDeg;
        const double c2 = 0.25 + 0.75 * std::cos(phi) * std::cos(phi);
        J60 += c2 * std::sqrt(c2) * 10.0 / steps;
    }
    const double A = random_ring_at_90(2, 5, -5);
    const double B = 2 / (4 * 3.141592653589793) * 1.25 / (std::sin(60 * kDeg) * 0.5) * J60;
    EXPECT_NEAR(calc[0], 100 * A / (A + B), 1e-6);
}

}  // namespace
