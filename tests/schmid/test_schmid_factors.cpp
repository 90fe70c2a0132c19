// Load direction, preferred-orientation Schmid factors, the orientation grid and the
// averages and Taylor factors.
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <sstream>

#include "intensity.hpp"
#include "schmid_factors.hpp"
#include "schmid_fixtures.hpp"
#include "slip_systems.hpp"
#include "test_support.hpp"

using namespace qorv;
using qorv_test::expect_fatal;
using schmid_test::count_of;
using schmid_test::make_systems;
using schmid_test::make_table;
using schmid_test::number_after;
using schmid_test::Peak;
using schmid_test::split_lines;
using schmid_test::unit;

namespace {

constexpr double kCuA = 0.36149, kMgA = 0.32094, kMgC = 0.52108;
const double kInvSqrt6 = 1.0 / std::sqrt(6.0);

// Largest Schmid factor of the first slip system in component 1's preferred orientation.
PreferredMax preferred_max(const std::string& crystal, const SlipSystemText& text, const Vec3& load,
                           const Peak& component, std::string* report_text = nullptr) {
    const bool hex = crystal_system(crystal) == CrystalSystem::Hexagonal;
    const std::vector<SlipSystem> systems = make_systems(crystal, hex ? kMgA : kCuA, kMgC, {text});
    const TextureTable table = make_table({component});
    std::ostringstream console, report, results;
    const auto maxima = preferred_schmid_factors(console, report, results, crystal_system(crystal), systems,
                                                 rotate_into_components(systems, table), load);
    if (report_text) *report_text = report.str();
    return maxima[1][0];
}

// ---- Load direction ------------------------------------------------------------------

TEST(LoadDirection, PrintedAsReadThenNormalized) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(6);  // as the normalization step leaves the console
    const Vec3 L = process_load_direction(out, {0, 0, 2}, 3);
    EXPECT_EQ(out.str(),
              "\n load_x = 0.000000\n load_y = 0.000000\n load_z = 2.000000"
              "\n after normalization: (0.000000,0.000000,1.000000)\n number of slip systems = 3");
    EXPECT_DOUBLE_EQ(L.z, 1.0);
}

TEST(LoadDirection, WithoutDirectionStopsWithStatus2) {
    struct Case {
        Vec3 load;
        const char* message;
    };
    const Case cases[] = {{{0, 0, 0}, "\n Zero loading direction. Exit\n"},
                          {{NAN, 0, 1}, "\n Loading direction is not a finite vector. Exit\n"},
                          {{INFINITY, 0, 0}, "\n Loading direction is not a finite vector. Exit\n"}};
    for (const Case& c : cases) {
        std::ostringstream out;
        const qorv_test::FatalStop stop = expect_fatal([&] { process_load_direction(out, c.load, 1); });
        EXPECT_EQ(stop.status, 2);
        EXPECT_EQ(std::string(stop.what()), c.message);
    }
}

// ---- Preferred orientations ------------------------------------------------------------

struct TextbookCase {
    const char* name;
    const char* crystal;
    SlipSystemText text;
    Vec3 load;
    Peak component;
    double expected;
};

class TextbookSchmidFactors : public ::testing::TestWithParam<TextbookCase> {};

// fcc {111}<110> and bcc {110}<111> (planes and directions exchanged) share their
// maxima: [001] and [011] 1/sqrt6 (cos 45 cos 54.7), [111] 2/(3 sqrt6), [123]
// (-111)[101]: (4/sqrt42)(4/sqrt28) = 8/(7 sqrt6). A 90 degree turn about z is a cube
// symmetry. In hcp loaded along c the basal and prism planes carry no shear; loaded
// along the (10-10) normal prism slip has cos 30 cos 60 = sqrt3/4.
TEST_P(TextbookSchmidFactors, MaximumOfThePreferredOrientation) {
    const TextbookCase& c = GetParam();
    const PreferredMax m = preferred_max(c.crystal, c.text, c.load, c.component);
    EXPECT_TRUE(m.found);
    EXPECT_NEAR(m.max, c.expected, 1e-9);
}

