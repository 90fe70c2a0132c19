// The ring image: detector geometry, pixel angles, the pixel sum with its windows, the
// frame, the band and the scripts.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "detector_fixtures.hpp"
#include "detector_reference.hpp"
#include "ring_image.hpp"

using namespace qorv;
using namespace detector_test;

namespace {

ImageSettings settings(double D, double th_range, double sig_th) {
    ImageSettings s;
    s.D = D;
    s.min_phi = -90;
    s.max_phi = 90;
    s.th_range = th_range;
    s.sig_th = sig_th;
    return s;
}

}  // namespace

TEST(DetectorGeometry, StepsAreEqualAlongBothAxes) {
    struct Case {
        double min, max, height, resolution;
        double qmin, qmax, p_res, q_res, dp, dq;
        long long half_q;
    };
    const Case cases[] = {
        // 60 degrees wide, 90 mm high: the resolution goes along p.
        {20, 80, 80, 300, -45, 45, 300, 450, 0.2, 0.2, 225},
        // 100 degrees wide, 50 mm high: the resolution goes along q.
        {10, 110, 40, 100, -25, 25, 200, 100, 0.5, 0.5, 50},
        // Odd number of rows: the middle row is truncated.
        {0, 10, 5, 10, -7.5, 7.5, 10, 15, 1.0, 1.0, 7},
    };
    for (const Case& c : cases) {
        const DetectorGeometry g = detector_geometry(plot_extent(c.min, c.max, c.height, c.resolution));
        EXPECT_EQ(g.pmin, c.min);
        EXPECT_EQ(g.pmax, c.max);
        EXPECT_DOUBLE_EQ(g.qmin, c.qmin);
        EXPECT_DOUBLE_EQ(g.qmax, c.qmax);
        EXPECT_DOUBLE_EQ(g.p_res, c.p_res);
        EXPECT_DOUBLE_EQ(g.q_res, c.q_res);
        EXPECT_DOUBLE_EQ(g.dp, c.dp);
        EXPECT_DOUBLE_EQ(g.dq, c.dq);
        EXPECT_EQ(g.half_q, c.half_q);
        EXPECT_TRUE(image_is_drawable(g));
        EXPECT_EQ(image_columns(g), static_cast<long long>(c.p_res) + 1);
        EXPECT_EQ(image_rows(g), static_cast<long long>(c.q_res) + 1);
    }
}

TEST(DetectorGeometry, ImagesThatCannotBeDrawn) {
    struct Case {
        double min, max, height, resolution;
        bool drawable;
    };
    const Case cases[] = {
        {30, 30, 80, 100, false},    // no width: infinitely many rows
        {20, 80, -10, 100, false},   // no height: infinitely many columns
        {20, 80, 80, 0, false},      // no steps: infinite step size
        {20, 80, 80, 3e6, false},    // far more steps than any image holds
        {0, 100, 90, 9999, true},    // 10^4 x 10^4 pixels: the most an image holds
        {0, 100, 90, 10000, false},  // one more column and row
        {20, 80, 80, -5, true},      // negative resolution: nothing is drawn
        {80, 20, 80, 100, true},     // reversed limits still give finite steps
    };
    for (const Case& c : cases) {
        const DetectorGeometry g = detector_geometry(plot_extent(c.min, c.max, c.height, c.resolution));
        EXPECT_EQ(image_is_drawable(g), c.drawable) << c.min << " " << c.max << " " << c.height << " " << c.resolution;
    }
    const DetectorGeometry none = detector_geometry(plot_extent(20, 80, 80, -5));
    EXPECT_EQ(image_columns(none), 0);
    EXPECT_EQ(image_rows(none), 0);
}

TEST(PixelAngles, WorkedByHand) {
    struct Case {
        double D, p, q;
        double R, E, two_theta, phi;
    };
    const double r2 = std::sqrt(2.0);
    const Case cases[] = {
        {100, 40, 0, 100, 90, 40, 0},                                  // equator: 2theta = p
        {100, 120, 0, 100, 90, 120, 0},                                // equator behind 90 degrees
        {100, 90, 100, 100 * r2, 45, 90, 45},                          // side wall at 45 degrees up
        {50, 0, 50, 50 * r2, 45, 45, 90},                              // straight above the beam
        {100, 60, -100, 100 * r2, 45, 69.29518894536457, -49.106605350869096},
    };
    for (const Case& c : cases) {
        const PixelAngles a = pixel_angles(c.D, c.p, c.q);
        EXPECT_NEAR(a.R, c.R, 1e-9);
        EXPECT_NEAR(a.E, c.E, 1e-9);
        EXPECT_NEAR(a.two_theta, c.two_theta, 1e-9);
        EXPECT_NEAR(a.phi, c.phi, 1e-9);
    }
    // On the equator the elevation is exactly a right angle.
    const PixelAngles eq = pixel_angles(100, 40, 0);
    EXPECT_EQ(eq.E, 90.0);
    EXPECT_EQ(std::sin(eq.E * pi / 180.0), 1.0);
}

