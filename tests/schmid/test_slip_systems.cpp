// Slip-system file, expansion, unit vectors and the real-pair list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <tuple>

#include "schmid_fixtures.hpp"
#include "slip_systems.hpp"
#include "test_support.hpp"

using namespace qorv;
using qorv_test::expect_fatal;
using qorv_test::TempDir;
using schmid_test::count_of;
using schmid_test::make_systems;
using schmid_test::split_lines;

namespace {

// The a and c lengths handed to make_systems for hexagonal crystals; kMgC is also passed as c in
// every RealPairList case, cubic ones included.
constexpr double kMgA = 0.32094, kMgC = 0.52108;

// ---- Slip-systems.dat ------------------------------------------------------------

struct LineCase {
    // Suffix of the generated test name, so it may hold only letters, digits and underscores.
    const char* name;
    // Raw line as it would appear in Slip-systems.dat.
    const char* line;
    // Expected texts: direction and plane keep inner white space, while the name loses all of it.
    const char* direction;
    const char* plane;
    const char* slip_name;
};

// Value-parameterised fixture: each LineCase of the Lines instantiation runs
// ExtractsDirectionPlaneAndName once.
class SlipLineFields : public ::testing::TestWithParam<LineCase> {};

// Fields are compared as plain text, before any digit check: "< 110>" gives direction " 110",
// which only the later stop in SlipStops rejects, with status 999.
TEST_P(SlipLineFields, ExtractsDirectionPlaneAndName) {
    const LineCase& c = GetParam();
    const SlipSystemText t = parse_slip_system_line(c.line);
    EXPECT_EQ(t.direction, c.direction);
    EXPECT_EQ(t.plane, c.plane);
    EXPECT_EQ(t.name, c.slip_name);
}

// The cases pin the fallbacks for missing brackets: without '>' the direction runs to the line
// end, without '{' the plane starts at column zero, and without '}' the name becomes the whole
// line with white space stripped.
INSTANTIATE_TEST_SUITE_P(
    Lines, SlipLineFields,
    ::testing::Values(LineCase{"plain", "<110>{111} B4", "110", "111", "B4"},
                      LineCase{"name_white_space_removed", "<110>{111}  B 4 \t", "110", "111", "B4"},
                      LineCase{"direction_white_space_kept", "< 110>{111} B4", " 110", "111", "B4"},
                      LineCase{"empty_name", "<110>{111}", "110", "111", ""},
                      LineCase{"missing_close_angle_runs_to_end", "<110{111} B4", "110{111} B4", "111", "B4"},
                      LineCase{"missing_open_brace_starts_at_line_start", "<110> 111} B4", "110", "<110> 111", "B4"},
                      LineCase{"missing_close_brace", "<110>{111 B4", "110", "111 B4", "<110>{111B4"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each load_ key sets one component and a later assignment overrides an earlier one. Every line
// holding '<' counts as one slip system, so the load_x line with a system counts as well, giving
// 2. A line with neither is ignored.
TEST(LoadDirectionReader, KeyedLinesAndSlipCount) {
    TempDir dir;
    dir.write("Slip-systems.dat",
              "Test crystal with two slip systems\n"
              "load_x = 1\n"
              "load_y = 1 2\n"              // white space removed before conversion: 12
              "myload_z == 3 = 4\r\n"       // substring key; the last '=' decides
              "load_x = 5 <110>{111} A\n"   // a slip system that also sets load_x
              "<111>{110} B\n");
    std::ostringstream out;
    // The reader writes only one Opening and one Closing message with the path, so the whole
    // stream can be compared.
    const SlipFileHeader h = read_load_direction(dir.file("Slip-systems.dat"), out);
    EXPECT_DOUBLE_EQ(h.load.x, 5);
    EXPECT_DOUBLE_EQ(h.load.y, 12);
    EXPECT_DOUBLE_EQ(h.load.z, 4);
    EXPECT_EQ(h.slip_count, 2);
    const std::string path = dir.file("Slip-systems.dat");
    EXPECT_EQ(out.str(), "\n Opening '" + path + "'\n Closing '" + path + "'\n");
}

// Lines that start with '#' (after white space) are comments: neither their '<' nor their
// load keys count. A '#' further on does not make a comment.
TEST(LoadDirectionReader, CommentLinesAreIgnored) {
    // The first line holds both load_z and '<' yet is a comment, so load.z stays 0 and it adds no
    // slip system.
    TempDir dir;
    dir.write("s.dat", "# Copper, load along <001>: load_z = 1\n"
                       "load_x = 2\n"
                       " \t# load_x = 7 <111>{110}\n"
                       "#<110>{111} off\n"
                       "<110>{111} A # on\n");
    std::ostringstream out;
    const SlipFileHeader h = read_load_direction(dir.file("s.dat"), out);
    EXPECT_EQ(h.load.x, 2);
    EXPECT_EQ(h.load.z, 0);
    EXPECT_EQ(h.slip_count, 1);
    // Asked for 5 systems, the reader returns the single one present: it stops at the end of the
    // file rather than padding.
    const std::vector<SlipSystemText> t = read_slip_systems(dir.file("s.dat"), 5);
    ASSERT_EQ(t.size(), 1u);
    // Because only a leading '#' marks a comment, "A # on" keeps its '#', and name white space
    // removal turns it into "A#on".
    EXPECT_EQ(t[0].name, "A#on");
}

// A bare key after an earlier value resets that component to 0 instead of keeping the earlier 3.
TEST(LoadDirectionReader, KeyWithoutEqualsSignSetsZeroAndMissingKeysStayZero) {
    TempDir dir;
    dir.write("s.dat", "load_z = 3\nload_z\n<110>{111} A\n");
    std::ostringstream out;
    const SlipFileHeader h = read_load_direction(dir.file("s.dat"), out);
    EXPECT_EQ(h.load.x, 0);
    EXPECT_EQ(h.load.y, 0);
    EXPECT_EQ(h.load.z, 0);
    EXPECT_EQ(h.slip_count, 1);
}

// Lines without '<' and comment lines are skipped, and reading stops after the requested count
// although a third system follows.
TEST(SlipSystemReader, ReadsTheGivenCountInFileOrder) {
    TempDir dir;
    dir.write("s.dat", "load_z = 1\n<110>{111} first\nnothing here\n  # <100>{110} a comment\n<111>{110} second\n"
                       "<112>{111} third\n");
    const std::vector<SlipSystemText> t = read_slip_systems(dir.file("s.dat"), 2);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].name, "first");
    EXPECT_EQ(t[1].direction, "111");
    EXPECT_EQ(t[1].plane, "110");
    EXPECT_EQ(t[1].name, "second");
}

// An empty file still counts as detected: only existence matters, not content.
TEST(SlipSystemsFile, DetectionMessages) {
    TempDir dir;
    std::ostringstream out;
    EXPECT_FALSE(detect_slip_systems_file(dir.file("Slip-systems.dat"), out));
    EXPECT_EQ(out.str(), "\n Slip-systems.dat file is NOT detected'\n");
    dir.write("Slip-systems.dat", "");
    std::ostringstream found;
    EXPECT_TRUE(detect_slip_systems_file(dir.file("Slip-systems.dat"), found));
    EXPECT_EQ(found.str(), "\n Slip-systems.dat file is detected: '" + dir.file("Slip-systems.dat") + "'\n");
}

// ---- Vector helpers --------------------------------------------------------------

TEST(VectorHelpers, NormalizeToLength) {
    // {3,4,0} has length 5, so scaling to length 10 doubles each component to {6,8,0}.
    Vec3 v = {0, 0, 2};
    normalize_to_length(v, 1.0);
    EXPECT_DOUBLE_EQ(v.z, 1.0);
    Vec3 w = {3, 4, 0};
    normalize_to_length(w, 10.0);
    EXPECT_DOUBLE_EQ(w.x, 6.0);
    EXPECT_DOUBLE_EQ(w.y, 8.0);
    EXPECT_DOUBLE_EQ(w.z, 0.0);
}

TEST(VectorHelpers, AngleBetween) {
    struct Case {
        Vec3 a, b;
        double degrees;
    };
    // Perpendicular, 45 degrees, opposite with unequal lengths, and the body diagonal against an
    // axis, about 54.7356 degrees.
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, 90.0},
        {{1, 1, 0}, {1, 0, 0}, 45.0},
        {{1, 0, 0}, {-3, 0, 0}, 180.0},
        {{1, 1, 1}, {0, 0, 1}, std::acos(1.0 / std::sqrt(3.0)) * 180.0 / kPi},
    };
    for (const Case& c : cases) EXPECT_NEAR(angle_between_deg(c.a, c.b), c.degrees, 1e-9);
    // Parallel unit vectors give 0, not a rounding-born "not a number".
    for (const Vec3& v : {schmid_test::unit(0, 1, 1), schmid_test::unit(1, 2, 3), schmid_test::unit(1, 1, 1)}) {
        // The looser 1e-6 tolerance allows for acos being steep near ±1: a rounding error of about
        // 1e-16 in the cosine moves the angle by roughly 1e-6 degrees.
        EXPECT_NEAR(angle_between_deg(v, v), 0.0, 1e-6);
        // Opposite vectors test the other end of the range, where a dot product slightly below -1
        // must still give 180.
        EXPECT_NEAR(angle_between_deg(v, {-v.x, -v.y, -v.z}), 180.0, 1e-6);
    }
}

