// Band limits on the cylinder, the integrals along the rings, the purity shares and
// pattern_components.dat.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "detector_fixtures.hpp"
#include "peak_purity.hpp"
#include "test_support.hpp"

using namespace qorv;
using namespace detector_test;

namespace {

Reflection reflection(const std::string& text, double two_theta) {
    Reflection r;
    r.text = text;
    r.two_theta = two_theta;
    return r;
}

}  // namespace

TEST(BandPhiLimits, RingsCrossingABandOfTenMillimetres) {
    // atan2(u, D sin(acos(sqrt(D^2 + u^2) cos 2theta / D))) at u = 5 mm, D = 100 mm.
    struct Case {
        double two_theta, phi;
    };
    const Case cases[] = {{90, 2.8624052261117474}, {40, 4.45574974462296}, {120, 3.3056797805326994}};
    for (const Case& c : cases) {
        const std::vector<RingWindow> w = band_phi_limits(10, {c.two_theta}, 100);
        EXPECT_NEAR(w[0].phi_a, c.phi, 1e-9) << c.two_theta;
        EXPECT_EQ(w[0].phi_b, -w[0].phi_a);
        EXPECT_TRUE(w[0].on_detector);
    }
}

TEST(BandPhiLimits, CodesForRingsThatCannotBeIntegrated) {
    // 2theta not strictly between 0 and 180.
    for (double tt : {0.0, 180.0, -5.0}) {
        const std::vector<RingWindow> w = band_phi_limits(10, {tt}, 100);
        EXPECT_EQ(w[0].phi_a, 2000.0);
        EXPECT_EQ(w[0].phi_b, 2000.0);
        EXPECT_FALSE(w[0].on_detector);
    }
    // A cylinder of radius 0 is met by no ring at any height of the band.
    const std::vector<RingWindow> w = band_phi_limits(10, {40}, 0);
    EXPECT_EQ(w[0].phi_a, 1000.0);
    EXPECT_EQ(w[0].phi_b, 1000.0);
    EXPECT_FALSE(w[0].on_detector);
}

TEST(BandPhiLimits, BandTallerThanTheRingReaches) {
    // The 10 degree ring reaches 100 tan 10 = 17.63 mm on a cylinder of 100 mm: a 100 mm band
    // is searched down to just below that height, where the ring stands almost vertical.
    const std::vector<RingWindow> w = band_phi_limits(100, {10}, 100);
    EXPECT_GT(w[0].phi_a, 85.0);
    EXPECT_LE(w[0].phi_a, 90.0);
    EXPECT_EQ(w[0].phi_b, -w[0].phi_a);
    EXPECT_TRUE(w[0].on_detector);
}

TEST(BandPhiLimits, ConsoleTable) {
    std::ostringstream out;
    write_band_limits({90, 0}, band_phi_limits(10, {90, 0}, 100), out);
    EXPECT_EQ(out.str(), "\n\n 2theta\t\tmin-max phi\n 90.00\t\t2.86 - -2.86\n 0.00\t\t2000.00 - 2000.00\n");
}

TEST(ConstantPhiWindow, ReplacesEveryLimitAndListsThem) {
    std::ostringstream out;
    const std::vector<RingWindow> w = constant_phi_windows(-90, 45.5, 2);
    write_constant_phi_windows(w, out);
    EXPECT_EQ(out.str(), "\n\n Integrated band = 0, constant min-max phi values are used:\n-90.00 - 45.50\n-90.00 - 45.50\n");
    for (const RingWindow& x : w) {
        EXPECT_EQ(x.phi_a, -90.0);
        EXPECT_EQ(x.phi_b, 45.5);
        EXPECT_TRUE(x.on_detector);
    }
}

