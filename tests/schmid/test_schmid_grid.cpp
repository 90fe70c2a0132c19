// The orientation grid: its values and size bounds, the fast grid kernel against the
// straightforward form, the grid run with its table, sums and thread independence, and
// the averages and Taylor factors.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iomanip>
#include <random>
#include <sstream>

#include "frame.hpp"
#include "intensity.hpp"
#include "schmid_factors.hpp"
#include "schmid_fixtures.hpp"
#include "schmid_grid.hpp"
#include "schmid_reference.hpp"
#include "slip_systems.hpp"
#include "test_support.hpp"

using namespace qorv;
using qorv_test::expect_fatal;
using schmid_test::count_of;
using schmid_test::kCuA;
using schmid_test::kInvSqrt6;
using schmid_test::kMgA;
using schmid_test::kMgC;
using schmid_test::make_systems;
using schmid_test::make_table;
using schmid_test::number_after;
using schmid_test::Peak;
using schmid_test::split_lines;
using schmid_test::unit;

namespace {

// ---- Grid values and bounds -------------------------------------------------------------

// Alpha and gamma run over their periods (360, and 90 cubic or 60 hexagonal) without the
// end that repeats the start; beta from 0 to 90 with the end when reached. The weights
// add up to the whole of each range: 360 and the period in degrees, and the integral of
// sin(beta) from 0 to 90, which is 1.
TEST(OrientationGridValues, RangesAndSteps) {
    struct Case {
        CrystalSystem system;
        double step;
        std::size_t n_alpha, n_beta, n_gamma;
        double alpha_last, beta_last, gamma_period;
    };
    const Case cases[] = {
        {CrystalSystem::Cubic, 5, 72, 19, 18, 355, 90, 90},
        {CrystalSystem::Hexagonal, 5, 72, 19, 12, 355, 90, 60},
        {CrystalSystem::Cubic, 7, 52, 13, 13, 357, 84, 90},   // 360 and 91 are past the ends
        {CrystalSystem::Cubic, 100, 4, 1, 1, 300, 0, 90},     // only the start of beta and gamma
        {CrystalSystem::Hexagonal, 200, 2, 1, 1, 200, 0, 60},
    };
    for (const Case& c : cases) {
        const OrientationGrid g = orientation_grid(c.system, c.step);
        EXPECT_EQ(g.alpha.size(), c.n_alpha);
        EXPECT_EQ(g.beta.size(), c.n_beta);
        EXPECT_EQ(g.gamma.size(), c.n_gamma);
        EXPECT_EQ(g.alpha.front(), 0.0);
        EXPECT_EQ(g.beta.front(), 0.0);
        EXPECT_EQ(g.alpha.back(), c.alpha_last);
        EXPECT_EQ(g.beta.back(), c.beta_last);
        const long size = static_cast<long>(c.n_alpha * c.n_beta * c.n_gamma);
        EXPECT_EQ(grid_size(g), size);
        EXPECT_EQ(grid_orientation_estimate(c.system, c.step), static_cast<double>(size));
        double alpha = 0, beta = 0, gamma = 0, all = 0;
        for (double w : g.alpha_weight) alpha += w;
        for (double w : g.beta_weight) beta += w;
        for (double w : g.gamma_weight) gamma += w;
        for (long o = 0; o < size; ++o) all += grid_weight(g, o);
        EXPECT_NEAR(alpha, 360, 1e-9);
        EXPECT_NEAR(beta, 1, 1e-12);
        EXPECT_NEAR(gamma, c.gamma_period, 1e-9);
        EXPECT_NEAR(all, 360 * c.gamma_period, 1e-6);
        // Loop order: alpha outer, gamma inner.
        const EulerTriple last = grid_orientation(g, size - 1);
        EXPECT_EQ(last.alpha, g.alpha.back());
        EXPECT_EQ(last.beta, g.beta.back());
        EXPECT_EQ(last.gamma, g.gamma.back());
        if (c.n_gamma > 1) {
            EXPECT_EQ(grid_orientation(g, 1).gamma, g.gamma[1]);
        }
    }
    // Step 5: a beta of 0 stands for the cap up to 2.5 degrees, one of 45 for the band
    // 42.5 .. 47.5, the last one of 90 for 87.5 .. 90; alpha 0 for 5 degrees (357.5 .. 2.5).
    const OrientationGrid g = orientation_grid(CrystalSystem::Cubic, 5);
    const double r = kPi / 180;
    EXPECT_NEAR(g.beta_weight[0], 1 - std::cos(2.5 * r), 1e-15);
    EXPECT_NEAR(g.beta_weight[9], std::cos(42.5 * r) - std::cos(47.5 * r), 1e-15);
    EXPECT_NEAR(g.beta_weight[18], std::cos(87.5 * r), 1e-15);
    EXPECT_NEAR(g.alpha_weight[0], 5, 1e-12);
}

// Steps that cannot end, and steps that end only after an absurd number of orientations
// (a day of work and tens of gigabytes of report), are refused naming file and value.
TEST(GridBounds, StepsAreRefusedBeforeAnyWork) {
    struct Case {
        double step;
        CrystalSystem system;
        bool accepted;
    };
    const Case cases[] = {
        {0.0, CrystalSystem::Cubic, false},
        {-5.0, CrystalSystem::Cubic, false},
        {-0.0, CrystalSystem::Cubic, false},
        {double(NAN), CrystalSystem::Cubic, false},
        {1e-14, CrystalSystem::Cubic, false},  // 180 + step is 180: the angle never advances
        {1e-12, CrystalSystem::Cubic, false},  // advances, 9e13 values per angle
        {0.2, CrystalSystem::Cubic, false},    // 1800 * 451 * 450 = 3.7e8 orientations
        {0.3, CrystalSystem::Cubic, false},    // 1200 * 301 * 300 = 1.08e8
        {0.32, CrystalSystem::Cubic, true},    // 1125 * 282 * 282 = 8.9e7
        {0.25, CrystalSystem::Hexagonal, false},  // 1440 * 361 * 240 = 1.25e8
        {0.5, CrystalSystem::Hexagonal, true},   // 720 * 181 * 120 = 1.6e7
        {5.0, CrystalSystem::Hexagonal, true},
        {1000.0, CrystalSystem::Cubic, true},
        {1e300, CrystalSystem::Cubic, true},
    };
    for (const Case& c : cases) {
        if (c.accepted) {
            check_grid_step("p/qorv_pole_figure_data.dat", c.step, c.system);
            EXPECT_TRUE(grid_step_usable(c.step)) << c.step;
            continue;
        }
        const qorv_test::FatalStop stop =
            expect_fatal([&] { check_grid_step("p/qorv_pole_figure_data.dat", c.step, c.system); });
        EXPECT_EQ(stop.status, 1) << c.step;
        std::ostringstream value;
        value << c.step;
        EXPECT_NE(std::string(stop.what()).find("grid_step = " + value.str() + " in 'p/qorv_pole_figure_data.dat'"),
                  std::string::npos)
            << stop.what();
    }
    for (double bad : {0.0, -5.0, double(NAN), 1e-14}) EXPECT_TRUE(grid_values(0, 90, bad).empty()) << bad;
}

TEST(GridBounds, SlipSystemCountAndGridWork) {
    struct Case {
        int slip_count;
        double orientations;
        int components;
        bool accepted;
    };
    const Case cases[] = {
        {12, 372600, 2, true},        // the copper example at 2 degrees
        {10000, 6859, 10, true},      // 6.9e7 report lines, 6.9e8 weights
        {10001, 1, 0, false},         // more slip systems than any material has
        {1000, 2.0e6, 0, false},      // 2e9 slip-system evaluations
        {100, 1.0e7, 10, true},       // 1e9 evaluations and 1e10 weights exactly
        {2000, 97336, 1000, false},   // 1.9e11 weights
        {1000, 100000, 1000, true},   // 1e11 weights exactly
    };
    for (const Case& c : cases) {
        auto check = [&] { check_slip_system_count("p/Slip-systems.dat", c.slip_count, c.orientations, c.components); };
        if (c.accepted) {
            check();
            continue;
        }
        const qorv_test::FatalStop stop = expect_fatal(check);
        EXPECT_EQ(stop.status, 1);
        EXPECT_NE(std::string(stop.what()).find("number of slip systems = " + std::to_string(c.slip_count) +
                                                " in 'p/Slip-systems.dat'"),
                  std::string::npos)
            << stop.what();
    }
}

// The directions and plane normals of all slip systems are held in every component's
// frame: twelve {111}<110> systems have 12 * (12 + 8) = 240 of them.
TEST(GridBounds, VectorsOfAllComponents) {
    std::vector<SlipSystemText> texts(12, {"110", "111", "s"});
    const std::vector<SlipSystem> systems = make_systems("fcc", kCuA, 0, texts);
    check_slip_vector_count("p/Slip-systems.dat", systems, 0);
    check_slip_vector_count("p/Slip-systems.dat", systems, 41666);  // 9999840 vectors
    const qorv_test::FatalStop stop = expect_fatal([&] { check_slip_vector_count("p/Slip-systems.dat", systems, 41667); });
    EXPECT_EQ(stop.status, 1);
    EXPECT_NE(std::string(stop.what()).find("number of equivalent directions and plane normals = 240 in "
                                            "'p/Slip-systems.dat'"),
              std::string::npos)
        << stop.what();
}

// ---- Kernel against the straightforward form ---------------------------------------------

// The matrix is the rotation itself, to the last bit: the grid's Schmid factors, and with
// them which of two equal pairs is taken, must not change with it.
TEST(EulerMatrixForm, WrittenOutIsTheRotationBitForBit) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> angle(-200, 200), coordinate(-1, 1);
    for (int k = 0; k < 2000; ++k) {
        const EulerTriple e = {angle(rng), angle(rng), angle(rng)};
        const Vec3 v = {coordinate(rng), coordinate(rng), coordinate(rng)};
        const Mat3 m = euler_matrix(e);
        const Vec3 r = rotate(v, e);
        EXPECT_EQ(v.x * m.x.x + v.y * m.x.y + v.z * m.x.z, r.x);
        EXPECT_EQ(v.x * m.y.x + v.y * m.y.y + v.z * m.y.z, r.y);
        EXPECT_EQ(v.x * m.z.x + v.y * m.z.y + v.z * m.z.z, r.z);
    }
}