// Only angles strictly inside (89.9, 90.1) count: 89.9 and 90.1 themselves are rejected, while
// 89.9001 and 90.0999 are accepted.
TEST(RealPair, BoundsAreExclusive) {
    EXPECT_FALSE(is_real_pair(89.9));
    EXPECT_FALSE(is_real_pair(90.1));
    EXPECT_FALSE(is_real_pair(89.8));
    EXPECT_FALSE(is_real_pair(90.2));
    EXPECT_TRUE(is_real_pair(89.9001));
    EXPECT_TRUE(is_real_pair(90.0));
    EXPECT_TRUE(is_real_pair(90.0999));
}

// ---- Crystal-frame vectors and index texts ------------------------------------------

TEST(CrystalVectors, CubicAndHexagonalHandValues) {
    struct Case {
        const char* what;
        bool direction;
        CrystalSystem system;
        Miller m;
        Vec3 expected;
    };
    // With a = 0.3 and c = 0.5, ca ≈ 0.5831, so the expected unit [11-23] is about (0.4456,
    // 0.2572, 0.8575).
    const double a = 0.3, c = 0.5, r3 = std::sqrt(3.0);
    const double ca = std::sqrt(a * a + c * c);
    // Hexagonal entries give only the first, second and last Miller-Bravais indices, so {2,-1,0}
    // stands for [2-1-10] and {1,1,3} for [11-23].
    const Case cases[] = {
        {"cubic [110]", true, CrystalSystem::Cubic, {1, 1, 0}, {1 / std::sqrt(2.0), 1 / std::sqrt(2.0), 0}},
        {"cubic (111)", false, CrystalSystem::Cubic, {1, 1, 1}, {1 / r3, 1 / r3, 1 / r3}},
        // [2-1-10] is the a1 axis, a (sqrt3/2, -1/2, 0).
        {"hex [2-1-10]", true, CrystalSystem::Hexagonal, {2, -1, 0}, {r3 / 2, -0.5, 0}},
        {"hex [0001]", true, CrystalSystem::Hexagonal, {0, 0, 1}, {0, 0, 1}},
        // [11-23] = 3 (a (sqrt3/2, 1/2, 0) + c (0, 0, 1)).
        {"hex [11-23]", true, CrystalSystem::Hexagonal, {1, 1, 3}, {r3 / 2 * a / ca, 0.5 * a / ca, c / ca}},
        {"hex (10-10)", false, CrystalSystem::Hexagonal, {1, 0, 0}, {1, 0, 0}},
        {"hex (01-10)", false, CrystalSystem::Hexagonal, {0, 1, 0}, {0.5, r3 / 2, 0}},
        {"hex (0001)", false, CrystalSystem::Hexagonal, {0, 0, 1}, {0, 0, 1}},
    };
    for (const Case& k : cases) {
        // Both kinds are normalised before comparing, so only the direction is checked, not the
        // length the crystal_ functions return.
        Vec3 v = k.direction ? crystal_direction(k.system, k.m, a, c) : crystal_plane_normal(k.system, k.m, a, c);
        normalize_to_length(v, 1.0);
        EXPECT_NEAR(v.x, k.expected.x, 1e-12) << k.what;
        EXPECT_NEAR(v.y, k.expected.y, 1e-12) << k.what;
        EXPECT_NEAR(v.z, k.expected.z, 1e-12) << k.what;
    }
}