TEST(AzimuthIntervals, EvenStepsOfOneTenthDegreeCoveringTheWindow) {
    struct Case {
        double a, b;
        int N;
    };
    const Case cases[] = {{-90, 90, 1800}, {90, -90, 1800}, {2.8624, -2.8624, 58}, {0, 0.35, 4},
                          {0, 0.15, 2},    {0, 0.05, 2},     {5, 5, 0}};
    for (const Case& c : cases) EXPECT_EQ(azimuth_intervals(RingWindow{c.a, c.b, true}), c.N) << c.a << " " << c.b;
}

namespace {

// Integrates reflection 0 of the model over the window.
PeakIntegrals integrate(const DetectorModel& m, const RingWindow& w) {
    return integrate_one(m, 0, w);
}

}  // namespace

TEST(IntegrateRing, RandomPartOverTheWholeVisibleHalf) {
    // Constant along the ring: Simpson is exact, 180 degrees times the value.
    const DetectorModel m = random_only({60}, {{2, 3}}, 0.1);
    const PeakIntegrals I = integrate(m, RingWindow{-90, 90, true});
    EXPECT_NEAR(I.rand, 180 * 0.1 * 5 * lp_plain(60), 1e-9);
    EXPECT_EQ(I.main, 0.0);
    EXPECT_EQ(I.other, 0.0);
}

TEST(IntegrateRing, EveryWindowIsCoveredWhole) {
    // A constant along the ring integrates to width times value, whatever the step count:
    // odd counts (0.35: three steps), fewer than two steps, and even counts alike.
    const DetectorModel m = random_only({60}, {{1}}, 1.0);
    const double y = lp_plain(60);
    for (double width : {0.35, 0.4, 0.15, 0.05, 0.37, 17.35}) {
        EXPECT_NEAR(integrate(m, RingWindow{0, width, true}).rand, width * y, 1e-12 * width) << width;
        EXPECT_NEAR(integrate(m, RingWindow{width, 0, true}).rand, width * y, 1e-12 * width) << width;
    }
    // A wider window never integrates less.
    double last = 0.0;
    for (double width = 0.1; width < 3.0; width += 0.05) {
        const double I = integrate(m, RingWindow{0, width, true}).rand;
        EXPECT_GT(I, last) << width;
        last = I;
    }
}

TEST(IntegrateRing, NoRangeGivesZero) {
    const DetectorModel m = random_only({60}, {{1}}, 1.0);
    for (const RingWindow& w : {RingWindow{3, 3, true}, RingWindow{2000, 2000, false},
                                RingWindow{1000, 1000, false}}) {
        const PeakIntegrals I = integrate(m, w);
        EXPECT_EQ(I.main, 0.0);
        EXPECT_EQ(I.other, 0.0);
        EXPECT_EQ(I.rand, 0.0);
    }
}

TEST(IntegrateRing, ComponentSpotIsCountedOnlyInsideTheWindow) {
    // A sharp component whose normal lies on the 2theta = 50 ring at phi = 80 degrees. Around
    // it |g - e| = 2 cos(theta) sin(dphi / 2), so along the ring the spot is a Gaussian of
    // standard deviation sigma / cos(theta) radians: its integral in degrees is
    // norm |F|^2 LP sqrt(2 pi) sigma / cos(theta) * 180 / pi.
    const double sigma = 0.02, norm = 3.0, F2 = 2.0;
    DetectorModel m = random_only({50}, {{F2}}, 0.0);
    add_component(m, norm, sigma, true, {{ring_point(50, 80)}});
    const double expected =
        norm * F2 * lp_plain(50) * std::sqrt(2 * pi) * sigma / std::cos(rad(25)) * 180 / pi;
    const PeakIntegrals half = integrate(m, RingWindow{-90, 90, true});
    EXPECT_NEAR(half.main, expected, 1e-3 * expected);
    EXPECT_EQ(half.other, 0.0);  // one component, marked measured: nothing else
    EXPECT_EQ(half.rand, 0.0);
    const PeakIntegrals narrow = integrate(m, RingWindow{10, -10, true});
    EXPECT_LT(narrow.main, 1e-12 * expected);

    // The same spot from a component that is not measured counts as "other".
    m.measured[1] = 0;
    const PeakIntegrals other = integrate(m, RingWindow{-90, 90, true});
    EXPECT_EQ(other.main, 0.0);
    EXPECT_NEAR(other.other, expected, 1e-3 * expected);
}

