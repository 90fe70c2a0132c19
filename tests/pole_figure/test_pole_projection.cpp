// The two projections of the pole figure: where a direction lands, the solid angle per unit
// area, and the pole figure's grid in each.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "frame.hpp"
#include "pole_figure.hpp"
#include "pole_projection.hpp"
#include "pole_test_models.hpp"
#include "test_support.hpp"

using namespace qorv;
using pole_test::Component;

namespace {

const Projection kBoth[] = {Projection::Stereographic, Projection::EqualArea};

TEST(Projection, OptionNamesBothAndNothingElse) {
    EXPECT_EQ(parse_projection_option("stereographic"), Projection::Stereographic);
    EXPECT_EQ(parse_projection_option("equal-area"), Projection::EqualArea);
    for (const char* bad : {"", "schmidt", "Equal-Area", "equal_area", "stereographic "}) {
        const qorv_test::FatalStop stop = qorv_test::expect_fatal([&] { parse_projection_option(bad); });
        EXPECT_EQ(stop.status, status::usage) << bad;
        EXPECT_NE(std::string(stop.what()).find("--projection takes stereographic or equal-area, not: " +
                                                std::string(bad)),
                  std::string::npos);
    }
}

// Radius of the direction at tilt alpha: tan(alpha / 2) and sqrt2 sin(alpha / 2); both 1
// on the rim.
TEST(Projection, RadiusOfATilt) {
    struct Case {
        double alpha, stereographic, equal_area;
    };
    const Case cases[] = {{0, 0, 0},
                          {30, 0.2679491924311227, 0.3660254037844386},
                          {60, 0.5773502691896257, 0.7071067811865475},
                          {90, 1, 1}};
    for (const Case& c : cases) {
        for (double beta : {0.0, 35.0, 200.0}) {
            const Vec3 v = sample_direction(c.alpha, beta);
            const DiscPoint s = disc_point(Projection::Stereographic, v);
            const DiscPoint e = disc_point(Projection::EqualArea, v);
            EXPECT_NEAR(std::hypot(s.x, s.y), c.stereographic, 1e-12) << c.alpha;
            EXPECT_NEAR(std::hypot(e.x, e.y), c.equal_area, 1e-12) << c.alpha;
            if (c.alpha > 0) {
                EXPECT_NEAR(std::atan2(e.y, e.x), std::atan2(v.y, v.x), 1e-12);  // the azimuth kept
            }
        }
    }
}

TEST(Projection, DirectionAndPointAreInverses) {
    std::mt19937 rng(1813);
    for (Projection p : kBoth) {
        for (int i = 0; i < 200; ++i) {
            Vec3 v = qorv_test::random_unit(rng);
            v.z = std::fabs(v.z);
            const DiscPoint d = disc_point(p, v);
            EXPECT_LT(d.x * d.x + d.y * d.y, 1.0 + 1e-12);
            const Vec3 back = disc_direction(p, d.x, d.y);
            EXPECT_NEAR(back.x, v.x, 1e-12);
            EXPECT_NEAR(back.y, v.y, 1e-12);
            EXPECT_NEAR(back.z, v.z, 1e-12);
        }
    }
}

// The area element against the Jacobian of disc_direction, |dv/dx x dv/dy| by central
// differences, and its integral over the disc: the hemisphere's 2 pi.
TEST(Projection, AreaElementIsTheSolidAnglePerUnitArea) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> u(-0.95, 0.95);
    const double h = 1e-6;
    for (Projection p : kBoth) {
        for (int i = 0; i < 100; ++i) {
            const double x = u(rng), y = u(rng);
            if (x * x + y * y > 0.95) continue;
            const Vec3 a = disc_direction(p, x + h, y), b = disc_direction(p, x - h, y);
            const Vec3 c = disc_direction(p, x, y + h), d = disc_direction(p, x, y - h);
            const Vec3 dx = {(a.x - b.x) / (2 * h), (a.y - b.y) / (2 * h), (a.z - b.z) / (2 * h)};
            const Vec3 dy = {(c.x - d.x) / (2 * h), (c.y - d.y) / (2 * h), (c.z - d.z) / (2 * h)};
            const Vec3 n = {dx.y * dy.z - dx.z * dy.y, dx.z * dy.x - dx.x * dy.z, dx.x * dy.y - dx.y * dy.x};
            EXPECT_NEAR(disc_area_element(p, x, y), std::sqrt(norm2(n)), 1e-6) << projection_name(p);
        }
        // Rings of the disc: the integral of the element over r dr dphi.
        const int rings = 20000;
        double total = 0.0;
        for (int i = 0; i < rings; ++i) {
            const double r = (i + 0.5) / rings;
            total += disc_area_element(p, r, 0.0) * 2 * kPi * r / rings;
        }
        EXPECT_NEAR(total, 2 * kPi, 1e-6) << projection_name(p);
    }
}