bool near(double got, double want, double tolerance = 1e-12) {
    return std::fabs(got - want) <= tolerance * std::max(std::fabs(want), 1e-300) || got == want;
}

// Both kernels over orientations first .. first + count - 1: the Schmid factors must be
// the same numbers, the weighted sums the same to 1e-12.
void expect_kernels_agree(const SchmidGridModel& model, const OrientationGrid& grid, long first, long count,
                          const std::string& what) {
    const std::size_t n = static_cast<std::size_t>(count) * model.slip_count;
    const std::size_t width = model.component_count + 1;
    std::vector<double> max_fast(n, -1), max_ref(n, -2), A_fast(width), B_fast(width), A_ref(width), B_ref(width);
    schmid_grid_block(model, grid, first, count, max_fast.data(), A_fast.data(), B_fast.data());
    qorv_reference::schmid_grid_block(model, grid, first, count, max_ref.data(), A_ref.data(), B_ref.data());
    int differing = 0;
    for (std::size_t k = 0; k < n; ++k) differing += max_fast[k] != max_ref[k];
    EXPECT_EQ(differing, 0) << what;
    for (std::size_t T = 1; T < width; ++T) {
        EXPECT_TRUE(near(A_fast[T], A_ref[T])) << what << " A[" << T << "] " << A_fast[T] << " vs " << A_ref[T];
        EXPECT_TRUE(near(B_fast[T], B_ref[T])) << what << " B[" << T << "] " << B_fast[T] << " vs " << B_ref[T];
    }
}

