// The orientation scan: rotations, azimuth sampling, the ring integral of one grid point
// against a straightforward reference, acceptance, the maximum and the grid walk.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include "azimuth.hpp"
#include "frame.hpp"
#include "orientation_scan.hpp"
#include "scan_reference.hpp"
#include "test_support.hpp"

using namespace qorv;
using qorv_test::random_unit;

namespace {

constexpr double kDeg = 3.141592653589793 / 180.0;

void expect_vec(const Vec3& v, double x, double y, double z) {
    EXPECT_NEAR(v.x, x, 1e-15);
    EXPECT_NEAR(v.y, y, 1e-15);
    EXPECT_NEAR(v.z, z, 1e-15);
}

TEST(ScanRotations, RightHandedAboutTheLaboratoryAxes) {
    const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vec3 out[3];
    rotate_about_y(axes, 3, 90.0, out);
    expect_vec(out[0], 0, 0, -1);  // x turns away from z
    expect_vec(out[1], 0, 1, 0);
    expect_vec(out[2], 1, 0, 0);   // z turns onto x
    rotate_about_z(axes, 3, 90.0, out);
    expect_vec(out[0], 0, 1, 0);
    expect_vec(out[1], -1, 0, 0);
    expect_vec(out[2], 0, 0, 1);
    rotate_about_y(axes, 1, 180.0, out);
    expect_vec(out[0], -1, 0, 0);
}

TEST(ScanAzimuth, IntervalCountIsTruncatedAtTenthsOfADegree) {
    struct Case {
        double min_phi, max_phi, N;
    };
    const Case cases[] = {
        {0.0, 2.5, 25}, {2.5, 0.0, 25}, {-2.5, 2.5, 50}, {2.4763141305953105, -2.4763141305953105, 49},
        {0.0, 0.15, 1}, {0.0, 0.05, 0}, {1.0, 1.0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(azimuth_interval_count(c.min_phi, c.max_phi), c.N) << c.min_phi;
}

// A table of N components with the given FWHM and measured flags (fractions do not
// enter the scan; the norm array is given directly).
TextureTable make_table(const std::vector<double>& fwhm, const std::vector<std::string>& measured) {
    TextureTable table(fwhm.size() + 1);
    table[0].fraction = 1.0;
    for (std::size_t T = 1; T <= fwhm.size(); ++T) {
        table[T].text_type = "peak";
        table[T].FWHM = fwhm[T - 1];
        table[T].measured = measured[T - 1];
    }
    return table;
}

// Laboratory normals lab[T][0][i] from per-component lists.
ReflectionNormals make_normals(const std::vector<std::vector<Vec3>>& per_component) {
    ReflectionNormals lab(per_component.size() + 1);
    for (std::size_t T = 1; T <= per_component.size(); ++T) lab[T] = {per_component[T - 1]};
    return lab;
}

TEST(ScanModel, SamplesRunFromMinPhiToMaxPhiWithAPositiveStep) {
    const TextureTable table = make_table({0.2}, {"y"});
    const ReflectionNormals lab = make_normals({{{1, 0, 0}}});
    for (double dir : {1.0, -1.0}) {
        const ScanModel m = make_scan_model(lab, 1, table, {0.0, 1.0}, 1.0, 1.0, 40.0, -1.0 * dir, 1.5 * dir);
        // 25 steps of 0.1 degree, rounded up to 26 intervals over the whole 2.5 degrees.
        EXPECT_EQ(m.N, 26);
        EXPECT_DOUBLE_EQ(m.h, 2.5 / 26);
        ASSERT_EQ(m.gy.size(), 27u);
        ASSERT_EQ(m.gz.size(), 27u);
        // g = (sin theta, cos theta cos phi, cos theta sin phi) with theta = 20 degrees.
        const double th = 20.0 * kDeg;
        EXPECT_NEAR(m.gx, std::sin(th), 1e-14);
        for (int j : {0, 10, 26}) {
            const double phi = (-1.0 + 2.5 / 26 * j) * dir * kDeg;
            EXPECT_NEAR(m.gy[j], std::cos(th) * std::cos(phi), 1e-14);
            EXPECT_NEAR(m.gz[j], std::cos(th) * std::sin(phi), 1e-14);
        }
    }
}

// A model of 1 to 3 components with random normals, widths, flags and arc.
ScanModel random_model(std::mt19937& rng, int trial) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const char* flags[] = {"y", "n", "Y", "yes"};
    const int components = 1 + trial % 3;
    const int multip = 2 + trial % 6;
    std::vector<double> fwhm;
    std::vector<std::string> measured;
    std::vector<std::vector<Vec3>> normals(components);
    std::vector<double> norm = {0.02};
    for (int T = 0; T < components; ++T) {
        fwhm.push_back(0.02 + 0.5 * u(rng));
        measured.push_back(flags[(trial + T) % 4]);
        norm.push_back(1.0 + 10.0 * u(rng));
        for (int i = 0; i < multip; ++i) normals[T].push_back(random_unit(rng));
    }
    const double two_theta = 20.0 + 140.0 * u(rng);
    const double half = 0.5 + 20.0 * u(rng);
    const double min_phi = trial % 2 ? half : -half, max_phi = -0.7 * min_phi;  // both directions
    const double F2 = 100 + 1000 * u(rng), LP = 1 + 5 * u(rng);
    // Every other trial makes its first component a fiber about one of the sample's axes,
    // with the sample turned.
    TextureTable table = make_table(fwhm, measured);
    EulerTriple sample;
    if (trial % 2 == 0) {
        const char* axes[] = {"x_vec", "y_vec", "z_vec"};
        table[1].text_type = "fiber";
        table[1].fiber_axis = axes[(trial / 2) % 3];
        sample = EulerTriple{360 * u(rng) - 180, 180 * u(rng), 360 * u(rng) - 180};
    }
    return make_scan_model(make_normals(normals), multip, table, norm, F2, LP, two_theta, min_phi, max_phi, sample);
}

// Fast and straightforward forms agree to 1e-12 relative (intensities far out in the
// tails of narrow Gaussians can fall below the smallest normal double, where no form
// keeps relative precision).
void expect_same_point(const GridPoint& p, const GridPoint& r, const std::string& where) {
    EXPECT_EQ(p.rot_y, r.rot_y) << where;
    EXPECT_EQ(p.rot_z, r.rot_z) << where;
    EXPECT_NEAR(p.intensity_texture, r.intensity_texture, 1e-12 * std::fabs(r.intensity_texture) + 1e-300) << where;
    EXPECT_NEAR(p.intensity_other, r.intensity_other, 1e-12 * std::fabs(r.intensity_other) + 1e-300) << where;
    if (std::isnan(r.alien_texture)) {
        EXPECT_TRUE(std::isnan(p.alien_texture)) << where;
    } else {
        EXPECT_NEAR(p.alien_texture, r.alien_texture, 1e-12 * r.alien_texture) << where;
    }
}

TEST(ScanKernel, GridPointsMatchTheStraightforwardForm) {
    std::mt19937 rng(4242);
    for (int trial = 0; trial < 12; ++trial) {
        const ScanModel model = random_model(rng, trial);
        ScanWorkspace ws = make_scan_workspace(model);
        for (double rot_y : {-70.0, 0.0, 33.0}) {
            turn_about_y(model, rot_y, ws);
            for (double rot_z : {-120.0, -5.0, 0.0, 61.0}) {
                expect_same_point(evaluate_grid_point(model, rot_y, rot_z, ws),
                                  qorv_reference::scan_grid_point(model, rot_y, rot_z),
                                  "trial " + std::to_string(trial));
            }
        }
    }
}

struct WalkText {
    std::string result, map, console;
    ScanMaximum maximum;
};
WalkText walk(const ScanModel& model, const RotationGrid& grid, double tolerance, int threads) {
    std::ostringstream result, map, console;
    WalkText w;
    w.maximum = run_scan(model, grid, tolerance, result, map, console, threads);
    w.result = result.str();
    w.map = map.str();
    w.console = console.str();
    return w;
}

TEST(ScanKernel, WholeGridMatchesTheStraightforwardWalkOnAnyNumberOfThreads) {
    // Blocks of grid points are computed in parallel: shares of a block start in the
    // middle of rows, and a grid of more than one block ends in a partial block.
    std::mt19937 rng(77);
    for (int trial = 0; trial < 3; ++trial) {
        const ScanModel model = random_model(rng, trial + 3);
        const RotationGrid grid{-50.0, 50.0, -173.0, 180.0, 3.4};  // 30 x 104 points, 2 blocks
        const ScanAngles angles = scan_angles(grid);
        ASSERT_EQ(angles.rot_y.size(), 30u);
        ASSERT_EQ(angles.rot_z.size(), 104u);
        std::vector<GridPoint> points(angles.rot_y.size() * angles.rot_z.size());
        ScanWorkspace ws = make_scan_workspace(model);
        compute_grid_points(model, angles, 0, static_cast<long>(points.size()), ws, points.data());
        for (std::size_t p = 0; p < points.size(); p += 7) {
            const double rot_y = angles.rot_y[p / 104], rot_z = angles.rot_z[p % 104];
            expect_same_point(points[p], qorv_reference::scan_grid_point(model, rot_y, rot_z),
                              "point " + std::to_string(p));
        }

        const WalkText one = walk(model, grid, 30.0, 1), two = walk(model, grid, 30.0, 2),
                       three = walk(model, grid, 30.0, 3);
        EXPECT_EQ(one.result, two.result);
        EXPECT_EQ(one.result, three.result);
        EXPECT_EQ(one.map, two.map);
        EXPECT_EQ(one.map, three.map);
        EXPECT_EQ(one.console, three.console);
        EXPECT_EQ(one.maximum.rot_y, three.maximum.rot_y);
        EXPECT_EQ(one.maximum.rot_z, three.maximum.rot_z);

        // The walk itself: same lines, angles and console as the straightforward walk.
        const RotationGrid small{-10.0, 10.0, -20.0, 20.0, 2.5};
        const WalkText fast = walk(model, small, 30.0, 2);
        std::ostringstream result, map, console;
        const ScanMaximum ref = qorv_reference::run_scan(model, small, 30.0, result, map, console);
        EXPECT_EQ(fast.console, console.str());
        const auto lines = [](const std::string& text) {
            std::vector<std::string> out;
            std::istringstream in(text);
            for (std::string line; std::getline(in, line);) out.push_back(line.substr(0, line.find('\t', line.find('\t') + 1)));
            return out;
        };
        EXPECT_EQ(lines(fast.result), lines(result.str()));
        EXPECT_EQ(lines(fast.map), lines(map.str()));
        EXPECT_NEAR(fast.maximum.intensity, ref.intensity, 1e-12 * ref.intensity);
        EXPECT_EQ(fast.maximum.rot_y, ref.rot_y);
        EXPECT_EQ(fast.maximum.rot_z, ref.rot_z);
    }
}

TEST(ScanKernel, SimpsonCoversTheWholeAzimuthRange) {
    // A Gaussian far wider than the ring makes the profile constant: P = norm * multip * F2 * LP.
    const TextureTable table = make_table({1e7}, {"y"});
    const ReflectionNormals lab = make_normals({{{1, 0, 0}, {0, 1, 0}}});
    const double P = 3.0 * 2 * 5.0 * 2.0;
    struct Case {
        double min_phi, max_phi, integral;
    };
    const Case cases[] = {
        {0.0, 2.0, 2.0 * P},    // 20 steps
        {0.0, 2.5, 2.5 * P},    // 25 steps, integrated as 26 intervals over the whole range
        {2.5, 0.0, 2.5 * P},    // downwards, still positive
        {0.0, 0.15, 0.15 * P},  // one step: two intervals
    };
    for (const Case& c : cases) {
        const ScanModel model = make_scan_model(lab, 2, table, {0.0, 3.0}, 5.0, 2.0, 60.0, c.min_phi, c.max_phi);
        ScanWorkspace ws = make_scan_workspace(model);
        turn_about_y(model, 0.0, ws);
        const GridPoint p = evaluate_grid_point(model, 0.0, 0.0, ws);
        EXPECT_NEAR(p.intensity_texture, c.integral, 1e-9 * c.integral) << c.max_phi;
        EXPECT_EQ(p.intensity_other, 0.0);
        EXPECT_EQ(p.alien_texture, 0.0);
    }
}

TEST(ScanKernel, ComponentsSplitByTheExactMeasuredFlag) {
    // Two equal components on the same normals: the one marked "y" is the texture, the
    // other ("Y") counts as other; the random part never enters.
    const TextureTable table = make_table({0.3, 0.3}, {"y", "Y"});
    const ReflectionNormals lab = make_normals({{{0.5, 0.8660254037844386, 0}}, {{0.5, 0.8660254037844386, 0}}});
    const ScanModel model = make_scan_model(lab, 1, table, {123.0, 2.0, 2.0}, 1.0, 1.0, 60.0, -3.0, 3.0);
    ScanWorkspace ws = make_scan_workspace(model);
    turn_about_y(model, 0.0, ws);
    const GridPoint p = evaluate_grid_point(model, 0.0, 0.0, ws);
    EXPECT_GT(p.intensity_texture, 0.0);
    EXPECT_EQ(p.intensity_texture, p.intensity_other);
    EXPECT_DOUBLE_EQ(p.alien_texture, 50.0);
}

TEST(ScanKernel, NoIntensityAtAllGivesAnUndefinedShareThatIsRejected) {
    // A very narrow component whose normal lies far from the ring: every Gaussian underflows.
    const TextureTable table = make_table({0.001}, {"y"});
    const ReflectionNormals lab = make_normals({{{-1, 0, 0}}});
    const ScanModel model = make_scan_model(lab, 1, table, {0.0, 5.0}, 1.0, 1.0, 60.0, -3.0, 3.0);
    ScanWorkspace ws = make_scan_workspace(model);
    turn_about_y(model, 0.0, ws);
    const GridPoint p = evaluate_grid_point(model, 0.0, 0.0, ws);
    EXPECT_EQ(p.intensity_texture, 0.0);
    EXPECT_EQ(p.intensity_other, 0.0);
    EXPECT_TRUE(std::isnan(p.alien_texture));
    EXPECT_FALSE(point_accepted(p.alien_texture, 100.0));
}

TEST(ScanAcceptance, ShareOfOthersAgainstTheStoredTolerance) {
    struct Case {
        double alien, tolerance;
        bool accepted;
    };
    const Case cases[] = {
        {10.0, 10.0, true}, {10.000001, 10.0, false}, {0.0, 0.0, true}, {1e-300, 0.0, false},
        {100.0, 100.0, true}, {std::nan(""), 100.0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(point_accepted(c.alien, c.tolerance), c.accepted) << c.alien;
}

TEST(ScanAcceptance, MaximumKeepsTheFirstOfEqualsAndIgnoresRejectedPoints) {
    ScanMaximum max;
    auto point = [](double y, double z, double I) {
        GridPoint p;
        p.rot_y = y;
        p.rot_z = z;
        p.intensity_texture = I;
        return p;
    };
    update_maximum(point(1, 1, -5.0), true, max);  // not above the start value 0
    EXPECT_EQ(max.intensity, 0.0);
    update_maximum(point(2, 2, 7.0), true, max);
    update_maximum(point(3, 3, 7.0), true, max);   // equal: the first stays
    update_maximum(point(4, 4, 9.0), false, max);  // rejected
    EXPECT_EQ(max.intensity, 7.0);
    EXPECT_EQ(max.rot_y, 2.0);
    EXPECT_EQ(max.rot_z, 2.0);
}

TEST(ScanGrid, ValuesOfTheWalkByRepeatedAddition) {
    struct Case {
        double first, last, step;
        long count;
    };
    const long cap = scan_limits::max_rotation_values;
    const Case cases[] = {
        {-90, 90, 1, 181},
        {0, 0.3, 0.1, 3},    // 0.1 + 0.1 + 0.1 = 0.30000000000000004 lies above 0.3
        {0, 0.2, 0.1, 3},    // 0.1 + 0.1 = 0.2 exactly
        {7, 7, 1, 1},
        {5, -5, 1, 0},
        {0, 999999, 1, cap},  // exactly at the bound
        {0, 1000000, 1, cap + 1},
        {0, 10, 1e-300, cap + 1},
        {1e20, 1e20, 1, cap + 1},  // 1e20 + 1 is 1e20: the walk never leaves its first value
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rotation_value_count(c.first, c.last, c.step, cap), c.count) << c.first << " " << c.last;
    }
    const std::vector<double> v = rotation_values(0, 0.3, 0.1);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[2], 0.1 + 0.1);
}

TEST(ScanGrid, StepsThatCannotWalkTheGridAreRefused) {
    struct Case {
        RotationGrid grid;
        int status;        // 0: accepted
        const char* says;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {{-30, 30, -90, 90, 2}, 0, ""},
        {{5, -5, 0, 0, 1e-30}, 0, ""},  // no rot_y value, one rot_z value
        {{0, 9999, 0, 9999, 1}, 0, ""},  // 10^8 points: the bound itself
        {{-30, 30, -90, 90, 0}, -1, "\n\n\n Error!\n delta_rot = 0; the step of the rotations must be greater than 0."},
        {{-30, 30, -90, 90, -1}, -1, "delta_rot = -1; the step"},
        {{30, -30, -90, 90, 0}, -1, "greater than 0"},
        {{-90, 90, -90, 90, 1e-12}, 1,
         "ERROR! delta_rot = 1e-12 in 'proj/qorv_scan_data.dat' is outside what this program accepts (a step giving "
         "at most 1000000 values of rot_y and of rot_z and at most 100000000 grid points; rot_y from -90 to 90 "
         "would take more than 1000000 values)."},
        {{0, 0, 1e20, 2e20, 1}, 1, "rot_z from 1e+20 to 2e+20 would take more than"},
        {{7, 7, 1e20, 1e20, 1}, 1, "rot_z from 1e+20 to 1e+20 would take more than"},
        {{0, inf, 0, 0, 1}, 1, "rot_y from 0 to inf"},
        {{0, 19999, 0, 9999, 1}, 1, "; the grid would have 20000 x 10000 points)."},
    };
    for (const Case& c : cases) {
        if (c.status == 0) {
            check_rotation_grid(c.grid, "proj/qorv_scan_data.dat");  // goes on
            continue;
        }
        const auto stop = qorv_test::expect_fatal([&] { check_rotation_grid(c.grid, "proj/qorv_scan_data.dat"); });
        EXPECT_EQ(stop.status, c.status) << stop.what();
        EXPECT_NE(std::string(stop.what()).find(c.says), std::string::npos) << stop.what();
    }
}

TEST(ScanGrid, ScansThatWouldRunForHoursAreRefused) {
    // One component with the 6 planes of {200}; an arc of 2000 degrees: 20001 samples.
    const TextureTable table = make_table({0.2}, {"y"});
    const ReflectionNormals lab = make_normals({{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}});
    const ScanModel model = make_scan_model(lab, 6, table, {0.0, 1.0}, 1.0, 1.0, 50.0, -1000.0, 1000.0);
    ASSERT_EQ(model.N, 20000);
    const RotationGrid half{0, 4999, 0, 9999, 1}, full{0, 9999, 0, 9999, 1};
    EXPECT_EQ(scan_gaussians(model, half), 5e7 * 20001 * 6);
    EXPECT_EQ(scan_gaussians(model, full), 1e8 * 20001 * 6);
    check_scan_work(model, half, "p/qorv_scan_data.dat");  // 6.0e12: goes on
    const auto stop = qorv_test::expect_fatal([&] { check_scan_work(model, full, "p/qorv_scan_data.dat"); });
    EXPECT_EQ(stop.status, 1);
    EXPECT_NE(std::string(stop.what()).find("= 1.20006e+13 in 'p/qorv_scan_data.dat'"), std::string::npos)
        << stop.what();
}

TEST(ScanGrid, ProgressInWholePercent) {
    EXPECT_EQ(scan_progress(-30, -30, 30), 0);
    EXPECT_EQ(scan_progress(0, -30, 30), 50);
    EXPECT_EQ(scan_progress(0.2, 0, 0.3), 66);  // 66.67 truncated
    EXPECT_EQ(scan_progress(30, -30, 30), 100);
    EXPECT_EQ(scan_progress(7, 7, 7), 100);  // a single rot_y
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// One measured component broad enough to reach every grid point and one narrow other
// component that lies on the ring's middle only when the sample is not turned about z.
struct TwoComponentScan {
    TextureTable table = make_table({0.5, 0.02}, {"y", "n"});
    ReflectionNormals lab = make_normals({{{0, 1, 0}}, {{0.5, 0.8660254037844386, 0}}});
    ScanModel model = make_scan_model(lab, 1, table, {0.0, 1.0, 1.0}, 1.0, 1.0, 60.0, -2.0, 2.0);
};

TEST(ScanWalk, EveryGridPointInScanOrderWithTheMapAsAGnuplotGrid) {
    TwoComponentScan s;
    std::ostringstream result, map, console;
    // 0, 0.1, 0.2 by repeated addition: 0.30000000000000004 exceeds 0.3, so the nominal
    // end value of rot_y is dropped; rot_z ends exactly on 0.2.
    const RotationGrid grid{0.0, 0.3, 0.0, 0.2, 0.1};
    run_scan(s.model, grid, 100.0, result, map, console, all_threads);
    const auto rows = lines_of(result.str());
    ASSERT_EQ(rows.size(), 1u + 3 * 3);
    EXPECT_EQ(rows[0] + "\n", kResultHeader);
    const char* expected_angles[] = {"0\t0\t", "0\t0.1\t", "0\t0.2\t", "0.1\t0\t", "0.1\t0.1\t",
                                     "0.1\t0.2\t", "0.2\t0\t", "0.2\t0.1\t", "0.2\t0.2\t"};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(rows[i + 1].rfind(expected_angles[i], 0), 0u) << rows[i + 1];
    const auto map_rows = lines_of(map.str());
    ASSERT_EQ(map_rows.size(), 3u * 4);
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(map_rows[4 * r + k].rfind(expected_angles[3 * r + k], 0), 0u);
        EXPECT_EQ(map_rows[4 * r + 3], "");
    }
    EXPECT_EQ(console.str(), "\r scanning... 0 %\r scanning... 33 %\r scanning... 66 %");
}

TEST(ScanWalk, FullToleranceAcceptsOnlyPointsWithoutOtherIntensity) {
    TwoComponentScan s;
    std::ostringstream result, map, console;
    const RotationGrid grid{0.0, 10.0, 0.0, 40.0, 10.0};
    const ScanMaximum max = run_scan(s.model, grid, 0.0, result, map, console, all_threads);  // 100 % in the file
    const auto rows = lines_of(result.str());
    const auto map_rows = lines_of(map.str());
    int with_other = 0, without_other = 0;
    std::size_t m = 0;
    for (std::size_t i = 1; i < rows.size(); ++i, ++m) {
        if (map_rows[m].empty()) ++m;  // row separator
        double y, z, tex, oth, map_y, map_z, map_value;
        std::istringstream(rows[i]) >> y >> z >> tex >> oth;
        std::istringstream(map_rows[m]) >> map_y >> map_z >> map_value;
        EXPECT_EQ(map_y, y);
        EXPECT_EQ(map_z, z);
        if (oth == 0.0) {
            ++without_other;
            EXPECT_EQ(map_value, tex);
            EXPECT_GT(tex, 0.0);
        } else {
            ++with_other;
            EXPECT_EQ(map_value, 0.0) << rows[i];
        }
    }
    EXPECT_GT(with_other, 0);
    EXPECT_GT(without_other, 0);
    EXPECT_GT(max.intensity, 0.0);
}

TEST(ScanWalk, EmptyRangesWriteNoGridPoints) {
    TwoComponentScan s;
    {
        std::ostringstream result, map, console;
        const ScanMaximum max = run_scan(s.model, {10.0, -10.0, 0.0, 40.0, 5.0}, 100.0, result, map, console, all_threads);
        EXPECT_EQ(result.str(), kResultHeader);
        EXPECT_EQ(map.str(), "");
        EXPECT_EQ(console.str(), "");
        EXPECT_EQ(max.intensity, 0.0);
        EXPECT_EQ(max.rot_y, 0.0);
        EXPECT_EQ(max.rot_z, 0.0);
    }
    {
        std::ostringstream result, map, console;
        run_scan(s.model, {0.0, 10.0, 40.0, 0.0, 5.0}, 100.0, result, map, console, all_threads);
        EXPECT_EQ(result.str(), kResultHeader);
        EXPECT_EQ(map.str(), "\n\n\n");
        EXPECT_EQ(console.str(), "\r scanning... 0 %\r scanning... 50 %\r scanning... 100 %");
    }
}

TEST(ScanCompute, PiecesStayWithinRowsAndRowsEndInScanOrder) {
    // Rows of 3000 points: blocks of 2048 start and end in the middle of rows.
    TwoComponentScan s;
    const RotationGrid grid{-2.0, 2.0, 0.0, 2999.0, 1.0};
    const ScanAngles angles = scan_angles(grid);
    const long nz = static_cast<long>(angles.rot_z.size());
    ASSERT_EQ(nz, 3000);
    std::vector<GridPoint> expected(angles.rot_y.size() * nz);
    ScanWorkspace ws = make_scan_workspace(s.model);
    compute_grid_points(s.model, angles, 0, static_cast<long>(expected.size()), ws, expected.data());
    ScanMaximum expected_maximum;
    for (const GridPoint& p : expected) update_maximum(p, point_accepted(p.alien_texture, 30.0), expected_maximum);
    ASSERT_GT(expected_maximum.intensity, 0.0);

    for (int threads : {1, 3}) {
        std::vector<GridPoint> points;
        std::vector<long> rows_done;
        long pieces = 0;
        ScanSink sink;
        sink.points = [&](const GridPoint* p, long count) {
            ASSERT_GT(count, 0);
            const long first = static_cast<long>(points.size());
            EXPECT_EQ(first / nz, (first + count - 1) / nz) << "a piece spans two rows";
            EXPECT_EQ(static_cast<long>(rows_done.size()), first / nz) << "a row ended before its last point";
            points.insert(points.end(), p, p + count);
            ++pieces;
        };
        sink.row_done = [&](long row, double rot_y) {
            EXPECT_EQ(row, static_cast<long>(rows_done.size()));
            EXPECT_EQ(static_cast<long>(points.size()), (row + 1) * nz);
            EXPECT_EQ(rot_y, angles.rot_y[row]);
            rows_done.push_back(row);
        };
        const ScanResult r = compute_scan(s.model, grid, 30.0, threads, sink);
        EXPECT_EQ(r.rot_y_count, 5);
        EXPECT_EQ(r.rot_z_count, 3000);
        EXPECT_EQ(rows_done.size(), 5u);
        EXPECT_GT(pieces, 8);  // 8 blocks, split further at the row ends
        ASSERT_EQ(points.size(), expected.size());
        for (std::size_t p = 0; p < points.size(); ++p) {
            EXPECT_EQ(points[p].rot_y, expected[p].rot_y);
            EXPECT_EQ(points[p].rot_z, expected[p].rot_z);
            EXPECT_EQ(points[p].intensity_texture, expected[p].intensity_texture) << p;
            EXPECT_EQ(points[p].intensity_other, expected[p].intensity_other) << p;
        }
        EXPECT_EQ(r.maximum.intensity, expected_maximum.intensity);
        EXPECT_EQ(r.maximum.rot_y, expected_maximum.rot_y);
        EXPECT_EQ(r.maximum.rot_z, expected_maximum.rot_z);
        // Without a sink the scan gives the same values.
        const ScanResult bare = compute_scan(s.model, grid, 30.0, threads);
        EXPECT_EQ(bare.maximum.intensity, r.maximum.intensity);
        EXPECT_EQ(bare.maximum.rot_z, r.maximum.rot_z);
    }
}

TEST(ScanCompute, RowsWithoutPointsStillEnd) {
    TwoComponentScan s;
    std::vector<double> ends;
    long points = 0;
    ScanSink sink;
    sink.points = [&](const GridPoint*, long count) { points += count; };
    sink.row_done = [&](long, double rot_y) { ends.push_back(rot_y); };
    const ScanResult r = compute_scan(s.model, {0.0, 10.0, 40.0, 0.0, 5.0}, 100.0, all_threads, sink);
    EXPECT_EQ(points, 0);
    EXPECT_EQ(ends, (std::vector<double>{0.0, 5.0, 10.0}));
    EXPECT_EQ(r.rot_y_count, 3);
    EXPECT_EQ(r.rot_z_count, 0);
    EXPECT_EQ(r.maximum.intensity, 0.0);
}

TEST(ScanWriters, TableMapProgressAndMaximumLines) {
    GridPoint points[2];
    points[0] = {-1.5, 30.0, 647952.529516, 1234.5, 0.19016};
    points[1] = {-1.5, 31.5, 2.0, 8.0, 80.0};
    std::ostringstream result, map, console, maximum;
    write_result_header(result);
    write_result_points(result, points, 2);
    EXPECT_EQ(result.str(), std::string(kResultHeader) + "-1.5\t30\t647953\t1234.5\t0.19016\n-1.5\t31.5\t2\t8\t80\n");
    write_map_points(map, points, 2, 10.0);
    write_map_row_end(map);
    EXPECT_EQ(map.str(), "-1.5\t30\t647953\n-1.5\t31.5\t0\n\n");
    write_scan_progress(console, -1.5, {-3.0, 3.0, 0.0, 90.0, 1.5});
    write_scan_progress(console, 4.0, {4.0, 4.0, 0.0, 90.0, 1.5});
    EXPECT_EQ(console.str(), "\r scanning... 25 %\r scanning... 100 %");
    maximum << std::fixed;  // the console's format after the normalization
    write_scan_maximum(maximum, {647952.529516, 0.0, 30.0});
    EXPECT_EQ(maximum.str(), "\n\n Maximum Intensity: 647952.529516 at rot_y = 0.000000 , rot_z = 30.000000\n");
}

TEST(ScanWriters, BlockLinesAsTheStreamWritesThemOnAnyNumberOfThreads) {
    // A block starting in the middle of a row of 7 points, spanning several rows and ending
    // mid-row, long enough to be split between threads; values of all magnitudes, and a row
    // at rot_y = -0 after one at 0 (equal values, different texts).
    const long nz = 7, first = 5, count = 600;
    std::vector<GridPoint> points(count);
    for (long i = 0; i < count; ++i) {
        const long p = first + i, row = p / nz;
        const double rot_y = row == 3 ? 0.0 : row == 4 ? -0.0 : -90.0 + 1.5 * static_cast<double>(row);
        points[i] = {rot_y, 0.1 * static_cast<double>(p % nz),
                     std::pow(10.0, static_cast<double>(i % 13) - 4.0) / 3.0, 1.0 / (i + 1.0),
                     static_cast<double>(i % 23) * 4.4};
    }
    const double tolerance = 50.0;
    std::ostringstream result_stream, map_stream;
    for (long i = 0; i < count; ++i) {
        const GridPoint& g = points[i];
        result_stream << g.rot_y << "\t" << g.rot_z << "\t" << g.intensity_texture << "\t" << g.intensity_other
                      << "\t" << g.alien_texture << "\n";
        map_stream << g.rot_y << "\t" << g.rot_z << "\t" << (g.alien_texture <= tolerance ? g.intensity_texture : 0.0)
                   << "\n";
        if ((first + i) % nz == nz - 1) map_stream << "\n";
    }
    for (const int threads : {1, 2, all_threads}) {
        std::ostringstream result, map, result_only;
        write_scan_block(points.data(), first, count, nz, tolerance, result, &map, threads);
        EXPECT_EQ(result.str(), result_stream.str()) << threads << " threads";
        EXPECT_EQ(map.str(), map_stream.str()) << threads << " threads";
        write_scan_block(points.data(), first, count, nz, tolerance, result_only, nullptr, threads);
        EXPECT_EQ(result_only.str(), result_stream.str()) << threads << " threads, no map";
    }
}

TEST(ScanKernel, FiberAboutTheBeamAxisWeighsTheWholeArcAlike) {
    // Every scattering vector of the ring has the projection sin(theta) on the beam axis x:
    // a fiber about the sample x axis (sample and scan unturned) weighs each plane whose
    // normal has that projection by exp(0) k(sin theta) = (1 / 2pi) / cos(theta) all along the
    // arc, so the integral is the arc width times norm * planes * k * |F|^2 * LP.
    const double two_theta = 60, theta = 30 * kDeg;
    TextureTable table = make_table({0.2}, {"y"});
    table[1].text_type = "fiber";
    table[1].fiber_axis = "x_vec";
    const double ex = std::sin(theta), r = std::cos(theta);
    const ReflectionNormals lab = make_normals({{{ex, r, 0}, {ex, 0, -r}, {ex, -0.6 * r, 0.8 * r}}});
    const double norm = 2.5, F2 = 7, LP = 1.5, k = 1 / (2 * 3.141592653589793) / std::cos(theta);
    for (double width : {3.0, 24.0}) {
        const ScanModel model = make_scan_model(lab, 3, table, {0.0, norm}, F2, LP, two_theta, -width / 2, width / 2);
        ScanWorkspace ws = make_scan_workspace(model);
        turn_about_y(model, 0.0, ws);
        const GridPoint p = evaluate_grid_point(model, 0.0, 0.0, ws);
        const double expected = width * norm * 3 * k * F2 * LP;
        EXPECT_NEAR(p.intensity_texture, expected, 1e-9 * expected) << width;
    }
}

TEST(ScanKernel, FiberAxisTurnsWithTheSample) {
    // Turned about z alone, the sample turns about its own z axis: a fiber about z_vec does
    // not change, wherever its planes lie; a peak component does.
    std::mt19937 rng(99);
    std::vector<Vec3> normals;
    for (int i = 0; i < 6; ++i) normals.push_back(random_unit(rng));
    TextureTable fiber = make_table({0.8}, {"y"});
    fiber[1].text_type = "fiber";
    fiber[1].fiber_axis = "z_vec";
    const TextureTable peak = make_table({0.8}, {"y"});
    auto at = [&](const TextureTable& table, double rot_z) {
        const ScanModel model = make_scan_model(make_normals({normals}), 6, table, {0.0, 1.0}, 1.0, 1.0, 50.0, -30, 30);
        ScanWorkspace ws = make_scan_workspace(model);
        turn_about_y(model, 0.0, ws);
        return evaluate_grid_point(model, 0.0, rot_z, ws).intensity_texture;
    };
    const double f0 = at(fiber, 0.0);
    EXPECT_GT(f0, 1e-3);
    for (double rot_z : {17.0, 90.0, -123.0}) {
        EXPECT_NEAR(at(fiber, rot_z), f0, 1e-9 * f0) << rot_z;
        EXPECT_GT(std::fabs(at(peak, rot_z) - at(peak, 0.0)), 1e-3 * at(peak, 0.0)) << rot_z;
    }
}

}  // namespace
