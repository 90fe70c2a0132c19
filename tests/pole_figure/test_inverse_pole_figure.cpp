// The inverse pole figure: the crystal's symmetry operations, the standard triangle, the
// density of crystal directions along a sample direction, and its table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "frame.hpp"
#include "inverse_pole_figure.hpp"
#include "pole_figure.hpp"
#include "pole_test_models.hpp"
#include "test_support.hpp"

using namespace qorv;
using pole_test::Component;

namespace {

Vec3 unit(const Vec3& v) {
    const double n = std::sqrt(norm2(v));
    return {v.x / n, v.y / n, v.z / n};
}

bool same(const Vec3& a, const Vec3& b, double tolerance = 1e-12) {
    return std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance && std::fabs(a.z - b.z) < tolerance;
}

TEST(IpfOption, SampleAxesAndDirections) {
    struct Case {
        const char* value;
        const char* name;
        Vec3 direction;
    };
    const double r = 1 / std::sqrt(2.0);
    for (const Case& c : {Case{"ND", "ND", {0, 0, 1}}, Case{"RD", "RD", {1, 0, 0}}, Case{"TD", "TD", {0, 1, 0}},
                          Case{"1,1,0", "1_1_0", {r, r, 0}}, Case{"0,-2.5,0", "0_-2.5_0", {0, -1, 0}}}) {
        const SampleAxis axis = parse_ipf_option(c.value);
        EXPECT_EQ(axis.name, c.name);
        EXPECT_TRUE(same(axis.direction, c.direction)) << c.value;
    }
    for (const char* bad : {"", "nd", "XD", "1,1", "1,1,1,1", "0,0,0", "a,b,c", "1,,1", "1,1,", ",1,1", "1e999,0,0"}) {
        const qorv_test::FatalStop stop = qorv_test::expect_fatal([&] { parse_ipf_option(bad); });
        EXPECT_EQ(stop.status, status::usage) << bad;
        EXPECT_NE(std::string(stop.what()).find("--ipf takes ND, RD, TD or a sample direction x,y,z (not 0,0,0), "
                                                "not: " + std::string(bad)),
                  std::string::npos);
    }
}

// The operations are orthogonal and form a group, and the distinct images of a plane normal
// are the normals of that plane's equivalent planes, as many as its multiplicity.
TEST(LaueGroup, OrbitsAreTheEquivalentPlanes) {
    struct Case {
        CrystalSystem system;
        std::size_t order;
        std::vector<Miller> families;
    };
    const Case cases[] = {
        {CrystalSystem::Cubic, 48, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {2, 1, 0}, {2, 1, 1}, {3, 2, 1}}},
        {CrystalSystem::Hexagonal, 24, {{0, 0, 2}, {1, 0, 0}, {1, 1, 0}, {1, 0, 1}, {1, 1, 2}, {2, 1, 3}}},
    };
    for (const Case& c : cases) {
        const std::vector<Mat3> group = laue_group(c.system);
        ASSERT_EQ(group.size(), c.order);
        for (const Mat3& g : group) {
            const Mat3 p = g * transpose(g);
            EXPECT_TRUE(same(p.x, {1, 0, 0}) && same(p.y, {0, 1, 0}) && same(p.z, {0, 0, 1}));
            for (const Mat3& h : group) {
                const Mat3 product = g * h;
                EXPECT_TRUE(std::any_of(group.begin(), group.end(), [&](const Mat3& k) {
                    return same(k.x, product.x) && same(k.y, product.y) && same(k.z, product.z);
                }));
            }
        }
        const double a = c.system == CrystalSystem::Cubic ? pole_test::kCopperA : pole_test::kMagnesiumA;
        const double lat_c = c.system == CrystalSystem::Cubic ? 0.0 : pole_test::kMagnesiumC;
        for (const Miller& f : c.families) {
            const int multiplicity = multiplicity_of(c.system, f.h, f.k, f.l);
            std::vector<Vec3> planes;
            for (const Miller& p : equivalent_planes(c.system, f.h, f.k, f.l, multiplicity))
                planes.push_back(crystal_normal(c.system, p, a, lat_c).e);
            std::vector<Vec3> orbit;
            const Vec3 e = crystal_normal(c.system, f, a, lat_c).e;
            for (const Mat3& g : group) {
                const Vec3 image = g * e;
                if (std::none_of(orbit.begin(), orbit.end(), [&](const Vec3& o) { return same(o, image, 1e-9); }))
                    orbit.push_back(image);
            }
            EXPECT_EQ(orbit.size(), static_cast<std::size_t>(multiplicity)) << index_text(f.h, f.k, f.l);
            for (const Vec3& o : orbit)
                EXPECT_TRUE(std::any_of(planes.begin(), planes.end(), [&](const Vec3& p) { return same(o, p, 1e-9); }))
                    << index_text(f.h, f.k, f.l);
        }
    }
}