TEST(PixelIntensity, RandomPartWithLorentzPolarizationProfileAndDistance) {
    // One reflection at 2theta = 40 with two permutations of |F|^2 = 2; norm_0 = 0.5.
    const DetectorModel m = random_only({40}, {{2, 2}}, 0.5);
    const ImageSettings s = settings(100, 1.0, 0.2);
    // On the equator 2theta = p and the geometric factor is 1.
    EXPECT_NEAR(pixel_intensity(m, s, 40.3, 0), 0.5 * 4 * lp_plain(40.3) * std::exp(-0.09 / 0.08), 1e-9);
    EXPECT_NEAR(pixel_intensity(m, s, 40, 0), 0.5 * 4 * lp_plain(40), 1e-9);

    // At p = 90 every height sees 2theta = 90; at q = D the factor (D/R)^3 is 2^-1.5 and LP is
    // 1 / sin 45, so their product is exactly 1/2.
    const DetectorModel m90 = random_only({90}, {{3}}, 2.0);
    EXPECT_NEAR(pixel_intensity(m90, s, 90, 100), 2.0 * 3 * 0.5, 1e-12);
}

TEST(PixelIntensity, ComponentWhoseNormalPointsAtThePixel) {
    // The pixel (90, 0) scatters along g = (sin 45, cos 45, 0); a component with its only
    // normal there adds norm_c |F|^2 at full weight, whatever its width.
    DetectorModel m = random_only({90}, {{3}}, 0.25);
    add_component(m, 1.5, 0.05, true, {{ring_point(90, 0)}});
    const ImageSettings s = settings(100, 1.0, 0.2);
    EXPECT_NEAR(pixel_intensity(m, s, 90, 0), (1.5 + 0.25) * 3 * std::sqrt(2.0), 1e-12);
    // Thirty degrees around the ring the component is far outside its width: random only.
    const double q = 100 * std::tan(30 * pi / 180.0);
    EXPECT_NEAR(pixel_intensity(m, s, 90, q), 0.25 * 3 * lp_plain(90) * std::pow(100 / std::hypot(100, q), 3), 1e-9);
}

TEST(PixelIntensity, ReflectionOutsideTheTwoThetaWindowAddsNothing) {
    const DetectorModel m = random_only({50}, {{1e12}}, 1.0);
    const ImageSettings s = settings(100, 2.0, 5.0);  // a wide profile: only the window cuts
    EXPECT_EQ(pixel_intensity(m, s, 53, 0), 0.0);
    EXPECT_EQ(pixel_intensity(m, s, 47.5, 0), 0.0);
    EXPECT_GT(pixel_intensity(m, s, 51.9, 0), 0.0);
    EXPECT_GT(pixel_intensity(m, s, 48.1, 0), 0.0);
}

namespace {

// A 40 x 50 pixel image of one degree / one mm steps, 2theta 30..70, heights -25..25.
struct SmallImage {
    DetectorGeometry g = detector_geometry(plot_extent(30, 70, 40, 40));
    std::vector<std::vector<double>> columns;

    void compute(const DetectorModel& m, const ImageSettings& s) {
        columns.clear();
        for (long long a = 0; a < image_columns(g); ++a) {
            std::vector<double> values(static_cast<std::size_t>(image_rows(g)));
            image_column(m, s, g, a, values.data());
            columns.push_back(values);
        }
    }
};

}  // namespace

TEST(RingImage, FramePixelsCarryExactlyTheContrast) {
    // Strong rings that cross the left frame columns and the margins above and below.
    SmallImage img;
    ASSERT_EQ(img.g.dp, 1.0);
    ASSERT_EQ(img.g.dq, 1.0);
    const DetectorModel m = random_only({30.5, 45, 69.5}, {{1e6}, {1e6}, {1e6}}, 1.0);
    ImageSettings s = settings(100, 5.0, 1.0);
    s.contrast = 7.5;
    img.compute(m, s);
    int frame = 0, inner_lit = 0;
    for (long long a = 0; a < image_columns(img.g); ++a) {
        const double p = column_p(img.g, a);
        for (long long b = 0; b < image_rows(img.g); ++b) {
            const double q = row_q(img.g, b);
            const double v = img.columns[a][b];
            const bool outer = p <= 31 || p >= 69 || q <= -20 || q >= 20;
            EXPECT_EQ(on_frame(img.g, p, q), outer) << p << " " << q;
            if (outer) {
                EXPECT_EQ(v, 7.5) << p << " " << q;
                ++frame;
            } else if (v > 0) {
                ++inner_lit;
            }
        }
    }
    // Two columns on each side (p <= 31, p >= 69) and five rows at each end (q <= -20, q >= 20).
    EXPECT_EQ(frame, 41 * 51 - 37 * 39);
    EXPECT_GT(inner_lit, 0);
}