const Peak kCube = {0.5, 0, 0, 0, 0.2};
const Peak kTurnedZ = {0.5, 90, 0, 0, 0.2};

INSTANTIATE_TEST_SUITE_P(
    Textbook, TextbookSchmidFactors,
    ::testing::Values(
        TextbookCase{"fcc_001", "fcc", {"110", "111", "s"}, unit(0, 0, 1), kCube, kInvSqrt6},
        TextbookCase{"fcc_011", "fcc", {"110", "111", "s"}, unit(0, 1, 1), kCube, kInvSqrt6},
        TextbookCase{"fcc_111", "fcc", {"110", "111", "s"}, unit(1, 1, 1), kCube, 2.0 / 3.0 * kInvSqrt6},
        TextbookCase{"fcc_123", "fcc", {"110", "111", "s"}, unit(1, 2, 3), kCube, 8.0 / 7.0 * kInvSqrt6},
        TextbookCase{"fcc_001_turned_90_about_z", "fcc", {"110", "111", "s"}, unit(0, 0, 1), kTurnedZ, kInvSqrt6},
        TextbookCase{"bcc_001", "bcc", {"111", "110", "s"}, unit(0, 0, 1), kCube, kInvSqrt6},
        TextbookCase{"bcc_011", "bcc", {"111", "110", "s"}, unit(0, 1, 1), kCube, kInvSqrt6},
        TextbookCase{"bcc_111", "bcc", {"111", "110", "s"}, unit(1, 1, 1), kCube, 2.0 / 3.0 * kInvSqrt6},
        TextbookCase{"bcc_123", "bcc", {"111", "110", "s"}, unit(1, 2, 3), kCube, 8.0 / 7.0 * kInvSqrt6},
        TextbookCase{"hcp_basal_along_c", "hcp", {"110", "001", "s"}, unit(0, 0, 1), kCube, 0.0},
        TextbookCase{"hcp_prism_along_c", "hcp", {"110", "100", "s"}, unit(0, 0, 1), kCube, 0.0},
        TextbookCase{"hcp_prism_along_x", "hcp", {"110", "100", "s"}, unit(1, 0, 0), kCube, std::sqrt(3.0) / 4},
        // Turned so that the load along z lies along x of the crystal.
        TextbookCase{"hcp_prism_turned", "hcp", {"110", "100", "s"}, unit(0, 0, 1), {0.5, 90, 90, 90, 0.2},
                     std::sqrt(3.0) / 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreferredOrientation, ReportLinesAndTinyFactorsBecomeZero) {
    std::string report;
    preferred_max("fcc", {"110", "111", "B4"}, unit(0, 0, 1), kCube, &report);
    const std::vector<std::string> lines = split_lines(report);
    // Header (two empty lines and the title), then one line per real pair.
    ASSERT_EQ(lines.size(), 3u + 48u);
    EXPECT_EQ(lines[2], "Schmid-factors of preferred orientations for all existing permutations:");
    // [110] lies across the load: lambda = 90, its factor is below 0.001 and shows 0.
    EXPECT_EQ(lines[3].rfind(" text.comp[1] B4:\t<110>{-111}\tangle = 90\tlambda_0 = 90\ttheta_0 = ", 0), 0u)
        << lines[3];
    const std::string zero = "\tSchmid-factor = 0";
    ASSERT_GT(lines[3].size(), zero.size());
    EXPECT_EQ(lines[3].substr(lines[3].size() - zero.size()), zero) << lines[3];
}

TEST(PreferredOrientation, ConsoleAndResultLinesPerComponentAndSlipSystem) {
    const std::vector<SlipSystem> systems =
        make_systems("hcp", kMgA, kMgC, {{"110", "001", "basal"}, {"110", "100", "prism"}});
    const TextureTable table = make_table({kCube, {0.2, 0, 90, 0, 0.2}});
    std::ostringstream console, report, results;
    console << std::fixed << std::setprecision(6);
    preferred_schmid_factors(console, report, results, CrystalSystem::Hexagonal, systems,
                             rotate_into_components(systems, table), unit(0, 0, 1));
    // Component 2 turns c onto -y; the load along z then lies in the basal plane along a
    // (10-10) normal direction: basal 0 (theta = 90) and prism sqrt3/4.
    EXPECT_EQ(results.str(),
              "Maximum Schmid-factors of preferred orientations for [texture components] and (slip systems):\n"
              " [text.comp.=1] (slip system name: basal) max_schmid = 0\n"
              " [text.comp.=1] (slip system name: prism) max_schmid = 0\n"
              " [text.comp.=2] (slip system name: basal) max_schmid = 0\n"
              " [text.comp.=2] (slip system name: prism) max_schmid = 0.433013\n");
    EXPECT_EQ(console.str(),
              "\n\n Maximum Schmid-factors of preferred orientations for [texture components] and (slip systems):\n"
              " [text.comp.=1] (slip system name: basal) max_schmid = 0.000000\n"
              " [text.comp.=1] (slip system name: prism) max_schmid = 0.000000\n"
              " [text.comp.=2] (slip system name: basal) max_schmid = 0.000000\n"
              " [text.comp.=2] (slip system name: prism) max_schmid = 0.433013\n");
}

// ---- Orientation grid ----------------------------------------------------------------

TEST(OrientationGridValues, RangesAndSteps) {
    struct Case {
        CrystalSystem system;
        double step;
        std::size_t n_alpha, n_beta, n_gamma;
        double beta_first, alpha_last;
    };
    const Case cases[] = {
        {CrystalSystem::Cubic, 5, 19, 19, 19, 0, 90},
        {CrystalSystem::Hexagonal, 5, 37, 37, 13, -90, 180},
        {CrystalSystem::Cubic, 7, 13, 13, 13, 0, 84},      // 91 is past the end
        {CrystalSystem::Cubic, 100, 1, 1, 1, 0, 0},        // only the start values
        {CrystalSystem::Hexagonal, 200, 1, 1, 1, -90, 0},
    };
    for (const Case& c : cases) {
        const OrientationGrid g = orientation_grid(c.system, c.step);
        EXPECT_EQ(g.alpha.size(), c.n_alpha);
        EXPECT_EQ(g.beta.size(), c.n_beta);
        EXPECT_EQ(g.gamma.size(), c.n_gamma);
        EXPECT_EQ(g.beta.front(), c.beta_first);
        EXPECT_EQ(g.alpha.back(), c.alpha_last);
    }
}

TEST(OrientationGridValues, StepsThatCannotEndAreRefused) {
    for (double bad : {0.0, -5.0, double(NAN), 1e-14}) {
        EXPECT_FALSE(grid_step_usable(bad)) << bad;
        EXPECT_TRUE(grid_values(0, 90, bad).empty());
        const qorv_test::FatalStop stop = expect_fatal([&] { check_grid_step(bad); });
        EXPECT_EQ(stop.status, 1);
        EXPECT_NE(std::string(stop.what()).find("grid_step"), std::string::npos);
    }
    for (double good : {5.0, 0.001, 1000.0}) EXPECT_TRUE(grid_step_usable(good)) << good;
}

// The grid written out as it reads: every orientation, every component, every slip
// system, rotating the vectors again for each component. Kept as the reference that
// the grid routine must match.
GridSums reference_grid(const std::vector<SlipSystem>& systems, const TextureTable& table,
                        const std::vector<double>& norm, const Vec3& L, const OrientationGrid& grid) {
    const int N = component_count(table);
    const std::size_t n_s = systems.size();
    const std::vector<OrientedSlipSystems> preferred = rotate_into_components(systems, table);
    GridSums sums;
    sums.A.assign(N + 1, 0.0);
    sums.B.assign(N + 1, 0.0);
    sums.R.assign(n_s, 0.0);
    sums.K.assign(n_s, 0);
    for (double alpha : grid.alpha) {
        for (double beta : grid.beta) {
            for (double gamma : grid.gamma) {
                // The random part does not depend on the components.
                for (std::size_t s = 0; s < n_s; ++s) {
                    const OrientedSlipSystems g = rotate_slip_systems(systems, {alpha, beta, gamma});
                    double max = 0.0;
                    for (std::size_t i = 0; i < g[s].b.size(); ++i) {
                        for (std::size_t j = 0; j < g[s].n.size(); ++j) {
                            const double angle = std::acos(dot(g[s].b[i], g[s].n[j]) /
                                                           (std::sqrt(norm2(g[s].b[i])) *
                                                            std::sqrt(norm2(g[s].n[j])))) *
                                                 57.29577951308232;
                            if (!(89.9 < angle && angle < 90.1)) continue;
                            const double m = schmid_pair(g[s].b[i], g[s].n[j], L).m;
                            if (m > max) max = m;
                        }
                    }
                    sums.R[s] += max;
                    sums.K[s] += 1;
                    sums.C += max;
                    sums.D += 1;
                }
                for (int T = 1; T <= N; ++T) {
                    const double sigma = table[T].FWHM / 2.35482;
                    for (std::size_t s = 0; s < n_s; ++s) {
                        const OrientedSlipSystems g = rotate_slip_systems(systems, {alpha, beta, gamma});
                        double max = 0.0, w_b = 0.0, w_n = 0.0;
                        for (std::size_t i = 0; i < g[s].b.size(); ++i) {
                            for (std::size_t j = 0; j < g[s].n.size(); ++j) {
                                if (!is_real_pair(angle_between_deg(g[s].b[i], g[s].n[j]))) continue;
                                const double m = schmid_pair(g[s].b[i], g[s].n[j], L).m;
                                if (m > max) {
                                    max = m;
                                    w_b = norm[T] * peak_weight(g[s].b[i], preferred[T][s].b[i], sigma);
                                    w_n = norm[T] * peak_weight(g[s].n[j], preferred[T][s].n[j], sigma);
                                }
                            }
                        }
                        sums.A[T] += max * w_b * w_n;
                        sums.B[T] += w_b * w_n;
                    }
                }
            }
        }
    }
    return sums;
}

void expect_same_sums(const GridSums& got, const GridSums& want) {
    auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b)); };
    ASSERT_EQ(got.A.size(), want.A.size());
    for (std::size_t T = 1; T < want.A.size(); ++T) {
        EXPECT_TRUE(near(got.A[T], want.A[T])) << "A[" << T << "] " << got.A[T] << " vs " << want.A[T];
        EXPECT_TRUE(near(got.B[T], want.B[T])) << "B[" << T << "] " << got.B[T] << " vs " << want.B[T];
    }
    EXPECT_TRUE(near(got.C, want.C));
    EXPECT_EQ(got.D, want.D);
    ASSERT_EQ(got.R.size(), want.R.size());
    for (std::size_t s = 0; s < want.R.size(); ++s) {
        EXPECT_TRUE(near(got.R[s], want.R[s])) << "R[" << s << "]";
        EXPECT_EQ(got.K[s], want.K[s]);
    }
}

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
    f.norm = normalize_components(f.table, sink, nullptr);
    f.load = load;
    f.system = CrystalSystem::Cubic;
    return f;
}