// The copper example (a peak at (10, 5, 0), 40 % random), two peaks on {200}, and a
// peak of magnesium's {101}.
struct TextureCase {
    const char* name;
    CrystalSystem system;
    int h, k, l;
    std::vector<Component> components;
};

const TextureCase kTextures[] = {
    {"copper_example_111", CrystalSystem::Cubic, 1, 1, 1, {{"peak", 0.6, 10, 5, 0, 0.2}}},
    {"two_peaks_200", CrystalSystem::Cubic, 2, 0, 0, {{"peak", 0.3, 0, 0, 0, 0.25}, {"peak", 0.4, 30, 40, 60, 0.3}}},
    {"magnesium_101", CrystalSystem::Hexagonal, 1, 0, 1, {{"peak", 0.5, 0, 20, 0, 0.25}}},
};

// Acceptance: in either projection the written grid, each node weighted with the solid
// angle it stands for (4 / (1 + r^2)^2 and 2 per unit area), averages 1 m.r.d. over the
// hemisphere. (The square grid leaves out up to half a cell along the rim, where the cube
// component has four of its poles: a narrower peak there would lose more than 1 %.)
TEST(PoleFigureProjection, DensityAveragesOneOverTheHemisphereInBoth) {
    for (const TextureCase& t : kTextures) {
        const TextureTable table = pole_test::texture(t.components);
        const PoleFigureModel model = pole_test::reflection_model(t.system, t.h, t.k, t.l, table, pole_test::norms(table));
        for (Projection p : kBoth) {
            std::ostringstream written;
            write_pole_figure_table(compute_pole_figure(model, 200, 0.0, p, all_threads), written, 1);
            double weighted = 0.0, weights = 0.0;
            for (const std::vector<double>& node : pole_test::table_rows(written.str())) {
                if (node.empty()) continue;
                const double r2 = node[0] * node[0] + node[1] * node[1];
                if (r2 >= 1.0) continue;
                const double w = p == Projection::EqualArea ? 2.0 : 4.0 / ((1 + r2) * (1 + r2));
                weighted += w * node[2];
                weights += w;
            }
            EXPECT_NEAR(weighted / weights, 1.0, 0.01) << t.name << ", " << projection_name(p);
        }
    }
}

// Acceptance: one peak component shows the same maximum in both. Its true maximum is the
// density at a pole (the rotated plane normal); the grids sample near it. The cube
// component has a pole at the centre node of both grids.
TEST(PoleFigureProjection, SinglePeakHasTheSameMaximumInBoth) {
    struct Case {
        const char* name;
        int h, k, l;
        Component peak;
        int resolution;
        double tolerance;  // relative, from the grid spacing against the peak width
    };
    const Case cases[] = {{"cube_200", 2, 0, 0, {"peak", 0.6, 0, 0, 0, 0.2}, 200, 1e-12},
                          {"turned_111", 1, 1, 1, {"peak", 0.6, 10, 5, 0, 0.2}, 400, 0.003}};
    for (const Case& c : cases) {
        const TextureTable table = pole_test::texture({c.peak});
        const PoleFigureModel model =
            pole_test::reflection_model(CrystalSystem::Cubic, c.h, c.k, c.l, table, pole_test::norms(table));
        double peak = 0.0;  // the largest density at a pole of the upper hemisphere
        for (const Vec3& e : model.normals[1]) {
            if (e.z < 0) continue;
            PoleDensityScratch scratch;
            double value = 0.0;
            pole_densities(model, &e.x, &e.y, &e.z, 1, &value, scratch);
            peak = std::max(peak, value);
        }
        const double stereographic = compute_pole_figure(model, c.resolution, 0.0, Projection::Stereographic, 2).max;
        const double equal_area = compute_pole_figure(model, c.resolution, 0.0, Projection::EqualArea, 2).max;
        EXPECT_NEAR(stereographic, peak, c.tolerance * peak) << c.name;
        EXPECT_NEAR(equal_area, peak, c.tolerance * peak) << c.name;
        EXPECT_NEAR(equal_area, stereographic, c.tolerance * peak) << c.name;
    }
}

