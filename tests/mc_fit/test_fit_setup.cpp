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

}  // namespace