SchmidGridModel model_of(const std::vector<SlipSystem>& systems, const TextureTable& table, const Vec3& load) {
    std::ostringstream sink;
    const std::vector<double> norm = normalize_components(table, sink, nullptr, all_threads);
    return make_grid_model(systems, rotate_into_components(systems, table), table, norm, load);
}

// Random slip-system lists, loads, components and grids, cubic and hexagonal. Loads
// along crystal axes are mixed in: they make many pairs share their Schmid factor.
TEST(GridKernel, MatchesTheStraightforwardFormOnRandomInputs) {
    const std::vector<SlipSystemText> cubic = {{"110", "111", "a"}, {"111", "110", "b"}, {"112", "111", "c"},
                                               {"111", "112", "d"}, {"111", "123", "e"}, {"100", "110", "f"}};
    const std::vector<SlipSystemText> hexagonal = {{"110", "001", "a"}, {"110", "100", "b"}, {"110", "101", "c"},
                                                   {"113", "112", "d"}, {"100", "110", "e"}};
    const std::vector<Vec3> axes = {unit(0, 0, 1), unit(0, 1, 1), unit(1, 1, 1), unit(1, 2, 3), unit(1, 0, 0)};
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> u01(0, 1);
    for (int trial = 0; trial < 24; ++trial) {
        const bool hex = trial % 2 == 1;
        const std::vector<SlipSystemText>& pool = hex ? hexagonal : cubic;
        std::vector<SlipSystemText> texts;
        for (const SlipSystemText& t : pool)
            if (u01(rng) < 0.5) texts.push_back(t);
        if (texts.empty()) texts.push_back(pool[trial % pool.size()]);
        if (trial % 3 == 0) texts.push_back(texts.front());  // a family named twice
        const std::vector<SlipSystem> systems =
            make_systems(hex ? "hcp" : (trial % 4 == 0 ? "bcc" : "fcc"), hex ? kMgA : kCuA, kMgC, texts);
        std::vector<Peak> peaks;
        const int N = static_cast<int>(u01(rng) * 4);
        for (int T = 0; T < N; ++T)
            peaks.push_back({0.2, 360 * u01(rng), 180 * u01(rng), 360 * u01(rng), 0.03 + 0.9 * u01(rng)});
        const Vec3 load = trial % 3 == 2 ? axes[trial % axes.size()]
                                         : unit(u01(rng) - 0.5, u01(rng) - 0.5, u01(rng) - 0.5);
        const SchmidGridModel model = model_of(systems, make_table(peaks), load);
        const double step = 6 + 25 * u01(rng);
        const OrientationGrid grid = orientation_grid(hex ? CrystalSystem::Hexagonal : CrystalSystem::Cubic, step);
        const long size = grid_size(grid);
        const long first = static_cast<long>(u01(rng) * size / 2);
        expect_kernels_agree(model, grid, first, std::min(size - first, 300L), "trial " + std::to_string(trial));
    }
}

