/*
 * Tests the Miller index side of the program. Text such as "111" or "1,-1,0" is parsed by
 * parse_reflection_three_char or parse_reflection_separator into a ParsedReflection with h, k, l
 * and a multiplicity that depends on the crystal system name. Those values feed cubic_planes,
 * hexagonal_planes and equivalent_planes, which list the planes of a family. They also feed
 * reflection_geometry, which turns texts, lattice constants and a wavelength into spacings and
 * Bragg angles that reflection_list_warnings then inspects. Error paths go through expect_fatal,
 * which hands back the stop a call raises with its status and message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>
#include <tuple>

#include "reflections.hpp"
#include "test_support.hpp"

using namespace qorv;
using qorv_test::expect_fatal;

namespace {

// One parser input and the multiplicity it must yield; crystal is the system name as a user writes
// it.
struct MultiplicityCase {
    const char* crystal;
    const char* text;
    int multiplicity;
};

class ThreeCharMultiplicity : public ::testing::TestWithParam<MultiplicityCase> {};

// Each of the three characters is one index, so "123" is h=1, k=2, l=3; for cubic names three
// distinct nonzero indices give 48, and "000" returns multiplicity 0 instead of stopping.
TEST_P(ThreeCharMultiplicity, FollowsTheTable) {
    const auto& c = GetParam();
    EXPECT_EQ(parse_reflection_three_char(c.crystal, c.text).multiplicity, c.multiplicity) << c.crystal << " " << c.text;
}

// "hcp", "hexagonal" and "tri" all select the hexagonal rules: hcp 001 gives 2, hexagonal 100 and
// tri 110 give 6, hcp 210, 101 and 112 give 12, and hcp 213 gives 24.
INSTANTIATE_TEST_SUITE_P(
    Forms, ThreeCharMultiplicity,
    ::testing::Values(MultiplicityCase{"fcc", "111", 8}, MultiplicityCase{"fcc", "110", 12},
                      MultiplicityCase{"bcc", "100", 6}, MultiplicityCase{"fcc", "210", 24},
                      MultiplicityCase{"fcc", "112", 24}, MultiplicityCase{"fcc", "122", 24},
                      MultiplicityCase{"fcc", "123", 48}, MultiplicityCase{"fcc", "101", 12},
                      MultiplicityCase{"fcc", "121", 24}, MultiplicityCase{"fcc", "011", 12},
                      MultiplicityCase{"fcc", "001", 6},  MultiplicityCase{"fcc", "000", 0},
                      MultiplicityCase{"hcp", "001", 2}, MultiplicityCase{"hexagonal", "100", 6},
                      MultiplicityCase{"tri", "110", 6}, MultiplicityCase{"hcp", "210", 12},
                      MultiplicityCase{"hcp", "101", 12}, MultiplicityCase{"hcp", "112", 12},
                      MultiplicityCase{"hcp", "213", 24}, MultiplicityCase{"hcp", "011", 12},
                      MultiplicityCase{"hcp", "120", 12}, MultiplicityCase{"hcp", "000", 0}));

class SeparatorMultiplicity : public ::testing::TestWithParam<MultiplicityCase> {};

TEST_P(SeparatorMultiplicity, FollowsTheTable) {
    const auto& c = GetParam();
    EXPECT_EQ(parse_reflection_separator(c.crystal, c.text).multiplicity, c.multiplicity) << c.crystal << " " << c.text;
}

// Any of ',', '.', ';' and '_' separates indices that may have several digits and a sign, and
// signs leave the count unchanged (-1,1,1 gives 8). Text without separators such as "122" is still
// read one index per character. For hcp, 1,-2,0 gives 6 because with i = -(h+k) = 1 it is a
// reordering of (1,1,-2), the {110} family.
INSTANTIATE_TEST_SUITE_P(
    Forms, SeparatorMultiplicity,
    ::testing::Values(MultiplicityCase{"fcc", "1,1,1", 8}, MultiplicityCase{"fcc", "1.1.0", 12},
                      MultiplicityCase{"fcc", "10,0,0", 6}, MultiplicityCase{"fcc", "2;1;0", 24},
                      MultiplicityCase{"fcc", "1_1_2", 24}, MultiplicityCase{"fcc", "122", 24},
                      MultiplicityCase{"fcc", "1,2,3", 48}, MultiplicityCase{"fcc", "1,-1,0", 12},
                      MultiplicityCase{"fcc", "-1,1,1", 8}, MultiplicityCase{"fcc", "0,0,-3", 6},
                      MultiplicityCase{"bcc", "-3,1,-2", 48}, MultiplicityCase{"hcp", "1,-2,0", 6},
                      MultiplicityCase{"hcp", "-1,0,-1", 12}, MultiplicityCase{"hcp", "0,-1,1", 12},
                      MultiplicityCase{"hcp", "0,0,2", 2}, MultiplicityCase{"hcp", "1,0,0", 6},
                      MultiplicityCase{"hcp", "1,1,0", 6}, MultiplicityCase{"hcp", "2,1,0", 12},
                      MultiplicityCase{"hcp", "1,0,1", 12}, MultiplicityCase{"hcp", "0,1,1", 12},
                      MultiplicityCase{"hcp", "2,1,3", 24}));

TEST(SeparatorParser, ReadsSeveralDigitsAndSigns) {
    ParsedReflection r = parse_reflection_separator("fcc", "10,0,0");
    EXPECT_EQ(std::make_tuple(r.h, r.k, r.l), std::make_tuple(10, 0, 0));
    r = parse_reflection_separator("fcc", "1;-1;0");
    EXPECT_EQ(std::make_tuple(r.h, r.k, r.l), std::make_tuple(1, -1, 0));
    // Without separators the text falls back to one index per character, giving (1,1,0) and
    // multiplicity 12.
    r = parse_reflection_separator("fcc", "110");
    EXPECT_EQ(std::make_tuple(r.h, r.k, r.l, r.multiplicity), std::make_tuple(1, 1, 0, 12));
}

// Input, which parser to call, and the exit status and full message of the stop the call must
// raise.
struct StopCase {
    const char* crystal;
    const char* text;
    bool separator_parser;
    int status;
    const char* message;
};

class ParserStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(ParserStops, MessageAndStatus) {
    const auto& c = GetParam();
    // The lambda must raise a stop; expect_fatal hands it back so that its status and message can
    // be compared.
    auto stop = expect_fatal([&] {
        if (c.separator_parser) parse_reflection_separator(c.crystal, c.text);
        else parse_reflection_three_char(c.crystal, c.text);
    });
    EXPECT_EQ(stop.status, c.status);
    EXPECT_EQ(std::string(stop.what()), c.message);
}

// The three-char parser stops with 999 on more than three characters and with 1000 on a non-digit
// or too few characters, printing the three positions spaced and blank when missing; an unknown
// crystal name gives 10. The separator parser stops with 1000 on misplaced, doubled, missing,
// extra or mixed separators. It stops with 999 on "1111", since only three unseparated characters
// are read, and with 1000 on 0,0,0, unlike three-char "000".
INSTANTIATE_TEST_SUITE_P(
    Errors, ParserStops,
    ::testing::Values(
        StopCase{"fcc", "1234", false, 999, "\nERROR! too long value:\n\nhkl = 1234\nExit..."},
        StopCase{"fcc", "1a1", false, 1000, "\nERROR! Wrong hkl values:\n\nhkl = 1 a 1\nExit..."},
        StopCase{"fcc", "11", false, 1000, "\nERROR! Wrong hkl values:\n\nhkl = 1 1 \nExit..."},
        StopCase{"abc", "111", false, 10, "\n\nWrong crystal system. EXIT\n\n"},
        StopCase{"fcc", ",1,1", true, 1000, "\n\nError. Separator at the beginning of hkl: ,1,1 Exit.\n\n"},
        StopCase{"fcc", "1,1,", true, 1000, "\n\nError. Separator at the end of hkl: 1,1, Exit.\n\n"},
        StopCase{"fcc", "1,,1", true, 1000, "\n\nError. Separators next to each other: 1,,1 Exit.\n\n"},
        StopCase{"fcc", "1,1", true, 1000, "\n\nError. Exactly 2 separators are needed: 1,1 Exit.\n\n"},
        StopCase{"fcc", "1,1,1,1", true, 1000, "\n\nError. Exactly 2 separators are needed: 1,1,1,1 Exit.\n\n"},
        StopCase{"fcc", "1,1,1_2", true, 1000, "\n\nError. Two different separators: |,| and |_| Exit.\n\n"},
        StopCase{"fcc", "1111", true, 999, "\nFATAL ERROR! wrong hkl value:\n\nhkl = 1111\nExit..."},
        StopCase{"bct", "1,1,1", true, 10, "\n\nWrong crystal system. EXIT\n\n"},
        StopCase{"fcc", "0,0,0", true, 1000, "\n\nWrong multiplitity. EXIT\n\n"},
        StopCase{"hcp", "0,0,0", true, 1000, "\n\nWrong multiplitity. hkl = 000 EXIT\n\n"}));

// Every signed permutation of (h, k, l), each once.
std::set<std::tuple<int, int, int>> signed_permutations(int h, int k, int l) {
    // Starting sorted is required because next_permutation ends at the last ordering, so only a
    // sorted start visits every distinct ordering once. Bit s of the mask negates position s, and
    // the set drops the duplicates that negating a zero or equal values produces. For (1,1,0): 3
    // orderings times 8 masks give 24 tuples, which collapse to the 12 planes of {110}.
    std::set<std::tuple<int, int, int>> result;
    int v[3] = {h, k, l};
    std::sort(v, v + 3);
    do {
        for (int s = 0; s < 8; ++s)
            result.insert({(s & 1 ? -1 : 1) * v[0], (s & 2 ? -1 : 1) * v[1], (s & 4 ? -1 : 1) * v[2]});
    } while (std::next_permutation(v, v + 3));
    return result;
}

// Each list must have exactly multiplicity entries, none repeated, together forming the set of all
// signed permutations; "123" and "321" both give 48.
TEST(CubicPlanes, HoldExactlyTheDistinctSignedPermutations) {
    const char* forms[] = {"100", "200", "110", "111", "210", "112", "122", "123", "321", "310", "221"};
    for (const char* text : forms) {
        ParsedReflection r = parse_reflection_three_char("fcc", text);
        PlaneList list = cubic_planes(r.h, r.k, r.l, r.multiplicity);
        std::set<std::tuple<int, int, int>> got;
        for (const Miller& m : list) got.insert({m.h, m.k, m.l});
        EXPECT_EQ(static_cast<int>(list.size()), r.multiplicity) << text;
        EXPECT_EQ(got.size(), list.size()) << text << ": a plane is listed twice";
        EXPECT_EQ(got, signed_permutations(r.h, r.k, r.l)) << text;
    }
}

// The expected order is these six arrangements, repeated for sign groups (+h,+k), (-h,+k),
// (+h,-k), (-h,-k): 4 × 6 = 24 entries. So entry 6 is {-2,1,0} and entry 12 is {2,-1,0}.
TEST(CubicPlanes, Hk0OrderOfArrangementsAndSignGroups) {
    PlaneList list = cubic_planes(2, 1, 0, 24);
    const std::vector<Miller> six = {{2, 1, 0}, {2, 0, 1}, {0, 2, 1}, {0, 1, 2}, {1, 0, 2}, {1, 2, 0}};
    auto flip = [](Miller m, int sh, int sk) {
        // Signs follow the index (2 is h, 1 is k), not the position.
        auto f = [&](int v) { return v == 2 ? sh * v : v == 1 ? sk * v : v; };
        return Miller{f(m.h), f(m.k), f(m.l)};
    };
    std::vector<Miller> expected;
    for (auto [sh, sk] : {std::pair{1, 1}, {-1, 1}, {1, -1}, {-1, -1}})
        for (const Miller& m : six) expected.push_back(flip(m, sh, sk));
    ASSERT_EQ(list.size(), expected.size());
    for (std::size_t j = 0; j < list.size(); ++j) EXPECT_TRUE(list[j] == expected[j]) << "entry " << j;
}

TEST(CubicPlanes, WrongCountOrNoPlaneGivesZeros) {
    // (1,0,1) has 12 planes, so a count of 3 does not fit: the call still returns 3 entries, each
    // equal to a default Miller. A count of 0 for (0,0,0) returns an empty list.
    PlaneList list = cubic_planes(1, 0, 1, 3);
    ASSERT_EQ(list.size(), 3u);
    for (const Miller& m : list) EXPECT_TRUE(m == Miller{});
    EXPECT_TRUE(cubic_planes(0, 0, 0, 0).empty());
}

// Every way of writing one family: the signed permutations of a cubic (h, k, l); for a
// hexagonal one, the permutations of (h, k, i) with a common sign, with either sign of l.
std::vector<Miller> ways_of_writing(CrystalSystem system, int h, int k, int l) {
    std::vector<Miller> ways;
    if (system == CrystalSystem::Cubic) {
        for (const auto& [a, b, c] : signed_permutations(h, k, l)) ways.push_back({a, b, c});
        return ways;
    }
    // Hexagonal writings use i = -(h+k): any ordering of (h,k,i) with one common sign keeps its
    // first two as h and k, and l takes either sign. For (1,0,1): v = {-1,0,1}, and 6 orderings ×
    // 2 × 2 give 24 entries; repeats are kept because each entry is only checked.
    int v[3] = {h, k, -(h + k)};
    std::sort(v, v + 3);
    do {
        for (int s : {1, -1})
            for (int sl : {1, -1}) ways.push_back({s * v[0], s * v[1], sl * l});
    } while (std::next_permutation(v, v + 3));
    return ways;
}

TEST(Families, EverySignAndOrderGivesTheSameMultiplicityAndPlaneList) {
    struct Case {
        CrystalSystem system;
        int h, k, l, multiplicity;
    };
    const Case cases[] = {{CrystalSystem::Cubic, 1, 0, 0, 6},      {CrystalSystem::Cubic, 1, 1, 0, 12},
                          {CrystalSystem::Cubic, 1, 1, 1, 8},      {CrystalSystem::Cubic, 2, 1, 0, 24},
                          {CrystalSystem::Cubic, 2, 2, 1, 24},     {CrystalSystem::Cubic, 3, 1, 1, 24},
                          {CrystalSystem::Cubic, 3, 2, 1, 48},     {CrystalSystem::Hexagonal, 0, 0, 2, 2},
                          {CrystalSystem::Hexagonal, 1, 0, 0, 6},  {CrystalSystem::Hexagonal, 1, 1, 0, 6},
                          {CrystalSystem::Hexagonal, 2, 1, 0, 12}, {CrystalSystem::Hexagonal, 1, 0, 1, 12},
                          {CrystalSystem::Hexagonal, 1, 1, 2, 12}, {CrystalSystem::Hexagonal, 2, 1, 3, 24}};
    auto planes = [](CrystalSystem system, const Miller& m, int multiplicity) {
        return equivalent_planes(system, m.h, m.k, m.l, multiplicity);
    };
    for (const Case& c : cases) {
        const PlaneList reference = planes(c.system, {c.h, c.k, c.l}, c.multiplicity);
        std::set<std::tuple<int, int, int>> distinct;
        for (const Miller& m : reference) distinct.insert({m.h, m.k, m.l});
        // The reference list itself must hold multiplicity distinct planes before it serves as the
        // comparison for other writings.
        ASSERT_EQ(static_cast<int>(distinct.size()), c.multiplicity) << c.h << c.k << c.l << ": a plane twice";
        // For every writing, multiplicity_of must give the family's count and equivalent_planes
        // must return the reference list in the same order, so the result does not depend on which
        // member or signs were typed.
        for (const Miller& w : ways_of_writing(c.system, c.h, c.k, c.l)) {
            const std::string name = std::to_string(w.h) + "," + std::to_string(w.k) + "," + std::to_string(w.l);
            ASSERT_EQ(multiplicity_of(c.system, w.h, w.k, w.l), c.multiplicity) << name;
            const PlaneList list = planes(c.system, w, c.multiplicity);
            ASSERT_EQ(list.size(), reference.size()) << name;
            for (std::size_t j = 0; j < list.size(); ++j) EXPECT_TRUE(list[j] == reference[j]) << name << " " << j;
        }
    }
}

TEST(HexagonalPlanes, ListsOfTheWorkedForms) {
    // The order of the six {100} planes is fixed, and {001} lists +l before -l.
    std::vector<Miller> p100 = {{1, 0, 0}, {1, -1, 0}, {0, 1, 0}, {-1, 1, 0}, {0, -1, 0}, {-1, 0, 0}};
    PlaneList list = hexagonal_planes(1, 0, 0, 6);
    ASSERT_EQ(list.size(), 6u);
    for (std::size_t j = 0; j < 6; ++j) EXPECT_TRUE(list[j] == p100[j]) << j;
    list = hexagonal_planes(0, 0, 1, 2);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0] == (Miller{0, 0, 1}));
    EXPECT_TRUE(list[1] == (Miller{0, 0, -1}));
}

TEST(HexagonalPlanes, DistinctPlanesOfEqualSpacingForEveryForm) {
    // a and c are lattice constants; kept receives the number of planes the call keeps, which must
    // equal the multiplicity. Every listed plane must share the family's hexagonal_D2 within a
    // relative 1e-9.
    const double a = 0.32094, c = 0.52108;
    const char* forms[] = {"0,0,2", "1,0,0", "1,1,0", "2,1,0", "1,0,1", "1,1,2", "0,1,1", "2,1,3"};
    for (const char* text : forms) {
        ParsedReflection r = parse_reflection_separator("hcp", text);
        int kept = 0;
        PlaneList list = hexagonal_planes(r.h, r.k, r.l, r.multiplicity, &kept);
        EXPECT_EQ(kept, r.multiplicity) << text;
        std::set<std::tuple<int, int, int>> distinct;
        const double D2 = hexagonal_D2(r.h, r.k, r.l, a, c);
        for (const Miller& m : list) {
            distinct.insert({m.h, m.k, m.l});
            EXPECT_NEAR(hexagonal_D2(m.h, m.k, m.l, a, c), D2, 1e-9 * D2) << text;
        }
        EXPECT_EQ(static_cast<int>(distinct.size()), r.multiplicity) << text;
    }
}

TEST(HexagonalPlanes, CheckingFormPrintsItsLineOrStops) {
    std::ostringstream out;
    // For a correct count the checked form prints hkl and multiplicity; {100} has 6 planes, so
    // asking for 12 stops with status 2.
    PlaneList list = hexagonal_planes_checked(0, 1, 1, 12, out);
    EXPECT_EQ(list.size(), 12u);
    EXPECT_EQ(out.str(), "\n hkl = 0 1 1\t multip = 12\n");
    auto stop = expect_fatal([&] { hexagonal_planes_checked(1, 0, 0, 12, out); });
    EXPECT_EQ(stop.status, 2);
    EXPECT_EQ(std::string(stop.what()), "\n\n counter not equal to the multip_n. Exit \n\n.");
}

TEST(EquivalentPlanes, ListCheckedOnlyWhereHexagonal) {
    // Cubic {111}: 8 planes, no line; hexagonal {100} and {002}: 6 and 2 planes, a line each.
    std::ostringstream cubic_out, hexagonal_out;
    const auto cubic = equivalent_planes_checked(
        CrystalSystem::Cubic, reflection_geometry({"111"}, "fcc", 0.36149, 0, 0.154056, ReflectionParser::ThreeChar),
        cubic_out);
    ASSERT_EQ(cubic.size(), 1u);
    EXPECT_EQ(cubic[0].size(), 8u);
    EXPECT_EQ(cubic_out.str(), "");
    const auto hexagonal =
        equivalent_planes_checked(CrystalSystem::Hexagonal,
                                  reflection_geometry({"100", "002"}, "hcp", 0.32094, 0.52108, 0.154056,
                                                      ReflectionParser::ThreeChar),
                                  hexagonal_out);
    ASSERT_EQ(hexagonal.size(), 2u);
    EXPECT_EQ(hexagonal[0].size(), 6u);
    EXPECT_EQ(hexagonal[1].size(), 2u);
    EXPECT_EQ(hexagonal_out.str(), "\n hkl = 1 0 0\t multip = 6\n\n hkl = 0 0 2\t multip = 2\n");
}

TEST(ReflectionGeometry, BraggAnglesOfCopper) {
    // 2theta = 2 asin(lambda / 2d), d = a / sqrt(h^2 + k^2 + l^2), worked by hand.
    auto list = reflection_geometry({"111", "200", "220", "311"}, "fcc", 0.36149, 0, 0.154056,
                                    ReflectionParser::ThreeChar);
    // For 111: d = 0.36149 / √3 = 0.20871 nm and λ / 2d = 0.36907, whose asin is 21.658°, so 2θ =
    // 43.317. N is h² + k² + l².
    const double expected[] = {43.317, 50.449, 74.126, 89.938};
    const double N[] = {3, 4, 8, 11};
    ASSERT_EQ(list.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(list[i].two_theta, expected[i], 0.001) << list[i].text;
        EXPECT_DOUBLE_EQ(list[i].N, N[i]);
        EXPECT_NEAR(list[i].d, 0.36149 / std::sqrt(N[i]), 1e-12);
    }
}

TEST(ReflectionGeometry, HexagonalSpacing) {
    // Mg 002: d = c / 2.
    auto list = reflection_geometry({"0,0,2"}, "hcp", 0.32094, 0.52108, 0.154056, ReflectionParser::Separator);
    EXPECT_NEAR(list[0].d, 0.52108 / 2, 1e-12);
    // For hexagonal systems N holds 1/d²: with d = c/2, N = 4/c² ≈ 14.73.
    EXPECT_NEAR(list[0].N, 4 / (0.52108 * 0.52108), 1e-9);
}

TEST(ReflectionGeometry, UnreachableReflectionRepeatsThePreviousOne) {
    // Cu 600: d = 0.0602 nm, lambda / 2d = 1.28 > 1.
    auto list = reflection_geometry({"1,1,1", "6,0,0"}, "fcc", 0.36149, 0, 0.154056, ReflectionParser::Separator);
    // The unreachable 600 takes its text, indices, multiplicity and 2θ from 111, the entry before
    // it.
    EXPECT_EQ(list[1].text, "1,1,1");
    EXPECT_EQ(list[1].h, 1);
    EXPECT_EQ(list[1].multiplicity, 8);
    EXPECT_DOUBLE_EQ(list[1].two_theta, list[0].two_theta);
    EXPECT_DOUBLE_EQ(list[1].N, 36);  // d and N keep their own values
    EXPECT_NEAR(list[1].d, 0.36149 / 6, 1e-12);
}

TEST(ReflectionGeometry, UnreachableFirstReflectionStops) {
    auto stop = expect_fatal(
        [] { reflection_geometry({"6,0,0"}, "fcc", 0.36149, 0, 0.154056, ReflectionParser::Separator); });
    // With no earlier entry to take its place, an unreachable first reflection stops with 1000,
    // and the message names both the text and the wavelength.
    EXPECT_EQ(stop.status, 1000);
    EXPECT_NE(std::string(stop.what()).find("6,0,0"), std::string::npos);
    EXPECT_NE(std::string(stop.what()).find("0.154056"), std::string::npos);
}

}  // namespace

namespace {

TEST(SeparatorParser, IndicesBeyondTheLimitAreRefused) {
    // The limit is inclusive: 10000 parses with multiplicity 6 while 50000 stops. An eleven-digit
    // negative index, here under hcp, stops with 1000 as well.
    auto stop = expect_fatal([] { parse_reflection_separator("fcc", "50000,0,0"); });
    EXPECT_EQ(stop.status, 1000);
    EXPECT_EQ(std::string(stop.what()),
              "\nERROR! Miller indices beyond 10000 are not accepted:\n\nhkl = 50000,0,0\nExit...");
    stop = expect_fatal([] { parse_reflection_separator("hcp", "1,-99999999999,0"); });
    EXPECT_EQ(stop.status, 1000);
    EXPECT_EQ(parse_reflection_separator("fcc", "10000,0,0").multiplicity, 6);
}

TEST(ReflectionListWarnings, NameEveryUnreachableReflectionAndEveryRepeatedFamily) {
    // Copper at Cu K-alpha: 2,2,2 lies at 95.1 degrees; 4,4,4 (d = 0.0522 nm) is beyond
    // reach (lambda / 2d = 1.48). -1,1,1 and 1,1,-1 are the family of 1,1,1.
    const auto list = reflection_geometry({"1,1,1", "2,2,2", "4,4,4", "-1,1,1", "2,0,0", "1,1,-1"}, "fcc", 0.36149,
                                          0, 0.154056, ReflectionParser::Separator);
    // The replaced entry keeps the typed text in unreachable, while text takes the previous
    // reflection's.
    EXPECT_EQ(list[2].unreachable, "4,4,4");
    EXPECT_EQ(list[2].text, "2,2,2");
    const std::vector<std::string> expected = {
        "\n Warning: the reflection 4,4,4 cannot be reached with this wavelength (lambda / 2d > 1); the run takes "
        "2,2,2 in its place.",
        "\n Warning: the reflection -1,1,1 belongs to the family of 1,1,1, listed before; its planes are counted "
        "again.",
        "\n Warning: the reflection 1,1,-1 belongs to the family of 1,1,1, listed before; its planes are counted "
        "again."};
    // There is one warning per unreachable or repeated entry, in list order here; each repeat is
    // named against the first listed member of its family.
    EXPECT_EQ(reflection_list_warnings(list, "fcc"), expected);
    // A sorted list of distinct families has nothing to warn about.
    EXPECT_TRUE(reflection_list_warnings(reflection_geometry({"1,1,1", "2,0,0", "2,2,0"}, "fcc", 0.36149, 0, 0.154056,
                                                             ReflectionParser::Separator),
                                         "fcc")
                    .empty());
    // Hexagonal families: 0,1,1 is the family of 1,0,1; 1,1,0 is not that of 1,0,0.
    const auto hcp = reflection_geometry({"1,0,0", "1,1,0", "1,0,1", "0,1,1"}, "hcp", 0.32094, 0.52108, 0.154056,
                                         ReflectionParser::Separator);
    // {100} and {110} both have 6 planes, yet only 0,1,1 is reported, so the family test is more
    // than equal multiplicity.
    ASSERT_EQ(reflection_list_warnings(hcp, "hcp").size(), 1u);
    EXPECT_NE(reflection_list_warnings(hcp, "hcp")[0].find("0,1,1 belongs to the family of 1,0,1"), std::string::npos);
}

}  // namespace