TEST(IndexTexts, ThreeAndFourIndexNotation) {
    // Cubic text is the three indices run together, with a minus sign before negative ones.
    EXPECT_EQ(slip_index_text(CrystalSystem::Cubic, {1, -1, 0}), "1-10");
    // Hexagonal texts insert i = -(h + k): {2,-1,0} gives i = -1 and "2-1-10", while {-1,-1,3}
    // gives i = 2 and "-1-123".
    EXPECT_EQ(slip_index_text(CrystalSystem::Hexagonal, {2, -1, 0}), "2-1-10");
    EXPECT_EQ(slip_index_text(CrystalSystem::Hexagonal, {0, 1, 0}), "01-10");
    EXPECT_EQ(slip_index_text(CrystalSystem::Hexagonal, {-1, -1, 3}), "-1-123");
    // [-1-123] lies in (11-22): (-1)(1) + (-1)(1) + (-2)(2) + (3)(2) = 0.
    EXPECT_EQ(four_index_scalar({-1, -1, 3}, {1, 1, 2}), 0);
    // [11-20] against (10-10): 1·1 + 1·0 + (-2)(-1) + 0·0 = 3.
    EXPECT_EQ(four_index_scalar({1, 1, 0}, {1, 0, 0}), 3);
}

// ---- Listings of the slip-system steps -------------------------------------------