TEST(IntegrateRing, FiberAboutTheBeamIsConstantAlongTheRing) {
    // A fiber about the sample z axis, the sample turned by alpha = 90, beta = 90 (gamma = 30
    // spins z about itself) so that z lies along the beam, the laboratory x axis. Every
    // scattering vector of the 2theta = 50 ring projects sin 25 deg = 0.42261826 on x, so
    // the fiber weight is one constant along the whole ring: with the normals' projections
    // 0.45 and 0.3, |F|^2 of 2 and 3, FWHM 0.2 and norm 1.5 it is
    // 1.5 (2 exp(-(s - 0.45)^2 / 2 sigma^2) + 3 exp(-(s - 0.3)^2 / 2 sigma^2)) / (2 pi cos 25 deg)
    // = 0.77885381, and each window integrates to LP(50) = 4.3650980 times it times the
    // window's width (computed apart from the code).
    std::vector<Reflection> reflections(1);
    reflections[0].two_theta = 50;
    TextureTable table(2);
    table[1] = {"fiber", 0.1, 0, 0, 0, 0.2, "z_vec", "y"};
    ReflectionNormals normals(2);
    normals[1] = {{Vec3{0.45, std::sqrt(1 - 0.45 * 0.45), 0}, Vec3{0.3, 0, std::sqrt(1 - 0.3 * 0.3)}}};
    const DetectorModel m =
        make_detector_model(reflections, {{2, 3}}, table, {0.0, 1.5}, normals, 0.0, EulerTriple{90, 90, 30});
    struct Case {
        RingWindow window;
        double main;
    };
    const Case cases[] = {
        {{-90, 90, true}, 611.9591828172108},      // the visible half, 180 degrees
        {{35.2, -35.2, true}, 239.3440359462869},  // a band, 70.4 degrees
        {{10, 10.4, true}, 1.3599092951493574},    // 0.4 degrees anywhere on the ring
        {{-60, -59.6, true}, 1.3599092951493574},
        {{170, 170.4, true}, 1.3599092951493574},
    };
    for (const Case& c : cases) {
        const PeakIntegrals I = integrate(m, c.window);
        EXPECT_NEAR(I.main, c.main, 1e-12 * c.main) << c.window.phi_a;
        EXPECT_EQ(I.other, 0.0);
        EXPECT_EQ(I.rand, 0.0);
    }
}

TEST(PeakShares, PercentOfTheTotalAndZeroTotal) {
    double a, b, c, total;
    peak_shares(PeakIntegrals{1, 1, 2}, a, b, c, total);
    EXPECT_EQ(total, 4.0);
    EXPECT_EQ(a, 25.0);
    EXPECT_EQ(b, 25.0);
    EXPECT_EQ(c, 50.0);
    peak_shares(PeakIntegrals{0, 0, 0}, a, b, c, total);
    EXPECT_EQ(total, 0.0);
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(b, 0.0);
    EXPECT_EQ(c, 0.0);
}