// Pairs right at the bounds of the real-pair test, where the angle itself decides: one
// direction against plane normals at angles around 89.9 and 90.1 degrees, each normal its
// own slip system. Loaded at 45 degrees in their plane, a real pair has m near 1/2.
TEST(GridKernel, RealPairBoundsAsTheAngleDecides) {
    const double angles[] = {89.8, 89.885, 89.89, 89.9, 89.9 + 1e-9, 89.905, 89.91, 89.914, 89.95, 90.0,
                             90.05, 90.086, 90.09, 90.1 - 1e-9, 90.1, 90.11, 90.2};
    const bool real[] = {false, false, false, false, true, true, true, true, true, true,
                         true, true, true, true, false, false, false};
    std::vector<SlipSystem> systems;
    for (double a : angles) {
        SlipSystem s;
        s.text = {"100", "100", "s"};
        s.directions = {{1, 0, 0}};
        s.planes = {{1, 0, 0}};
        s.b = {unit(1, 0, 0)};
        const double r = a * kPi / 180;
        s.n = {unit(std::cos(r), std::sin(r), 0)};
        systems.push_back(s);
    }
    const SchmidGridModel model = model_of(systems, make_table({{0.5, 0, 0, 0, 0.2}}), unit(1, 1, 0));
    const OrientationGrid grid = orientation_grid(CrystalSystem::Cubic, 1000);  // (0, 0, 0) alone
    std::vector<double> max(systems.size()), A(2), B(2);
    schmid_grid_block(model, grid, 0, 1, max.data(), A.data(), B.data());
    for (std::size_t k = 0; k < systems.size(); ++k) {
        // Exactly at 89.9 and 90.1 rounding decides; the straightforward form rules there.
        if (angles[k] == 89.9 || angles[k] == 90.1) continue;
        EXPECT_EQ(max[k] > 0.4, real[k]) << angles[k] << " " << max[k];
    }
    expect_kernels_agree(model, grid, 0, 1, "bounds");
}

// A slip system built by hand: unit directions b and plane normals n (index triples
// are placeholders).
SlipSystem hand_system(const std::vector<Vec3>& b, const std::vector<Vec3>& n) {
    SlipSystem s;
    s.text = {"100", "100", "s"};
    s.directions.assign(b.size(), {1, 0, 0});
    s.planes.assign(n.size(), {1, 0, 0});
    s.b = b;
    s.n = n;
    return s;
}

// Two directions in the plane (001) under a load along [111] have the Schmid factor 1/3
// each; turning the second one by eps in the plane raises its factor by eps/3. Factors
// within 1e-9 of each other are tied and the first pair in loop order gives the weights,
// whichever one rounding (here eps) makes larger; beyond that the larger one does. The
// component (0, 60, 0) weights the two pairs differently: the first direction is its
// own, the second and the normal are 60 degrees off.
TEST(GridKernel, TiedPairsTheFirstInLoopOrderGivesTheWeights) {
    const struct {
        double eps;
        bool first_wins;
    } cases[] = {{0, true}, {3e-12, true}, {-3e-12, true}, {3e-10, true}, {3e-8, false}, {-3e-8, true}};
    const TextureTable table = make_table({{0.5, 0, 60, 0, 1.0}});
    const OrientationGrid at_zero = orientation_grid(CrystalSystem::Cubic, 1000);
    const Vec3 load = unit(1, 1, 1), b1 = unit(1, 0, 0), n = unit(0, 0, 1);
    auto weight_sum = [&](const std::vector<Vec3>& b, double* factor) {
        double max[1], A[2] = {0, 0}, B[2] = {0, 0};
        schmid_grid_block(model_of({hand_system(b, {n})}, table, load), at_zero, 0, 1, max, A, B);
        if (factor) *factor = max[0];
        return B[1];
    };
    for (const auto& c : cases) {
        const Vec3 b2 = unit(c.eps, 1, 0);
        double m = 0;
        const double both = weight_sum({b1, b2}, &m);
        const double first = weight_sum({b1}, nullptr), second = weight_sum({b2}, nullptr);
        ASSERT_GT(std::fabs(first - second), 0.1 * first);
        EXPECT_NEAR(m, (1 + std::max(c.eps, 0.0)) / 3, 1e-12) << c.eps;
        EXPECT_NEAR(both, c.first_wins ? first : second, 1e-12 * first) << c.eps;
    }
}

// Basal slip loaded along c has no pair with m > 0: the slip system adds 0 to the plain
// sums and, having no weights, nothing to the component's weight sum. Prism slip loaded
// along x at the component's own orientation has both weights norm * exp(0) and the
// factor sqrt3/4.
TEST(GridKernel, SlipSystemWithoutShearAddsNoWeight) {
    const std::vector<SlipSystem> systems =
        make_systems("hcp", kMgA, kMgC, {{"110", "001", "basal"}, {"110", "100", "prism"}});
    const TextureTable table = make_table({{0.5, 0, 0, 0, 0.3}});
    std::ostringstream sink;
    const std::vector<double> norm = normalize_components(table, sink, nullptr, all_threads);
    const OrientationGrid at_zero = orientation_grid(CrystalSystem::Cubic, 1000);
    double max[2];
    double A[2] = {0, 0}, B[2] = {0, 0};
    const SchmidGridModel along_c = model_of(systems, table, unit(0, 0, 1));
    schmid_grid_block(along_c, at_zero, 0, 1, max, A, B);
    EXPECT_EQ(max[0], 0.0);
    EXPECT_EQ(max[1], 0.0);
    EXPECT_EQ(A[1], 0.0);
    EXPECT_EQ(B[1], 0.0);

    const SchmidGridModel along_x = model_of({systems[1]}, table, unit(1, 0, 0));
    schmid_grid_block(along_x, at_zero, 0, 1, max, A, B);
    EXPECT_NEAR(max[0], std::sqrt(3.0) / 4, 1e-12);
    // The one orientation stands for the whole grid: 360 degrees x 1 x 90 degrees.
    EXPECT_NEAR(B[1], 360 * 90 * norm[1] * norm[1], 1e-12 * 360 * 90 * norm[1] * norm[1]);
    EXPECT_NEAR(A[1] / B[1], std::sqrt(3.0) / 4, 1e-12);
}