TEST(SlipListings, SystemsMultiplicitiesAndPairCount) {
    // SlipSystemText is brace-initialised in the order direction, plane, name.
    const std::vector<SlipSystemText> texts = {{"110", "111", "B4"}, {"111", "011", "pencil"}};
    std::ostringstream out;
    list_slip_systems(out, texts);
    out << "\n Calculating multiplicity:\n";
    // The callback runs once per parsed family, so the multiplicity lines fall between the
    // caller's own headers in the expected text.
    std::vector<SlipSystem> systems =
        parse_slip_families("fcc", texts, [&](const SlipSystem& s) { write_slip_multiplicity(out, s); });
    out << "\n\n\n calculating hkl permutations...\n";
    // Expansion fills each system's direction and plane lists. The printed count sums directions
    // times planes over the systems: 12·8 + 8·12 = 192.
    expand_slip_families(CrystalSystem::Cubic, systems);
    out << " done\n\n";
    list_pair_count(out, systems);
    // {011} is the family {110}: 12 normals; 8 x 12 pairs.
    EXPECT_EQ(out.str(),
              "\n Slip Systems:\n <110>{111} id:B4\n <111>{011} id:pencil\n"
              "\n Calculating multiplicity:\n"
              " <1 1 0>{1 1 1} multip_burgers = 12 multip_s_plane = 8\n"
              " <1 1 1>{0 1 1} multip_burgers = 8 multip_s_plane = 12\n"
              "\n\n\n calculating hkl permutations...\n done\n\n"
              "\n Slip Systems with permutations:\n Number of all slip systems: 192\n");
    EXPECT_EQ(systems[1].planes.size(), 12u);
}