TEST(PeakPurity, TableWarningAndMaximum) {
    // Random part only: the first ring is 100 % random; the second has no range (2theta out of
    // range) and reports zeros with a warning naming it.
    const DetectorModel m = random_only({60, 180}, {{1}, {1}}, 1.0);
    const std::vector<Reflection> refl = {reflection("1,1,1", 60), reflection("2,2,2", 180)};
    const std::vector<RingWindow> windows = {RingWindow{0.2, -0.2, true}, RingWindow{2000, 2000, false}};
    const PurityTable t = peak_purity(m, windows, all_threads);
    const double total = 0.4 * lp_plain(60);  // 0.4 degrees of a constant sample
    ASSERT_EQ(t.integrals.size(), 2u);
    EXPECT_NEAR(t.integrals[0].rand, total, 1e-12);
    EXPECT_EQ(t.integrals[0].main, 0.0);
    EXPECT_EQ(t.integrals[0].other, 0.0);
    EXPECT_EQ(t.integrals[1].rand, 0.0);
    EXPECT_NEAR(t.total[0], total, 1e-12);
    EXPECT_EQ(t.rand_pct[0], 100.0);
    EXPECT_EQ(t.main_pct[0], 0.0);
    EXPECT_EQ(t.other_pct[0], 0.0);
    EXPECT_EQ(t.total[1], 0.0);
    EXPECT_EQ(t.rand_pct[1], 0.0);
    EXPECT_EQ(t.max_total, t.total[0]);
    EXPECT_EQ(t.I_norm, (std::vector<double>{100, 0}));
    EXPECT_TRUE(t.integrated[0]);
    EXPECT_FALSE(t.integrated[1]);
    std::ostringstream out;
    write_purity_table(refl, windows, t, out);
    std::ostringstream row;
    row << std::fixed;
    row.precision(5);
    row << total;
    EXPECT_EQ(out.str(),
              "\n\n purity of the peaks:\n"
              " hkl\t2theta\tmain %\tother %\trand %\ttotal intensity\n"
              " 1,1,1\t60.00\t0.00\t0.00\t100.00\t" + row.str() + "\n"
              " 2,2,2\t180.00\t0.00\t0.00\t0.00\t0.00000\n"
              "\n Warning: the ring of 2,2,2 has no azimuth range to integrate (limits 2000.00 - 2000.00);"
              " its intensity is set to 0."
              "\n\n maximum intensity: " + row.str() + "\n\n");
}

TEST(PatternComponents, NormalizedToTheStrongestPeak) {
    const std::vector<Reflection> refl = {reflection("1,1,1", 43.3), reflection("2,0,0", 50.5),
                                          reflection("2,2,2", 95.25)};
    const std::vector<RingWindow> windows(3, RingWindow{-10, 10, true});
    // Integrals of 400 (200 + 120 + 80), 100 (12.5 + 87.5) and 0.
    PurityTable t = purity_table({{200, 120, 80}, {12.5, 0, 87.5}, {0, 0, 0}}, windows);
    EXPECT_EQ(t.main_pct, (std::vector<double>{50, 12.5, 0}));
    EXPECT_EQ(t.other_pct, (std::vector<double>{30, 0, 0}));
    EXPECT_EQ(t.rand_pct, (std::vector<double>{20, 87.5, 0}));
    EXPECT_EQ(t.total, (std::vector<double>{400, 100, 0}));
    EXPECT_EQ(t.max_total, 400.0);
    EXPECT_EQ(t.I_norm, (std::vector<double>{100, 25, 0}));
    qorv_test::TempDir dir;
    std::ostringstream out;
    write_pattern_components(refl, t, dir.file("pattern_components.dat"), out);
    const std::string expected =
        " hkl\t2theta\tmajor %\tother %\trand %\tnorm. intensity\n"
        " 1,1,1\t43.30\t50.00\t30.00\t20.00\t100.00000\n"
        " 2,0,0\t50.50\t12.50\t0.00\t87.50\t25.00000\n"
        " 2,2,2\t95.25\t0.00\t0.00\t0.00\t0.00000\n";
    EXPECT_EQ(dir.read("pattern_components.dat"), expected);
    EXPECT_EQ(out.str(), expected);

    // No intensity anywhere: every normalized intensity is 0, not 0/0.
    t = purity_table({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, windows);
    EXPECT_EQ(t.max_total, 0.0);
    EXPECT_EQ(t.I_norm, (std::vector<double>{0, 0, 0}));
}