// Angle at corner i of a spherical triangle between the great circles to the other two.
double spherical_angle(const std::array<Vec3, 3>& t, int i) {
    const Vec3& a = t[i];
    auto towards = [&](const Vec3& b) {  // b's part across a: the tangent at a towards b
        const double d = dot(a, b);
        return unit({b.x - d * a.x, b.y - d * a.y, b.z - d * a.z});
    };
    return std::acos(dot(towards(t[(i + 1) % 3]), towards(t[(i + 2) % 3]))) * 180 / kPi;
}

// 001-101-111 has angles 45, 90 and 60 degrees, 0001-2-1-10-10-10 30, 90 and 90: the excess
// over 180 degrees is the area, 4 pi over the number of copies that tile the sphere. The
// stereographic drawing keeps the angles at its corners, and corner 1 lies on the x axis.
TEST(StandardTriangle, AnglesAreaAndDrawing) {
    struct Case {
        CrystalSystem system;
        double angles[3];
        int copies;
    };
    for (const Case& c : {Case{CrystalSystem::Cubic, {45, 90, 60}, 48}, Case{CrystalSystem::Hexagonal, {30, 90, 90}, 24}}) {
        const StandardTriangle t = standard_triangle(c.system);
        EXPECT_EQ(t.multiplicity, c.copies);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(spherical_angle(t.corner, i), c.angles[i], 1e-9);
        const double excess = (c.angles[0] + c.angles[1] + c.angles[2] - 180) * kPi / 180;
        EXPECT_NEAR(excess * c.copies, 4 * kPi, 1e-9);

        const int per_edge = 2000;
        const std::vector<DiscPoint> outline = triangle_outline(t, Projection::Stereographic, per_edge);
        ASSERT_EQ(outline.size(), 3u * per_edge + 1);
        for (int i = 0; i < 3; ++i) {
            // The drawn edges leaving corner i: towards its next point and from its previous one.
            const DiscPoint& at = outline[i * per_edge];
            const DiscPoint& next = outline[i * per_edge + 1];
            const DiscPoint& previous = outline[(i * per_edge + 3 * per_edge - 1) % (3 * per_edge)];
            const double out = std::atan2(next.y - at.y, next.x - at.x), back = std::atan2(previous.y - at.y, previous.x - at.x);
            const double angle = std::fabs(std::remainder(out - back, 2 * kPi)) * 180 / kPi;
            EXPECT_NEAR(angle, c.angles[i], 0.1) << i;
        }
        EXPECT_NEAR(outline[per_edge].y, 0.0, 1e-12);  // corner 1 on the axis
        EXPECT_GT(outline[2 * per_edge].y, 0.0);        // corner 2 above it
    }
}

// For a direction of integer indices the inverse pole figure is the pole figure of that
// reflection: the same density at every sample direction, for peaks and fibers alike.
TEST(InversePoleFigure, IsThePoleFigureWithTheDirectionsExchanged) {
    const TextureTable table = pole_test::texture({{"peak", 0.3, 20, 30, 40, 0.25},
                                                   {"fiber", 0.2, 10, 50, 0, 0.3, "x_vec"},
                                                   {"peak", 0.2, 70, 10, 5, 0.1},
                                                   {"fiber", 0.1, 0, 20, 30, 0.4, "z_vec"}});
    const std::vector<double> norm = pole_test::norms(table);
    struct Case {
        CrystalSystem system;
        Miller hkl;
    };
    const Case cases[] = {{CrystalSystem::Cubic, {1, 1, 1}}, {CrystalSystem::Cubic, {2, 0, 0}},
                          {CrystalSystem::Cubic, {3, 2, 1}}, {CrystalSystem::Hexagonal, {0, 0, 2}},
                          {CrystalSystem::Hexagonal, {1, 0, 1}}, {CrystalSystem::Hexagonal, {2, 1, 3}}};
    std::mt19937 rng(4242);
    for (const Case& c : cases) {
        const PoleFigureModel pole = pole_test::reflection_model(c.system, c.hkl.h, c.hkl.k, c.hkl.l, table, norm);
        const InversePoleFigureModel inverse = make_inverse_pole_figure_model(c.system, table, norm);
        const double a = c.system == CrystalSystem::Cubic ? pole_test::kCopperA : pole_test::kMagnesiumA;
        const double lat_c = c.system == CrystalSystem::Cubic ? 0.0 : pole_test::kMagnesiumC;
        const Vec3 d = crystal_normal(c.system, c.hkl, a, lat_c).e;
        for (int i = 0; i < 20; ++i) {
            Vec3 s = qorv_test::random_unit(rng);
            s.z = std::fabs(s.z);
            double expected = 0.0, value = 0.0, X = 0.0, sum = 0.0;
            PoleDensityScratch scratch;
            pole_densities(pole, &s.x, &s.y, &s.z, 1, &expected, scratch);
            inverse_pole_densities(inverse, s, &d.x, &d.y, &d.z, 1, &value, &X, &sum);
            EXPECT_NEAR(value, expected, 1e-10 * expected) << index_text(c.hkl.h, c.hkl.k, c.hkl.l);
        }
    }
}

