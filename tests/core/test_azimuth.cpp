#include <gtest/gtest.h>

#include <cmath>

#include "azimuth.hpp"

using namespace qorv;

namespace {

TEST(RingLimit, OrdinaryBandEdge) {
    // 2theta = 40, r = 300, u = 10: psi = acos(sqrt(r^2 + u^2) cos 2theta / r), phi = atan2(u, r sin psi).
    const double c = std::cos(40 * kPi / 180);
    const double psi = std::acos(std::sqrt(300.0 * 300 + 100) * c / 300);
    RingLimit l = ring_limit(10, -10, -0.01, 40, 300, PoleRule::FromCone);
    EXPECT_FALSE(l.searched);
    EXPECT_NEAR(l.phi, std::atan2(10, 300 * std::sin(psi)) * 180 / kPi, 1e-12);
}

TEST(RingLimit, CodesAndSearch) {
    EXPECT_EQ(ring_limit(10, -10, -0.01, 0, 300, PoleRule::FromCone).phi, kTwoThetaOutOfRange);
    EXPECT_EQ(ring_limit(10, -10, -0.01, 180, 300, PoleRule::FromCone).phi, kTwoThetaOutOfRange);
    // A ring at 2theta = 10 on a 300 mm cylinder reaches up to r tan(2theta) = 52.9 mm.
    // The search stops at the first height of 100 - 0.01 k below that top.
    RingLimit top = ring_limit(100, -100, -0.01, 10, 300, PoleRule::FromCone);
    EXPECT_TRUE(top.searched);
    const double c = std::cos(10 * kPi / 180);
    const double u_top = 300 * std::tan(10 * kPi / 180);
    const double u = 100 - 0.01 * std::ceil((100 - u_top) / 0.01);
    const double psi = std::acos(std::sqrt(300.0 * 300 + u * u) * c / 300);
    EXPECT_NEAR(top.phi, std::atan2(u, 300 * std::sin(psi)) * 180 / kPi, 1e-6);
    EXPECT_GT(top.phi, 85);
    // A strip wholly above the ring is missed.
    EXPECT_EQ(ring_limit(100, 60, -0.01, 10, 300, PoleRule::Exact90).phi, kRingMissesBand);
}

TEST(RingLimit, HugeHeightsEndTheSearch) {
    // At 1e300 the step of 0.01 no longer changes the height: the search must still end.
    EXPECT_EQ(ring_limit(1e300, -1e300, -0.01, 10, 300, PoleRule::FromCone).phi, kRingMissesBand);
}

TEST(Simpson, ExactForCubicsAndDropsTheLastOddInterval) {
    // y = x^3 on [0, 2] in 4 intervals: Simpson is exact, 4.
    double y[5];
    for (int i = 0; i <= 4; ++i) y[i] = std::pow(0.5 * i, 3);
    EXPECT_NEAR(simpson_integral(y, 2, 0.5), 4.0, 1e-14);
    // Five intervals: the last one is left out, so the result is the integral on [0, 2].
    double z[6];
    for (int i = 0; i <= 5; ++i) z[i] = std::pow(0.5 * i, 3);
    EXPECT_NEAR(simpson_integral(z, 2, 0.5), 4.0, 1e-14);
}

TEST(ScatteringVector, IsTheUnitBisector) {
    Vec3 g = scattering_vector(60, 30);
    EXPECT_NEAR(norm2(g), 1.0, 1e-15);
    EXPECT_NEAR(g.x, std::sin(30 * kPi / 180), 1e-15);
    EXPECT_NEAR(g.y, std::cos(30 * kPi / 180) * std::cos(30 * kPi / 180), 1e-15);
    EXPECT_NEAR(g.z, std::cos(30 * kPi / 180) * std::sin(30 * kPi / 180), 1e-15);
}

}  // namespace