TEST(RingImage, AzimuthWindowZeroToNinetyDrawsOnlyTheUpperHalf) {
    SmallImage img;
    const DetectorModel m = random_only({40, 50, 60}, {{1}, {1}, {1}}, 1.0);
    ImageSettings s = settings(100, 2.0, 0.5);
    s.min_phi = 0;
    s.max_phi = 90;
    img.compute(m, s);
    double upper = 0, lower = 0;
    for (long long a = 0; a < image_columns(img.g); ++a) {
        const double p = column_p(img.g, a);
        if (on_frame(img.g, p, 0)) continue;
        for (long long b = 0; b < image_rows(img.g); ++b) {
            const double q = row_q(img.g, b);
            if (on_frame(img.g, p, q)) continue;
            (q >= 0 ? upper : lower) += img.columns[a][b];
        }
    }
    EXPECT_GT(upper, 0.0);
    EXPECT_EQ(lower, 0.0);
}

TEST(RingImage, BlocksInColumnOrderAndTheMiddleRow) {
    // 41 columns of 51 rows, one degree and one mm apart; the middle row is q = 0, where
    // 2theta = p and the geometric factor is 1.
    const DetectorGeometry g = detector_geometry(plot_extent(30, 70, 40, 40));
    const DetectorModel m = random_only({40, 50.7}, {{2, 2}, {3}}, 0.5);
    ImageSettings s = settings(100, 1.5, 0.3);
    s.contrast = 9;
    long long next = 0;
    std::vector<double> reference(static_cast<std::size_t>(image_rows(g)));
    const MiddleRow middle = compute_ring_image(m, s, g, [&](const ImageBlock& block) {
        EXPECT_EQ(block.first, next);
        EXPECT_EQ(block.rows, 51);
        for (long long c = 0; c < block.count; ++c) {
            qorv_reference::image_column(m, s, g, block.first + c, reference.data());
            for (long long b = 0; b < block.rows; ++b)
                EXPECT_NEAR(block.values[c * block.rows + b], reference[b], 1e-12 * (1 + std::fabs(reference[b])));
        }
        next += block.count;
    }, all_threads);
    EXPECT_EQ(next, 41);

    // The columns strictly inside the frame, p = 32 .. 68.
    ASSERT_EQ(middle.p.size(), 37u);
    ASSERT_EQ(middle.value.size(), 37u);
    for (std::size_t k = 0; k < middle.p.size(); ++k) {
        const double p = 32.0 + static_cast<double>(k);
        EXPECT_EQ(middle.p[k], p);
        double expected = 0;
        for (const auto& [tt, F2] : {std::pair<double, double>{40, 4}, {50.7, 3}})
            if (std::fabs(p - tt) <= 1.5) expected += 0.5 * F2 * lp_plain(p) * std::exp(-(p - tt) * (p - tt) / 0.18);
        EXPECT_NEAR(middle.value[k], expected, 1e-9 * (1 + expected)) << p;
    }
    EXPECT_GT(middle.value[8], 0.0);  // p = 40 on the ring

    // A middle row outside the image, and no image at all.
    DetectorGeometry below = g;
    below.half_q = -1;
    EXPECT_TRUE(compute_ring_image(m, s, below, [](const ImageBlock&) {}, all_threads).p.empty());
    long long blocks = 0;
    EXPECT_TRUE(compute_ring_image(m, s, detector_geometry(plot_extent(30, 70, 40, -1)),
                                   [&](const ImageBlock&) { ++blocks; }, all_threads)
                    .p.empty());
    EXPECT_EQ(blocks, 0);
}

TEST(RingImage, BandBrighteningRaisesTheRowsInsideTheBand) {
    ImageSettings s = settings(100, 1, 1);
    s.contrast = 3;
    s.band = 4;
    struct Case {
        bool band_area;
        double q, value, shown;
    };
    const Case cases[] = {
        {true, 0, 1, 4}, {true, 2, 1, 4}, {true, -2, 1, 4}, {true, 2.5, 1, 1}, {true, -2.01, 1, 1},
        {true, 1, 3, 6},  // a frame pixel inside the band is raised too
        {false, 0, 1, 1},
    };
    for (const Case& c : cases) {
        s.band_area = c.band_area;
        EXPECT_EQ(shown_value(s, c.q, c.value), c.shown) << c.q;
    }
}

TEST(RingScripts, ImageAndMiddleRowScriptsAreExact) {
    const DetectorGeometry g = detector_geometry(plot_extent(20, 80, 80, 300));
    EXPECT_EQ(debye_script_text(g),
              "set title \"Debye-Scherrer Rings\n"
              "set pm3d map\n"
              "set xlabel \"2 theta [deg]\"\n"
              "set ylabel \"H [mm]\"\n"
              "set xrange [19:81]\n"
              "set yrange [-50:50]\n"
              "set palette defined (0 1 1 1, 0.16 0.05 0.05 0.5, 0.32 0 0 1, 0.48 0 1 0, 0.64 1 1 0, "
              "0.80 1 0.6471 0, 1 1 0 0)\n"
              "splot  \"DS_rings.dat\" notitle\n"
              "pause -1\n");
    EXPECT_EQ(pattern_script_text(),
              "reset\n"
              "set title \"Pattern\n"
              "set xlabel \"2 theta [deg]\"\n"
              "set ylabel \"Intensity\"\n"
              "plot 'pattern.dat' w l \n"
              "print \"Press ENTER to continue.\"\n"
              "pause -1\n");
}