// Every equal-area node holds the density of its direction: the value pole_density gives at
// that direction's stereographic point. Clipping, the zeros outside and the cuts follow the
// stereographic grid's rules.
TEST(PoleFigureProjection, EqualAreaNodesHoldTheDensityOfTheirDirection) {
    const TextureTable table = pole_test::texture(
        {{"peak", 0.3, 20, 30, 40, 0.25}, {"fiber", 0.3, 0, 40, 0, 0.3, "y_vec"}, {"peak", 0.2, 70, 10, 5, 0.1}});
    const PoleFigureModel model = pole_test::reflection_model(CrystalSystem::Cubic, 2, 2, 0, table, pole_test::norms(table));
    for (int c : {41, 60}) {
        for (double maximum : {0.0, 2.0}) {
            const PoleFigureResult r = compute_pole_figure(model, c, maximum, Projection::EqualArea, 3);
            ASSERT_EQ(r.values.size(), static_cast<std::size_t>((c + 1) * (c + 1)));
            double min = 1e20, max = 0.0;
            for (int j = 0; j <= c; ++j)
                for (int k = 0; k <= c; ++k) {
                    const double x = grid_coordinate(j, c), y = grid_coordinate(k, c);
                    if (x * x + y * y >= 1.0) {
                        EXPECT_EQ(r.value(j, k), 0.0);
                        continue;
                    }
                    const Vec3 v = disc_direction(Projection::EqualArea, x, y);
                    double expected = pole_density(model, v.x / (1 + v.z), v.y / (1 + v.z));
                    if (maximum > 0 && expected >= maximum) expected = maximum;
                    EXPECT_NEAR(r.value(j, k), expected, 1e-12 * expected) << j << "," << k;
                    min = std::min(min, r.value(j, k));
                    max = std::max(max, r.value(j, k));
                }
            EXPECT_EQ(r.min, min);
            EXPECT_EQ(r.max, max);
            for (int i = 0; i <= c; ++i) {
                EXPECT_EQ(r.cut_x0[i].coordinate, grid_coordinate(i, c));
                EXPECT_EQ(r.cut_x0[i].value, r.value(c / 2, i));
                EXPECT_EQ(r.cut_y0[i].value, r.value(i, c / 2));
            }
            EXPECT_EQ(compute_pole_figure(model, c, maximum, Projection::EqualArea, 1).values, r.values);
        }
    }
}

// The cut y = 0 of the cube component's {200} pole figure: at coordinate x the direction
// at tilt alpha with x = sqrt2 sin(alpha / 2) in the equal-area grid and x = tan(alpha / 2)
// in the stereographic one, where the density is that of a direction (sin alpha, 0,
// cos alpha) near the poles (0, 0, 1) and (1, 0, 0).
TEST(PoleFigureProjection, CutsFollowTheProjection) {
    const TextureTable table = pole_test::texture({{"peak", 0.6, 0, 0, 0, 0.3}});
    const std::vector<double> norm = pole_test::norms(table);
    const PoleFigureModel model = pole_test::reflection_model(CrystalSystem::Cubic, 2, 0, 0, table, norm);
    const double sigma = 0.3 / kFwhmToSigma;
    for (Projection p : kBoth) {
        const PoleFigureResult r = compute_pole_figure(model, 40, 0.0, p, 1);
        for (const CutPoint& point : r.cut_y0) {
            const double x = std::fabs(point.coordinate);
            if (x >= 1.0) continue;
            const double alpha = p == Projection::EqualArea ? 2 * std::asin(x / std::sqrt(2.0)) : 2 * std::atan(x);
            const Vec3 v = {std::sin(alpha), 0, std::cos(alpha)};
            double sum = 0.0;  // the six poles along the axes
            for (const Vec3& e : std::vector<Vec3>{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}})
                sum += std::exp(-((v.x - e.x) * (v.x - e.x) + v.y * v.y + (v.z - e.z) * (v.z - e.z)) /
                                (2 * sigma * sigma));
            const double expected = 0.4 + 4 * kPi / 6 * norm[1] * sum;
            EXPECT_NEAR(point.value, expected, 1e-9 * expected) << projection_name(p) << " x = " << point.coordinate;
        }
    }
}

}  // namespace