// ---- The grid run --------------------------------------------------------------------------

struct GridFixture {
    std::vector<SlipSystem> systems;
    TextureTable table;
    std::vector<double> norm;
    Vec3 load;
    CrystalSystem system;
};

GridFixture cubic_fixture(const std::vector<Peak>& peaks, const Vec3& load) {
    GridFixture f;
    f.systems = make_systems("fcc", kCuA, 0, {{"110", "111", "octahedral"}, {"112", "111", "twin"}});
    f.table = make_table(peaks);
    std::ostringstream sink;
    f.norm = normalize_components(f.table, sink, nullptr, all_threads);
    f.load = load;
    f.system = CrystalSystem::Cubic;
    return f;
}

// The shipped examples: copper with the twelve named {111}<110> systems, cube and
// Goss-like components, load along z; magnesium with basal, prismatic and both
// pyramidal systems, basal and tilted components, load along x.
GridFixture copper_example() {
    GridFixture f;
    std::vector<SlipSystemText> texts;
    for (const char* name : {"A2", "A3", "A6", "B2", "B4", "B5", "C1", "C3", "C5", "D1", "D4", "D6"})
        texts.push_back({"110", "111", name});
    f.systems = make_systems("fcc", kCuA, 0, texts);
    f.table = make_table({{0.3, 0, 0, 0, 0.2}, {0.3, 90, 90, 45, 0.2}});
    std::ostringstream sink;
    f.norm = normalize_components(f.table, sink, nullptr, all_threads);
    f.load = unit(0, 0, 1);
    f.system = CrystalSystem::Cubic;
    return f;
}

GridFixture magnesium_example() {
    GridFixture f;
    f.systems = make_systems("hcp", kMgA, kMgC,
                             {{"110", "001", "basal"}, {"110", "100", "prismatic"}, {"110", "101", "pyramidal_a"},
                              {"113", "112", "pyramidal_c+a"}});
    f.table = make_table({{0.5, 0, 0, 0, 0.25}, {0.2, 0, 30, 0, 0.25}});
    std::ostringstream sink;
    f.norm = normalize_components(f.table, sink, nullptr, all_threads);
    f.load = unit(1, 0, 0);
    f.system = CrystalSystem::Hexagonal;
    return f;
}

SchmidGridModel grid_model(const GridFixture& f) {
    return make_grid_model(f.systems, rotate_into_components(f.systems, f.table), f.table, f.norm, f.load);
}

GridSums run_grid(const GridFixture& f, double step, std::string* report_text = nullptr,
                  std::string* console_text = nullptr, int threads = all_threads) {
    std::ostringstream console, report;
    const GridSums sums =
        run_orientation_grid(console, report, grid_model(f), orientation_grid(f.system, step), threads);
    if (report_text) *report_text = report.str();
    if (console_text) *console_text = console.str();
    return sums;
}

// The random sums are summed in the same order from the same numbers: equal. The
// weighted sums agree to 1e-12.
void expect_same_sums(const GridSums& got, const GridSums& want, const std::string& what) {
    ASSERT_EQ(got.A.size(), want.A.size());
    for (std::size_t T = 1; T < want.A.size(); ++T) {
        EXPECT_TRUE(near(got.A[T], want.A[T])) << what << " A[" << T << "] " << got.A[T] << " vs " << want.A[T];
        EXPECT_TRUE(near(got.B[T], want.B[T])) << what << " B[" << T << "] " << got.B[T] << " vs " << want.B[T];
    }
    EXPECT_EQ(got.C, want.C) << what;
    EXPECT_EQ(got.D, want.D) << what;
    EXPECT_EQ(got.R, want.R) << what;
    EXPECT_EQ(got.K, want.K) << what;
}

// The examples (at coarser steps than their own 5 degrees, which the straightforward form
// takes seconds for): the same table, console and sums as the straightforward form, on
// one thread and on two.
TEST(GridRun, ExamplesMatchTheStraightforwardForm) {
    const struct {
        const char* name;
        GridFixture fixture;
        double step;
    } cases[] = {{"copper", copper_example(), 10}, {"magnesium", magnesium_example(), 7}};
    for (const auto& c : cases) {
        const SchmidGridModel model = grid_model(c.fixture);
        const OrientationGrid grid = orientation_grid(c.fixture.system, c.step);
        std::ostringstream ref_console, ref_report;
        const GridSums want = qorv_reference::run_orientation_grid(ref_console, ref_report, model, grid);
        for (int threads : {1, 2}) {
            std::ostringstream console, report;
            const GridSums got = run_orientation_grid(console, report, model, grid, threads);
            const std::string what = std::string(c.name) + " on " + std::to_string(threads) + " threads";
            expect_same_sums(got, want, what);
            EXPECT_TRUE(report.str() == ref_report.str()) << what;
            EXPECT_EQ(console.str(), ref_console.str()) << what;
        }
    }
}