const Projection kBoth[] = {Projection::Stereographic, Projection::EqualArea};

// Acceptance: the written inverse pole figure integrates to 1 over the triangle, taken as
// many times as it tiles the sphere: for a peak anywhere, several peaks with a random
// part, and a hexagonal crystal; along ND and along other sample directions.
TEST(InversePoleFigure, IntegratesToOneOverTheTriangle) {
    struct Case {
        const char* name;
        CrystalSystem system;
        std::vector<Component> components;
        const char* sample;
    };
    const Case cases[] = {
        {"copper_example_ND", CrystalSystem::Cubic, {{"peak", 0.6, 10, 5, 0, 0.2}}, "ND"},
        {"cube_RD", CrystalSystem::Cubic, {{"peak", 0.8, 0, 0, 0, 0.3}}, "RD"},
        {"two_peaks_tilted", CrystalSystem::Cubic, {{"peak", 0.3, 30, 40, 60, 0.25}, {"peak", 0.3, 80, 20, 10, 0.4}}, "1,2,3"},
        {"magnesium_ND", CrystalSystem::Hexagonal, {{"peak", 0.7, 0, 20, 0, 0.3}}, "ND"},
        {"magnesium_TD", CrystalSystem::Hexagonal, {{"peak", 0.5, 40, 60, 15, 0.25}}, "TD"},
    };
    for (const Case& c : cases) {
        const TextureTable table = pole_test::texture(c.components);
        const InversePoleFigureModel model = make_inverse_pole_figure_model(c.system, table, pole_test::norms(table));
        const StandardTriangle triangle = standard_triangle(c.system);
        const SampleAxis sample = parse_ipf_option(c.sample);
        for (Projection p : kBoth) {
            const InversePoleFigureResult r = compute_inverse_pole_figure(model, triangle, sample.direction, 200, p, 2);
            const std::string table_text = inverse_pole_figure_text(r, sample, triangle, p);
            EXPECT_NEAR(pole_test::triangle_mean(table_text, p == Projection::EqualArea, triangle.multiplicity, true), 1.0, 1e-3) << c.name;
            EXPECT_NEAR(pole_test::triangle_mean(table_text, p == Projection::EqualArea, triangle.multiplicity), 1.0, 0.01)
                << c.name << ", " << projection_name(p);
        }
    }
}

// A cube component puts [001] along ND: the ND inverse pole figure peaks at the corner 001
// with the density the {200} pole figure has at its centre. A <111> fiber along ND (its
// [111] turned onto z: Euler beta = acos(1 / sqrt3), gamma = 45) peaks at the corner 111
// with the density of the {111} pole figure's centre.
TEST(InversePoleFigure, PeaksAtTheDirectionAlongTheSampleAxis) {
    struct Case {
        const char* name;
        Component component;
        Miller reflection;
        int corner;
    };
    const double beta = std::acos(1 / std::sqrt(3.0)) * 180 / kPi;
    const Case cases[] = {{"cube", {"peak", 0.6, 0, 0, 0, 0.2}, {2, 0, 0}, 0},
                          {"fiber_111", {"fiber", 0.6, 0, beta, 45, 0.2, "z_vec"}, {1, 1, 1}, 2}};
    for (const Case& c : cases) {
        const TextureTable table = pole_test::texture({c.component});
        const std::vector<double> norm = pole_test::norms(table);
        const PoleFigureResult pole = compute_pole_figure(
            pole_test::reflection_model(CrystalSystem::Cubic, c.reflection.h, c.reflection.k, c.reflection.l, table, norm),
            100, 0.0, all_threads);
        const double centre = pole.value(50, 50);
        EXPECT_EQ(pole.max, centre) << c.name;

        const StandardTriangle triangle = standard_triangle(CrystalSystem::Cubic);
        const InversePoleFigureResult ipf = compute_inverse_pole_figure(
            make_inverse_pole_figure_model(CrystalSystem::Cubic, table, norm), triangle, {0, 0, 1}, 60,
            Projection::Stereographic, all_threads);
        const std::size_t top = std::max_element(ipf.values.begin(), ipf.values.end()) - ipf.values.begin();
        EXPECT_TRUE(same(ipf.directions[top], triangle.corner[c.corner], 1e-12)) << c.name;
        EXPECT_NEAR(ipf.max, centre, 1e-9 * centre) << c.name;
    }
}