GridFixture hexagonal_fixture() {
    GridFixture f;
    f.systems = make_systems("hcp", kMgA, kMgC,
                             {{"110", "001", "basal"}, {"110", "100", "prism"}, {"113", "112", "pyr_ca"}});
    f.table = make_table({{0.4, 0, 0, 0, 0.3}, {0.3, 30, 40, 10, 0.5}});
    std::ostringstream sink;
    f.norm = normalize_components(f.table, sink, nullptr);
    f.load = unit(1, 0, 1);
    f.system = CrystalSystem::Hexagonal;
    return f;
}

GridSums run_grid(const GridFixture& f, double step, std::string* report_text = nullptr,
                  std::string* console_text = nullptr) {
    const SchmidGridModel model =
        make_grid_model(f.systems, rotate_into_components(f.systems, f.table), f.table, f.norm, f.load);
    std::ostringstream console, report;
    const GridSums sums = run_orientation_grid(console, report, model, orientation_grid(f.system, step));
    if (report_text) *report_text = report.str();
    if (console_text) *console_text = console.str();
    return sums;
}

TEST(OrientationGridSums, MatchTheStraightforwardForm) {
    const GridFixture cubic = cubic_fixture({{0.3, 0, 0, 0, 0.3}, {0.3, 90, 90, 45, 0.4}}, unit(1, 2, 3));
    expect_same_sums(run_grid(cubic, 15), reference_grid(cubic.systems, cubic.table, cubic.norm, cubic.load,
                                                         orientation_grid(CrystalSystem::Cubic, 15)));
    const GridFixture hex = hexagonal_fixture();
    expect_same_sums(run_grid(hex, 30), reference_grid(hex.systems, hex.table, hex.norm, hex.load,
                                                       orientation_grid(CrystalSystem::Hexagonal, 30)));
}

