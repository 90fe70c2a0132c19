// Preparation of the fit: equivalent planes by crystal system and their normals.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "fit_setup.hpp"
#include "test_support.hpp"

using namespace qorv;

namespace {

Reflection reflection(const char* text, int h, int k, int l, int multiplicity) {
    Reflection r;
    r.text = text;
    r.h = h;
    r.k = k;
    r.l = l;
    r.multiplicity = multiplicity;
    return r;
}

TEST(FitPermutations, HexagonalPlanesAreCheckedAndListed) {
    std::ostringstream out;
    const std::vector<Reflection> list = {reflection("1,0,0", 1, 0, 0, 6), reflection("0,0,2", 0, 0, 2, 2)};
    const std::vector<PlaneList> planes = fit_permutations("hcp", list, out);
    ASSERT_EQ(planes.size(), 2u);
    EXPECT_EQ(planes[0].size(), 6u);
    EXPECT_EQ(planes[1].size(), 2u);
    EXPECT_EQ(out.str(),
              "\n\n\ncalculating hkl permutations...\n"
              "\n hkl = 1 0 0\t multip = 6\n"
              "\n hkl = 0 0 2\t multip = 2\n"
              "done\n\n\n");
    // Mg: every normal of {100} lies in the basal plane, those of {002} along c.
    const std::vector<Vec3> e = crystal_frame_normals("hcp", list, planes, 1, 0.32094, 0.52108, out);
    ASSERT_EQ(e.size(), 8u);
    for (int j = 0; j < 6; ++j) {
        EXPECT_NEAR(norm2(e[j]), 1, 1e-12);
        EXPECT_NEAR(e[j].z, 0, 1e-12);
    }
    EXPECT_NEAR(std::fabs(e[6].z), 1, 1e-12);
}

TEST(FitPermutations, UnknownCrystalSystemEndsWithStatus2AndNoMessage) {
    std::ostringstream out;
    const auto stop = qorv_test::expect_fatal([&] { fit_permutations("orthorhombic", {}, out); });
    EXPECT_EQ(stop.status, 2);
    EXPECT_EQ(std::string(stop.what()), "");
}

TEST(FitPlanes, CountsMatchTheMultiplicityAndNormalsAreUnit) {
    // Cu fcc: {111} has 8 equivalent planes and {200} 6 (as signed index triples); the
    // angle between a {111} normal and the [001] normal of (002) is acos(1/sqrt3).
    const std::vector<Reflection> list = {reflection("111", 1, 1, 1, 8), reflection("200", 2, 0, 0, 6)};
    const FitPlanes value = fit_planes("fcc", list);
    EXPECT_EQ(value.system, CrystalSystem::Cubic);
    ASSERT_EQ(value.planes.size(), 2u);
    EXPECT_EQ(value.planes[0].size(), 8u);
    EXPECT_EQ(value.planes[1].size(), 6u);
    EXPECT_EQ(value.found, (std::vector<int>{8, 6}));

    const CrystalNormals normals = fit_crystal_normals("fcc", value.planes, 0.36150, 0.36150);
    ASSERT_EQ(normals.e.size(), 14u);
    EXPECT_TRUE(normals.off_unit.empty());
    for (int j = 0; j < 8; ++j) {
        EXPECT_NEAR(norm2(normals.e[j]), 1, 1e-12);
        EXPECT_NEAR(std::fabs(normals.e[j].z), 1 / std::sqrt(3.0), 1e-12);
    }
}

TEST(FitPlanes, HexagonalCountOtherThanTheMultiplicityStopsAfterTheEarlierLines) {
    // {100} of a hexagonal crystal has 6 planes, not 4: the fit stops on it with status 2,
    // its own line unwritten.
    const std::vector<Reflection> list = {reflection("0,0,2", 0, 0, 2, 2), reflection("1,0,0", 1, 0, 0, 4)};
    const auto built = qorv_test::expect_fatal([&] { fit_planes("hcp", list); });
    EXPECT_EQ(built.status, 2);
    std::ostringstream out;
    const auto listed = qorv_test::expect_fatal([&] { fit_permutations("hcp", list, out); });
    EXPECT_EQ(listed.status, 2);
    EXPECT_EQ(out.str(), "\n\n\ncalculating hkl permutations...\n\n hkl = 0 0 2\t multip = 2\n");
}

}  // namespace