// The table: a head, one block per arc of the fan, each node's point, density and direction,
// the point being where the direction is drawn.
TEST(InversePoleFigure, TableHoldsEveryNodeOfTheFan) {
    const TextureTable table = pole_test::texture({{"peak", 0.5, 10, 20, 30, 0.3}});
    for (CrystalSystem system : {CrystalSystem::Cubic, CrystalSystem::Hexagonal}) {
        const StandardTriangle triangle = standard_triangle(system);
        const SampleAxis sample = parse_ipf_option("RD");
        const int c = 6;
        const InversePoleFigureResult r = compute_inverse_pole_figure(
            make_inverse_pole_figure_model(system, table, pole_test::norms(table)), triangle, sample.direction, c,
            Projection::EqualArea, 1);
        const std::string text = inverse_pole_figure_text(r, sample, triangle, Projection::EqualArea);
        EXPECT_EQ(text.rfind("# Inverse pole figure: density of the crystal directions along the sample direction RD "
                             "(1, 0, 0), m.r.d.\n# " +
                                 std::string(system == CrystalSystem::Cubic ? "cubic standard triangle [001] [101] [111]"
                                                                            : "hexagonal standard triangle [0001] "
                                                                              "[2-1-10] [10-10]") +
                                 ", equal-area projection\n",
                             0),
                  0u);
        std::size_t node = 0, blanks = 0;
        for (const std::vector<double>& row : pole_test::table_rows(text)) {
            if (row.empty()) {
                ++blanks;
                continue;
            }
            ASSERT_EQ(row.size(), 6u);
            const Vec3 d = {row[3], row[4], row[5]};
            EXPECT_NEAR(norm2(d), 1.0, 1e-5);
            const DiscPoint p = triangle_point(triangle, Projection::EqualArea, d);
            EXPECT_NEAR(row[0], p.x, 1e-5);
            EXPECT_NEAR(row[1], p.y, 1e-5);
            EXPECT_NEAR(row[2], r.values[node], 1e-5 * r.values[node]);
            ++node;
        }
        EXPECT_EQ(node, static_cast<std::size_t>((c + 1) * (c + 1)));
        EXPECT_EQ(blanks, static_cast<std::size_t>(c + 1));
        EXPECT_EQ(r.min, *std::min_element(r.values.begin(), r.values.end()));
    }
}

TEST(InversePoleFigure, ThreadCountChangesNothingAndAWrongFiberAxisStops) {
    const TextureTable table = pole_test::texture({{"peak", 0.3, 10, 20, 30, 0.3}, {"fiber", 0.3, 0, 30, 0, 0.2, "y_vec"}});
    InversePoleFigureModel model = make_inverse_pole_figure_model(CrystalSystem::Cubic, table, pole_test::norms(table));
    const StandardTriangle triangle = standard_triangle(CrystalSystem::Cubic);
    const InversePoleFigureResult one = compute_inverse_pole_figure(model, triangle, {0, 0, 1}, 80, Projection::Stereographic, 1);
    const InversePoleFigureResult all =
        compute_inverse_pole_figure(model, triangle, {0, 0, 1}, 80, Projection::Stereographic, all_threads);
    EXPECT_EQ(one.values, all.values);
    model.axis[2] = FiberAxis::Invalid;
    const qorv_test::FatalStop stop = qorv_test::expect_fatal(
        [&] { compute_inverse_pole_figure(model, triangle, {0, 0, 1}, 4, Projection::Stereographic, 1); });
    EXPECT_EQ(stop.status, status::bad_value);
    EXPECT_NE(std::string(stop.what()).find("Wrong Fiber axis"), std::string::npos);
}

}  // namespace