// A family may be written in any order of its indices and with minus signs: every form
// stands for the same directions or planes as the usual one. In hexagonal crystals the
// three digits are the first, second and last Miller-Bravais indices: 011 is (01-11), a
// {10-11} plane; -210 is [-2110], an a direction like [11-20]; 1-10 is [1-100], a
// <10-10> direction (6 of them), not an a direction.
TEST(SlipFamilies, AnyOrderAndSignOfAFamily) {
    struct Case {
        const char* crystal;
        const char* written;
        const char* usual;
        int multiplicity;
    };
    const Case cases[] = {
        {"fcc", "101", "110", 12},  {"fcc", "011", "110", 12},   {"fcc", "1-10", "110", 12},
        {"bcc", "-1-1-1", "111", 8}, {"bcc", "-12-3", "123", 48}, {"fcc", "-100", "100", 6},
        {"hcp", "011", "101", 12},  {"hcp", "-210", "110", 6},   {"hexagonal", "1-10", "100", 6},
        {"hcp", "0-1-1", "101", 12}, {"tri", "-1-13", "113", 12}, {"hcp", "00-1", "001", 2},
    };
    for (const Case& c : cases) {
        const ParsedReflection written = parse_slip_family(c.crystal, c.written);
        const ParsedReflection usual = parse_slip_family(c.crystal, c.usual);
        EXPECT_EQ(written.multiplicity, c.multiplicity) << c.crystal << " " << c.written;
        EXPECT_EQ(usual.multiplicity, c.multiplicity) << c.crystal << " " << c.usual;
        // The same set of equivalent index triples.
        const CrystalSystem system = crystal_system(c.crystal);
        // Sorting copies makes the comparison ignore the order in which equivalent_triples lists
        // members.
        auto sorted = [](PlaneList list) {
            std::sort(list.begin(), list.end(), [](const Miller& a, const Miller& b) {
                return std::tie(a.h, a.k, a.l) < std::tie(b.h, b.k, b.l);
            });
            return list;
        };
        const PlaneList a = sorted(equivalent_triples(system, written)), b = sorted(equivalent_triples(system, usual));
        EXPECT_TRUE(a == b) << c.crystal << " " << c.written;
        // The triple count must equal the multiplicity, so no member may be listed twice.
        EXPECT_EQ(static_cast<int>(a.size()), c.multiplicity) << c.crystal << " " << c.written;
    }
}

TEST(SlipStops, BadTextsAndVectorsOffUnitLength) {
    struct Case {
        const char* what;
        const char* crystal;
        double c;
        SlipSystemText text;
        int status;
        const char* message_start;
    };
    // Status 999 marks characters left over after the digit scan, 1000 a malformed or memberless
    // family, and 2 a vector failing the unit-length check.
    const Case cases[] = {
        {"direction with a blank", "fcc", 0, {" 110", "111", "A"}, 999, "\nERROR! too long value:"},
        {"plane not digits", "fcc", 0, {"110", "1a1", "A"}, 1000, "\nERROR! Wrong hkl values:"},
        {"plane of two digits", "fcc", 0, {"110", "11", "A"}, 1000, "\nERROR! Wrong hkl values:"},
        {"sign without its digit", "fcc", 0, {"1-1", "111", "A"}, 1000, "\nERROR! Wrong hkl values:"},
        {"sign after the digits", "fcc", 0, {"110-", "111", "A"}, 999, "\nERROR! too long value:"},
        {"two digits after a sign", "fcc", 0, {"-110-1", "111", "A"}, 999, "\nERROR! too long value:"},
        // Only 000 is no family at all; the stop names the slip system.
        {"direction 000", "fcc", 0, {"000", "111", "A"}, 1000,
         "\nERROR! Slip system 1 of Slip-systems.dat, <000>{111} A: the direction family 000 has no members"},
        {"plane -0-0-0", "hcp", 0.52, {"110", "-0-0-0", "A"}, 1000,
         "\nERROR! Slip system 1 of Slip-systems.dat, <110>{-0-0-0} A: the plane family -0-0-0 has no members"},
        // A hexagonal crystal without c has no basal-plane normal.
        {"hexagonal c = 0", "hcp", 0, {"110", "001", "basal"}, 2, "\n\n|e| in not 1! EXIT.\n\n001\t"},
    };
    for (const Case& k : cases) {
        // make_systems runs the whole chain with a = 0.32 and the case's c, so the stop may come
        // from parsing, expansion or the length check.
        const qorv_test::FatalStop stop = expect_fatal([&] { make_systems(k.crystal, 0.32, k.c, {k.text}); });
        EXPECT_EQ(stop.status, k.status) << k.what;
        // rfind(prefix, 0) == 0 tests whether the message starts with the prefix, so only its
        // start is pinned.
        EXPECT_EQ(std::string(stop.what()).rfind(k.message_start, 0), 0u) << k.what << ": " << stop.what();
    }
}

