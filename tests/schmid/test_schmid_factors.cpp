// Load direction and preferred-orientation Schmid factors.
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <sstream>

#include "schmid_factors.hpp"
#include "schmid_fixtures.hpp"
#include "slip_systems.hpp"
#include "test_support.hpp"

using namespace qorv;
using qorv_test::expect_fatal;
using schmid_test::kCuA;
using schmid_test::kInvSqrt6;
using schmid_test::kMgA;
using schmid_test::kMgC;
using schmid_test::make_systems;
using schmid_test::make_table;
using schmid_test::Peak;
using schmid_test::split_lines;
using schmid_test::unit;

namespace {

// Largest Schmid factor of the first slip system in component 1's preferred orientation.
PreferredMax preferred_max(const std::string& crystal, const SlipSystemText& text, const Vec3& load,
                           const Peak& component, std::string* report_text = nullptr) {
    const bool hex = crystal_system(crystal) == CrystalSystem::Hexagonal;
    const std::vector<SlipSystem> systems = make_systems(crystal, hex ? kMgA : kCuA, kMgC, {text});
    const TextureTable table = make_table({component});
    const PreferredSchmidFactors factors =
        preferred_schmid_factors(systems, rotate_into_components(systems, table), load);
    if (report_text) {
        std::ostringstream report;
        write_preferred_pairs(report, crystal_system(crystal), systems, factors);
        *report_text = report.str();
    }
    return factors.maxima[1][0];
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

TEST(PreferredOrientation, PairsOfTheCubeUnderLoadAlongZ) {
    // fcc {111}<110> in the cube orientation, load along [001]: every real pair is
    // perpendicular; a <110> direction makes 45 or 135 degrees with z (m = 1/sqrt6 with
    // the {111} normal's cos theta = 1/sqrt3) or lies in the xy plane (m = 0), in 2 of 3
    // pairs the former.
    const std::vector<SlipSystem> systems = make_systems("fcc", kCuA, kMgC, {{"110", "111", "s"}});
    const TextureTable table = make_table({kCube});
    const PreferredSchmidFactors factors =
        preferred_schmid_factors(systems, rotate_into_components(systems, table), unit(0, 0, 1));
    ASSERT_FALSE(factors.pairs.empty());
    int loaded = 0;
    for (const PreferredPair& pair : factors.pairs) {
        EXPECT_EQ(pair.component, 1);
        EXPECT_EQ(pair.system, 0);
        EXPECT_NEAR(pair.angle, 90, 1e-9);
        EXPECT_NEAR(std::fabs(std::cos(pair.factor.theta * kDegToRad)), 1 / std::sqrt(3.0), 1e-12);
        if (pair.factor.m > 0) {
            ++loaded;
            EXPECT_NEAR(pair.factor.m, kInvSqrt6, 1e-12);
            EXPECT_NEAR(std::fabs(pair.factor.lambda - 90), 45, 1e-9);
        } else {
            EXPECT_NEAR(pair.factor.lambda, 90, 1e-9);
        }
    }
    EXPECT_EQ(3 * loaded, 2 * static_cast<int>(factors.pairs.size()));
    ASSERT_EQ(factors.maxima.size(), 2u);
    EXPECT_TRUE(factors.maxima[1][0].found);
    EXPECT_NEAR(factors.maxima[1][0].max, kInvSqrt6, 1e-12);
}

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
    const PreferredSchmidFactors factors =
        preferred_schmid_factors(systems, rotate_into_components(systems, table), unit(0, 0, 1));
    write_preferred_pairs(report, CrystalSystem::Hexagonal, systems, factors);
    write_preferred_maxima(console, results, systems, factors);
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

}  // namespace