// Sums and table do not depend on the number of threads, also where blocks of the grid
// end inside an alpha row and with many slip systems (one orientation per block).
TEST(GridRun, SameForAnyNumberOfThreads) {
    GridFixture many = cubic_fixture({{0.3, 10, 20, 30, 0.3}, {0.2, 45, 45, 0, 0.1}}, unit(1, 2, 2));
    const std::vector<SlipSystem> two = many.systems;
    for (int k = 0; k < 5000; ++k) many.systems.push_back(two[k % 2]);
    for (const auto& [fixture, step] : {std::pair<GridFixture, double>{copper_example(), 7},
                                        std::pair<GridFixture, double>{many, 45}}) {
        std::string report1, console1, report3, console3;
        GridSums one, three;
        one = run_grid(fixture, step, &report1, &console1, 1);
        three = run_grid(fixture, step, &report3, &console3, 3);
        EXPECT_EQ(one.A, three.A);
        EXPECT_EQ(one.B, three.B);
        EXPECT_EQ(one.C, three.C);
        EXPECT_EQ(one.R, three.R);
        EXPECT_TRUE(report1 == report3);
        EXPECT_EQ(console1, console3);
    }
}

// The table is written as the report stream writes numbers, also in a notation other
// than the default one.
TEST(GridRun, TableLinesAsTheStreamWritesThem) {
    OrientationGrid grid;
    grid.alpha = {0.0, 0.1 + 0.2};
    grid.beta = {-90.0, -0.0};
    grid.gamma = {1e-7, 123456789.0};
    const double max[] = {0.408248290463863, 1.0 / 3.0, 1e-300, 5e-324, 0.5, 0.0, 12.5, 2.0 / 3.0};
    for (int mode = 0; mode < 3; ++mode) {
        std::ostringstream stream;
        if (mode == 1) stream << std::setprecision(3);
        if (mode == 2) stream << std::fixed << std::setprecision(4);
        std::ostringstream want;
        want.flags(stream.flags());
        want.precision(stream.precision());
        for (long o = 0; o < 8; ++o) {
            const EulerTriple e = grid_orientation(grid, o);
            want << e.alpha << "\t" << e.beta << "\t" << e.gamma << "\t" << max[o] << "\n";
        }
        std::string text;
        append_grid_lines(text, stream, grid, 0, 8, 1, max);
        EXPECT_EQ(text, want.str()) << mode;
    }
}

TEST(GridRun, RandomAverageOverTheCubicGridWithStep5) {
    const GridFixture f = cubic_fixture({{0.5, 0, 0, 0, 0.2}}, unit(0, 0, 1));
    std::string report, console;
    const GridSums sums = run_grid(f, 5, &report, &console);
    const long long orientations = 72 * 19 * 18;
    // The volume of the grid's ranges: 360 degrees, 1 (sin beta over 0 .. 90), 90 degrees.
    EXPECT_NEAR(sums.K[0], 360 * 90, 1e-6);
    EXPECT_NEAR(sums.K[1], 360 * 90, 1e-6);
    EXPECT_NEAR(sums.D, 2 * 360 * 90, 1e-6);

    // Report: the header, then one line per orientation and slip system.
    const std::vector<std::string> lines = split_lines(report);
    ASSERT_EQ(static_cast<long long>(lines.size()), 3 + 2 * orientations);
    EXPECT_EQ(lines[2], " alfa\tbeta\tgamma\t max_schmid");
    // At the first orientation (0, 0, 0) both families reach 1/sqrt6 ({112}<111> twinning
    // in fcc: [11-2] in (111) against [001]: (2/sqrt6)(1/sqrt3) = sqrt2/3 = 0.471405).
    EXPECT_EQ(lines[3], "0\t0\t0\t0.408248");
    EXPECT_EQ(lines[4], "0\t0\t0\t0.471405");
    EXPECT_EQ(lines.back().rfind("355\t90\t85\t", 0), 0u);
    // Progress after each alpha value: 100 alpha / 355.
    EXPECT_EQ(console.rfind(" processing: 0 % \r processing: 1 % \r processing: 2 % \r", 0), 0u);
    EXPECT_NE(console.find(" processing: 98 % \r processing: 100 % \r"), std::string::npos);

    // Printed averages: the Taylor factors are reciprocals, and the slip-system averages
    // total n_s times the plain average.
    std::ostringstream out, results;
    out << std::fixed << std::setprecision(6);
    write_texture_averages(out, results, schmid_averages(sums));
    write_random_averages(out, results, f.systems, schmid_averages(sums));
    const std::string r = results.str();
    const double schmid_rand = number_after(r, " schmid[rand.] = ");
    EXPECT_NEAR(schmid_rand * number_after(r, "\t M_Taylor = "), 1.0, 1e-5);
    const double a0 = number_after(r, " aver_schmid_rand_octahedral = ");
    const double a1 = number_after(r, " aver_schmid_rand_twin = ");
    EXPECT_NEAR(a0 + a1, 2 * schmid_rand, 2e-6);
    EXPECT_NEAR(sums.R[0] / sums.K[0] + sums.R[1] / sums.K[1], 2 * sums.C / sums.D, 1e-12);
    const std::string c = out.str();
    EXPECT_NEAR(number_after(c, "\n aver_schmid_rand = "), number_after(c, " schmid[rand.] = "), 1e-6);
    EXPECT_NEAR(number_after(c, "\t aver Taylor = "), number_after(c, "\t M_Taylor = "), 1e-6);
}