// ---- Real pairs ----------------------------------------------------------------------

struct PairCase {
    const char* name;
    const char* crystal;
    SlipSystemText text;
    // pairs is directions times planes of the one system, and real is the number of perpendicular
    // pairs among them.
    int pairs, real;
};

class RealPairList : public ::testing::TestWithParam<PairCase> {};

// Pair counts by hand: each {111} normal is perpendicular to 6 of the 12 <110> directions
// (48 of 96); each <111> to 12 of the 48 {123} normals (h + k + l = 0 with |l| = 3 of
// opposite sign); in hcp each a direction lies in one prism plane (2 normals), each
// {10-11} normal contains one a line (2 directions), each {11-22} normal one c+a line.
TEST_P(RealPairList, StarsExactlyThePerpendicularPairs) {
    const PairCase& c = GetParam();
    const bool hex = crystal_system(c.crystal) == CrystalSystem::Hexagonal;
    // Cubic crystals use 0.36149 as a, while hexagonal ones use kMgA.
    const std::vector<SlipSystem> systems = make_systems(c.crystal, hex ? kMgA : 0.36149, kMgC, {c.text});
    std::ostringstream console, report;
    const TextureTable table = schmid_test::make_table({{0.5, 20, 30, 40, 0.2}});
    // The vectors are rotated into the single texture component, and real_pair_frame passes the
    // resulting frame to the listing.
    const std::vector<OrientedSlipSystems> preferred = rotate_into_components(systems, table);
    list_real_pairs(console, report, crystal_system(c.crystal), systems, real_pair_frame(systems, preferred));

    const std::vector<std::string> lines = split_lines(report.str());
    // Two header lines, then one line per pair in direction-major order: pair k is direction k /
    // np against plane k % np.
    ASSERT_EQ(static_cast<int>(lines.size()), 2 + c.pairs);
    EXPECT_EQ(count_of(report.str(), "\t\t*"), c.real);
    // The console lists only real pairs, each with one "angle = ".
    EXPECT_EQ(count_of(console.str(), "angle = "), c.real);

    const SlipSystem& s = systems[0];
    const std::size_t np = s.planes.size();
    for (std::size_t k = 0; k < s.directions.size() * np; ++k) {
        const Miller& d = s.directions[k / np];
        const Miller& p = s.planes[k % np];
        // The zone law: u h + v k + w l for cubic crystals, its four-index form for hexagonal ones.
        const int zone = hex ? four_index_scalar(d, p) : d.h * p.h + d.k * p.k + d.l * p.l;
        const std::string& line = lines[2 + k];
        // The star must appear exactly when the integer zone law gives zero, so the angle test and
        // the index test agree on every pair.
        EXPECT_EQ(line.find("\t\t*") != std::string::npos, zone == 0) << line;
        // hkil_skalar always prints the four-index scalar, also for cubic crystals.
        EXPECT_NE(line.find("\thkil_skalar = " + std::to_string(four_index_scalar(d, p)) + "\t"), std::string::npos)
            << line;
    }
}