TEST(OrientationGridSums, RandomAverageOverTheCubicGridWithStep5) {
    const GridFixture f = cubic_fixture({{0.5, 0, 0, 0, 0.2}}, unit(0, 0, 1));
    std::string report, console;
    const GridSums sums = run_grid(f, 5, &report, &console);
    const long long orientations = 19 * 19 * 19;
    EXPECT_EQ(sums.K[0], orientations);
    EXPECT_EQ(sums.K[1], orientations);
    EXPECT_EQ(sums.D, 2 * orientations);

    // Report: the header, then one line per orientation and slip system.
    const std::vector<std::string> lines = split_lines(report);
    ASSERT_EQ(static_cast<long long>(lines.size()), 3 + 2 * orientations);
    EXPECT_EQ(lines[2], " alfa\tbeta\tgamma\t max_schmid");
    // At the first orientation (0, 0, 0) both families reach 1/sqrt6 ({112}<111> twinning
    // in fcc: [11-2] in (111) against [001]: (2/sqrt6)(1/sqrt3) = sqrt2/3 = 0.471405).
    EXPECT_EQ(lines[3], "0\t0\t0\t0.408248");
    EXPECT_EQ(lines[4], "0\t0\t0\t0.471405");
    EXPECT_EQ(lines.back().rfind("90\t90\t90\t", 0), 0u);
    EXPECT_EQ(console.rfind(" processing: 0 % \r processing: 5 % \r", 0), 0u);
    EXPECT_NE(console.find(" processing: 100 % \r"), std::string::npos);

    // Printed averages: the Taylor factors are reciprocals, and the slip-system averages
    // total n_s times the plain average.
    std::ostringstream out, results;
    out << std::fixed << std::setprecision(6);
    write_texture_averages(out, results, sums);
    write_random_averages(out, results, f.systems, sums);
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

// A sharp component at the cube orientation weights the grid around (0, 0, 0) only, so
// its average is the cube's own Schmid factor 1/sqrt6 and its Taylor factor sqrt6.
TEST(OrientationGridSums, SharpCubeComponentHasTheCubeSchmidFactor) {
    const GridFixture f = cubic_fixture({{0.5, 0, 0, 0, 0.05}}, unit(0, 0, 1));
    GridFixture octahedral = f;
    octahedral.systems.resize(1);
    const GridSums sums = run_grid(octahedral, 5);
    EXPECT_NEAR(sums.A[1] / sums.B[1], kInvSqrt6, 1e-3);
    EXPECT_NEAR(sums.B[1] / sums.A[1], std::sqrt(6.0), 1e-2);
}

// Basal slip loaded along c has no pair with m > 0: the slip system adds 0 to the plain
// sums and, having no weights, nothing to the component's weight sum.
TEST(OrientationGridSums, SlipSystemWithoutShearAddsNoWeight) {
    const std::vector<SlipSystem> systems =
        make_systems("hcp", kMgA, kMgC, {{"110", "001", "basal"}, {"110", "100", "prism"}});
    const TextureTable table = make_table({{0.5, 0, 0, 0, 0.3}});
    std::ostringstream sink;
    const std::vector<double> norm = normalize_components(table, sink, nullptr);
    const auto preferred = rotate_into_components(systems, table);

    const SchmidGridModel basal_only =
        make_grid_model({systems[0]}, {preferred[0], {preferred[1][0]}}, table, norm, unit(0, 0, 1));
    GridSums sums = make_grid_sums(basal_only);
    GridWorkspace work = make_grid_workspace(basal_only);
    double max[1];
    schmid_grid_orientation(basal_only, {0, 0, 0}, work, sums, max);
    EXPECT_EQ(max[0], 0.0);
    EXPECT_EQ(sums.A[1], 0.0);
    EXPECT_EQ(sums.B[1], 0.0);
    EXPECT_EQ(sums.C, 0.0);
    EXPECT_EQ(sums.D, 1);
    EXPECT_EQ(sums.K[0], 1);

    // Prism slip loaded along x at the component's own orientation: both weights are
    // norm * exp(0), and the factor is sqrt3/4.
    const SchmidGridModel prism =
        make_grid_model({systems[1]}, {preferred[0], {preferred[1][1]}}, table, norm, unit(1, 0, 0));
    GridSums psums = make_grid_sums(prism);
    GridWorkspace pwork = make_grid_workspace(prism);
    schmid_grid_orientation(prism, {0, 0, 0}, pwork, psums, max);
    EXPECT_NEAR(max[0], std::sqrt(3.0) / 4, 1e-12);
    EXPECT_NEAR(psums.B[1], norm[1] * norm[1], 1e-12 * norm[1] * norm[1]);
    EXPECT_NEAR(psums.A[1] / psums.B[1], std::sqrt(3.0) / 4, 1e-12);
}

// The random averages belong to the crystal and the grid, not to the texture: a run
// without components gets the same numbers as one with components.
TEST(OrientationGridSums, RandomAveragesWithoutComponents) {
    const GridFixture with = cubic_fixture({{0.5, 10, 20, 30, 0.2}}, unit(1, 1, 2));
    const GridFixture without = cubic_fixture({}, unit(1, 1, 2));
    const GridSums a = run_grid(with, 15), b = run_grid(without, 15);
    EXPECT_EQ(b.A.size(), 1u);
    EXPECT_EQ(a.C, b.C);
    EXPECT_EQ(a.D, b.D);
    EXPECT_EQ(a.R, b.R);
    EXPECT_EQ(b.K[0], 7 * 7 * 7);
    EXPECT_GT(b.C / b.D, 0.3);
    std::ostringstream out, results;
    write_texture_averages(out, results, b);
    EXPECT_EQ(results.str().rfind("\n\nAverage Schmid- and Taylor-factors of texture components:\n schmid[rand.] = ", 0), 0u);
    EXPECT_EQ(count_of(results.str(), "schmid[tex_"), 0);
}

// Without slip systems there is nothing to average: the results are not numbers and
// print as the stream prints them.
TEST(Averages, NoSlipSystemsGiveNotANumber) {
    const GridFixture f = [] {
        GridFixture g = cubic_fixture({{0.5, 0, 0, 0, 0.2}}, unit(0, 0, 1));
        g.systems.clear();
        return g;
    }();
    const GridSums sums = run_grid(f, 30);
    EXPECT_EQ(sums.D, 0);
    std::ostringstream out, results;
    write_texture_averages(out, results, sums);
    write_random_averages(out, results, f.systems, sums);
    const std::string c = out.str();
    const std::size_t last = c.find("\n aver_schmid_rand = ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(count_of(c.substr(last), "nan"), 2) << c.substr(last);
    EXPECT_EQ(count_of(results.str(), "nan"), 4) << results.str();  // rand. and tex_1, each with its Taylor factor
}

}  // namespace