// The random average is one over uniformly distributed orientations, whatever the load
// direction: for fcc {111}<110> the mean of the largest Schmid factor is 0.45236 (1/<m> =
// 2.2106; a Monte-Carlo over 4 million uniform random rotations gives 0.45236 +- 0.00002
// for each of these loads, a 4-million-point Fibonacci sphere of crystal-frame load
// directions 0.452351). The grid of step 5 meets it within 0.001 (the plain average
// over the old partial grid gave 0.441186 for [111]).
TEST(GridRun, RandomAverageIsTheUniformOrientationMean) {
    for (const Vec3& load : {unit(0, 0, 1), unit(0, 1, 1), unit(1, 1, 1), unit(1, 2, 3), unit(0.3, -0.7, 0.2)}) {
        GridFixture f = cubic_fixture({}, load);
        f.systems.resize(1);
        const SchmidAverages averages = schmid_averages(run_grid(f, 5));
        EXPECT_NEAR(averages.random, 0.45236, 0.001) << load.x << " " << load.y << " " << load.z;
        EXPECT_NEAR(averages.random_taylor, 2.2106, 0.005) << load.x << " " << load.y << " " << load.z;
    }
    // hcp basal and prismatic slip: each is one Schmid factor per plane of a three-direction
    // star, and the uniform mean of the largest is 1/pi for both (a 2-million-point
    // Fibonacci sphere gives 0.318310).
    for (const Vec3& load : {unit(1, 0, 0), unit(0, 0, 1), unit(1, 2, 3)}) {
        GridFixture f = magnesium_example();
        f.systems.resize(2);
        f.load = load;
        const SchmidAverages averages = schmid_averages(run_grid(f, 5));
        ASSERT_EQ(averages.slip_system.size(), 2u);
        EXPECT_NEAR(averages.slip_system[0], 1 / kPi, 0.001) << "basal " << load.x << " " << load.y << " " << load.z;
        EXPECT_NEAR(averages.slip_system[1], 1 / kPi, 0.001) << "prism " << load.x << " " << load.y << " " << load.z;
        EXPECT_NEAR(averages.mean, 1 / kPi, 0.001);
        EXPECT_NEAR(averages.mean_taylor, kPi, 0.01);
    }
}

// A sharp component at the cube orientation weights the grid around (0, 0, 0) only, so
// its average is the cube's own Schmid factor 1/sqrt6 and its Taylor factor sqrt6.
TEST(GridRun, SharpCubeComponentHasTheCubeSchmidFactor) {
    GridFixture octahedral = cubic_fixture({{0.5, 0, 0, 0, 0.05}}, unit(0, 0, 1));
    octahedral.systems.resize(1);
    const SchmidAverages averages = schmid_averages(run_grid(octahedral, 5));
    ASSERT_EQ(averages.texture.size(), 2u);
    EXPECT_NEAR(averages.texture[1], kInvSqrt6, 1e-3);
    EXPECT_NEAR(averages.texture_taylor[1], std::sqrt(6.0), 1e-2);
}

// The walk hands its rows on in grid order, each orientation once, and the report table
// is exactly their lines; the sums do not depend on whether a table is written.
TEST(GridRun, RowsComeInGridOrderAndMakeTheReportTable) {
    const GridFixture f = magnesium_example();
    const SchmidGridModel model = grid_model(f);
    const OrientationGrid grid = orientation_grid(f.system, 5);
    std::ostringstream format;
    std::string table;
    long next = 0, handed = 0;
    const GridSums sums = schmid_grid_sums(model, grid, [&](const GridRows& rows) {
        EXPECT_EQ(rows.first, next);
        EXPECT_GT(rows.count, 0);
        ASSERT_GE(rows.max.size(), static_cast<std::size_t>(rows.count * model.slip_count));
        next = rows.first + rows.count;
        ++handed;
        append_grid_lines(table, format, grid, rows.first, rows.count, model.slip_count, rows.max.data());
    }, all_threads);
    EXPECT_EQ(next, grid_size(grid));
    EXPECT_GT(handed, 1);  // a grid of many blocks goes in parts

    std::string report;
    const GridSums written = run_grid(f, 5, &report);
    EXPECT_EQ(report, "\n\n alfa\tbeta\tgamma\t max_schmid\n" + table);
    expect_same_sums(sums, written, "without a table");
}