// pairs is the product of the two multiplicities: for example, 12 <110> directions times 8 {111}
// planes gives 96 for fcc, and 8 times 48 gives 384 for bcc <111>{123}.
INSTANTIATE_TEST_SUITE_P(
    Families, RealPairList,
    ::testing::Values(PairCase{"fcc_110_111", "fcc", {"110", "111", "A2"}, 96, 48},
                      PairCase{"bcc_111_110", "bcc", {"111", "110", "D1"}, 96, 48},
                      PairCase{"bcc_111_123", "bcc", {"111", "123", "pencil"}, 384, 96},
                      PairCase{"hcp_basal", "hcp", {"110", "001", "basal"}, 12, 12},
                      PairCase{"hcp_prismatic", "hcp", {"110", "100", "prismatic"}, 36, 12},
                      PairCase{"hcp_pyramidal_a", "hcp", {"110", "101", "pyramidal_a"}, 72, 24},
                      PairCase{"hcp_pyramidal_ca", "hcp", {"113", "112", "pyramidal_ca"}, 144, 24}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RealPairList, LineLayoutForHexagonalAndCubicPairs) {
    const std::vector<SlipSystem> hcp = make_systems("hcp", kMgA, kMgC, {{"110", "100", "prism"}});
    std::ostringstream console, report;
    // crystal_frame_vectors gives unrotated vectors, so the angles printed are crystal angles.
    list_real_pairs(console, report, CrystalSystem::Hexagonal, hcp, crystal_frame_vectors(hcp));
    const std::vector<std::string> lines = split_lines(report.str());
    EXPECT_EQ(lines[0], "Checking existing slip systems:");
    EXPECT_EQ(lines[1],
              " All permutations of slip systems, angle between burgers and slip plane normal vectors, * = zero "
              "scalar = real slip system:");
    // First pair: [11-20] against (10-10), 30 degrees apart.
    EXPECT_EQ(lines[2].rfind(" prism:\t<11-20>{10-10}\tangle = 30\thkil_skalar = 3\t scalar_product = 0.866025", 0),
              0u)
        << lines[2];
    // Second pair: [11-20] lies in (1-100).
    EXPECT_EQ(lines[3].rfind(" prism:\t<11-20>{1-100}\tangle = 90\t\t*\thkil_skalar = 0\t scalar_product = ", 0), 0u)
        << lines[3];
    // The console starts with its heading and then lists only real pairs, so its first entry is
    // the second report pair.
    EXPECT_EQ(console.str().rfind("\n Real Slip Systems:\n prism:\t<11-20>{1-100}\tangle = 90", 0), 0u);

    const std::vector<SlipSystem> fcc = make_systems("fcc", 0.36149, 0, {{"110", "111", "B4"}});
    std::ostringstream c2, r2;
    list_real_pairs(c2, r2, CrystalSystem::Cubic, fcc, crystal_frame_vectors(fcc));
    // [110] against (-111) is the first perpendicular pair.
    EXPECT_NE(r2.str().find(" B4:\t<110>{-111}\tangle = 90\t\t*\thkil_skalar = 0\t scalar_product = "),
              std::string::npos);
}

// With an empty texture table, the test expects real_pair_frame to list in the crystal frame,
// where all 48 perpendicular fcc pairs are found.
TEST(RealPairList, NoComponentsListsInTheCrystalFrame) {
    const std::vector<SlipSystem> fcc = make_systems("fcc", 0.36149, 0, {{"110", "111", "A"}});
    const std::vector<OrientedSlipSystems> none = rotate_into_components(fcc, schmid_test::make_table({}));
    std::ostringstream console, report;
    list_real_pairs(console, report, CrystalSystem::Cubic, fcc, real_pair_frame(fcc, none));
    EXPECT_EQ(count_of(report.str(), "\t\t*"), 48);
}

}  // namespace