// One physical orientation written as different Euler triples: the cube as (0, 0, 0),
// (90, 0, 0) and (270, 0, 0) (turns about the cube axis z), the Goss-like orientation
// (90, 90, 45) also with gamma + 90 (the crystal's fourfold axis) and as (270, 90, 135)
// (the twofold crystal axis x: (alpha + 180, 180 - beta, 180 - gamma)); in hcp gamma + 60
// (the sixfold c axis) and the same twofold turn. The weighted averages are the same.
TEST(GridRun, EquivalentTriplesOfAComponentGiveTheSameAverage) {
    const struct {
        const char* what;
        const char* crystal;
        std::vector<SlipSystemText> texts;
        Vec3 load;
        std::vector<std::array<double, 3>> triples;
    } cases[] = {
        {"cube", "fcc", {{"110", "111", "s"}}, unit(0, 0, 1), {{0, 0, 0}, {90, 0, 0}, {270, 0, 0}, {0, 0, 180}}},
        {"cube, general load", "fcc", {{"110", "111", "s"}}, unit(1, 2, 3), {{0, 0, 0}, {90, 0, 0}, {270, 0, 0}}},
        {"Goss", "fcc", {{"110", "111", "s"}}, unit(0, 0, 1), {{90, 90, 45}, {90, 90, 135}, {270, 90, 135}}},
        {"tilted basal", "hcp", {{"110", "100", "prism"}, {"110", "101", "pyr"}}, unit(1, 0, 0),
         {{0, 30, 0}, {0, 30, 60}, {180, 150, 180}}},
    };
    for (const auto& c : cases) {
        const bool hex = crystal_system(c.crystal) == CrystalSystem::Hexagonal;
        const std::vector<SlipSystem> systems = make_systems(c.crystal, hex ? kMgA : kCuA, kMgC, c.texts);
        std::vector<double> averages;
        for (const auto& t : c.triples) {
            GridFixture f;
            f.systems = systems;
            f.table = make_table({{0.5, t[0], t[1], t[2], 0.2}});
            std::ostringstream sink;
            f.norm = normalize_components(f.table, sink, nullptr, all_threads);
            f.load = c.load;
            f.system = hex ? CrystalSystem::Hexagonal : CrystalSystem::Cubic;
            const GridSums sums = run_grid(f, 10);
            averages.push_back(sums.A[1] / sums.B[1]);
        }
        for (std::size_t k = 1; k < averages.size(); ++k)
            EXPECT_NEAR(averages[k], averages[0], 1e-6) << c.what << " triple " << k;
    }
}

// The random averages belong to the crystal and the grid, not to the texture: a run
// without components gets the same numbers as one with components.
TEST(GridRun, RandomAveragesWithoutComponents) {
    const GridFixture with = cubic_fixture({{0.5, 10, 20, 30, 0.2}}, unit(1, 1, 2));
    const GridFixture without = cubic_fixture({}, unit(1, 1, 2));
    const GridSums a = run_grid(with, 15), b = run_grid(without, 15);
    EXPECT_EQ(b.A.size(), 1u);
    EXPECT_EQ(a.C, b.C);
    EXPECT_EQ(a.D, b.D);
    EXPECT_EQ(a.R, b.R);
    EXPECT_NEAR(b.K[0], 360 * 90, 1e-6);
    EXPECT_GT(b.C / b.D, 0.3);
    std::ostringstream out, results;
    write_texture_averages(out, results, schmid_averages(b));
    EXPECT_EQ(results.str().rfind("\n\nAverage Schmid- and Taylor-factors of texture components:\n schmid[rand.] = ", 0), 0u);
    EXPECT_EQ(count_of(results.str(), "schmid[tex_"), 0);
}

// Without slip systems there is nothing to average: the results are not numbers and
// print as the stream prints them; the progress lines still run.
TEST(Averages, NoSlipSystemsGiveNotANumber) {
    GridFixture f = cubic_fixture({{0.5, 0, 0, 0, 0.2}}, unit(0, 0, 1));
    f.systems.clear();
    std::string console;
    const GridSums sums = run_grid(f, 30, nullptr, &console);
    EXPECT_EQ(sums.D, 0);
    // Alpha 0, 30, ..., 330: 100 alpha / 330 percent.
    EXPECT_EQ(console,
              " processing: 0 % \r processing: 9 % \r processing: 18 % \r processing: 27 % \r processing: 36 % \r"
              " processing: 45 % \r processing: 54 % \r processing: 63 % \r processing: 72 % \r processing: 81 % \r"
              " processing: 90 % \r processing: 100 % \r");
    std::ostringstream out, results;
    write_texture_averages(out, results, schmid_averages(sums));
    write_random_averages(out, results, f.systems, schmid_averages(sums));
    const std::string c = out.str();
    const std::size_t last = c.find("\n aver_schmid_rand = ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(count_of(c.substr(last), "nan"), 2) << c.substr(last);
    EXPECT_EQ(count_of(results.str(), "nan"), 4) << results.str();  // rand. and tex_1, each with its Taylor factor
}

}  // namespace
