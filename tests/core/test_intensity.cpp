/*
 * Tests the texture-intensity code: the sphere integral of each texture component and the size of
 * its grid, the normalization constants that scale each component's weight so it integrates to its
 * fraction, the text listing of those constants, and the peak, fiber and Gaussian-exponential
 * weight functions. normalize_components computes the constants and writes the listing in one
 * call. component_normalization returns the same values as a Normalization, with one line per
 * component, and write_normalization turns that value into the same text. Several tests check that
 * the two routes agree, including how much text remains on the streams when a fatal stop
 * interrupts the listing. expect_fatal catches each stop and exposes its status and message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>
#include <sstream>

#include "intensity.hpp"
#include "parallel.hpp"
#include "reference_kernels.hpp"
#include "test_support.hpp"

using namespace qorv;
using qorv_test::expect_fatal;

namespace {

// Builds a TextureComponent from its type text, fraction and FWHM. The axis defaults to "notype";
// only the fiber rows below pass a real axis, "z_vec".
TextureComponent component(const char* type, double fraction, double FWHM, const char* axis = "notype") {
    TextureComponent c;
    c.text_type = type;
    c.fraction = fraction;
    c.FWHM = FWHM;
    c.fiber_axis = axis;
    return c;
}

// One row of the parameterized integral test: the type, the FWHM, the grid count expected from
// integral_grid_count, and an expected integral with its tolerance.
struct IntegralCase {
    const char* type;
    double FWHM;
    int count;
    double integral;  // 0: not checked
    double tolerance;
};

class ComponentIntegral : public ::testing::TestWithParam<IntegralCase> {};

// Every row checks the grid count, but only rows with a positive expected integral check the
// integral. Rows that test only the sizing rules for the grid carry 0 there.
TEST_P(ComponentIntegral, GridSizeAndValue) {
    const auto& c = GetParam();
    EXPECT_EQ(integral_grid_count(c.FWHM), c.count);
    if (c.integral > 0) {
        EXPECT_NEAR(component_integral(c.FWHM, c.type, all_threads), c.integral, c.tolerance);
    }
}

// The grid count depends on FWHM alone, so the fiber row at FWHM 0.2 expects the same 97 points as
// the peak row. Its integral is 0.2137, against 0.04532 for the peak.
INSTANTIATE_TEST_SUITE_P(
    WorkedValues, ComponentIntegral,
    ::testing::Values(IntegralCase{"peak", 0.2, 97, 0.04532, 1e-5},   // close to 2 pi sigma^2
                      IntegralCase{"peak", 0.1, 139, 0.01133, 1e-5},
                      IntegralCase{"peak", 1.0, 50, 0, 0},            // theta_F = 90 deg: 40 -> 50
                      IntegralCase{"peak", 3.0, 360, 0, 0},           // |1 - FWHM| > 1
                      IntegralCase{"peak", 0.0005, 500, 0, 0},        // capped
                      IntegralCase{"fiber", 0.2, 97, 0.2137, 1e-4}));

// Checks the fast integral against qorv_reference's straightforward form for both types. The FWHM
// runs from 0.02 to 3.0, and the tolerance is relative, 1e-12 of the reference value.
TEST(ComponentIntegral, FastFormMatchesTheStraightforwardForm) {
    for (double FWHM : {0.02, 0.05, 0.1, 0.2, 0.35, 0.8, 1.0, 1.7, 3.0}) {
        for (bool peak : {true, false}) {
            const float reference = qorv_reference::component_integral(FWHM, peak);
            EXPECT_NEAR(component_integral(FWHM, peak ? "peak" : "fiber", all_threads), reference, 1e-12 * reference)
                << FWHM << (peak ? " peak" : " fiber");
        }
    }
}

TEST(ComponentIntegral, PeakApproachesTwoPiSigmaSquared) {
    // For narrow peaks the Gaussian on the sphere is nearly planar: I = 2 pi sigma^2.
    const double sigma = 0.1 / kFwhmToSigma;
    EXPECT_NEAR(component_integral(0.1, "peak", all_threads), 2 * kPi * sigma * sigma, 0.005 * 2 * kPi * sigma * sigma);
}

// "Peak" differs from "peak" only in case, yet it is rejected: the call stops with status -1. The
// output " d=97 " is the grid count for FWHM 0.2, which shows the count was written before the
// type was refused.
TEST(ComponentIntegral, WrongTypeStops) {
    std::ostringstream out;
    auto stop = expect_fatal([&] { component_norm(0.2, 0.5, "Peak", &out, all_threads); });
    EXPECT_EQ(stop.status, -1);
    EXPECT_EQ(std::string(stop.what()), "\n\nERROR. Wrong Fiber Type.EXIT\n");
    EXPECT_EQ(out.str(), " d=97 ");
}

TEST(Normalization, PeakComponentIntegratesToItsFraction) {
    // norm * (integral of the weight over a fine sphere grid) = fraction, for any normal.
    TextureTable table = {component("", 0.3, 0), component("peak", 0.7, 0.25)};
    std::ostringstream out;
    std::vector<double> norm = normalize_components(table, out, nullptr, all_threads);
    const Vec3 e = {0.48, -0.6, 0.64};
    const double sigma = 0.25 / kFwhmToSigma;
    // Midpoint rule on a 1200 x 2400 grid in theta and phi. Each sample is weighted by sin(t), the
    // area element, and the sum is scaled by the cell size afterwards.
    const int nt = 1200, np = 2400;
    double sum = 0;
    for (int j = 0; j < nt; ++j) {
        const double t = (j + 0.5) * kPi / nt;
        for (int k = 0; k < np; ++k) {
            const double p = (k + 0.5) * 2 * kPi / np;
            Vec3 v = {std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)};
            sum += peak_weight(v, e, sigma) * std::sin(t);
        }
    }
    sum *= (kPi / nt) * (2 * kPi / np);
    // The peak's constant times the weight integral must give its fraction 0.7 within 0.1 %, for a
    // normal e that lies on no axis.
    EXPECT_NEAR(norm[1] * sum, 0.7, 0.7 * 1e-3);
    EXPECT_NEAR(norm[0] * 4 * kPi, 0.3, 1e-12);
}

// With only the uniform component at fraction 1, the constant is 1 / (4 pi) = 0.079577, printed
// with six decimals.
TEST(Normalization, RandomOnly) {
    TextureTable table = {component("", 1.0, 0)};
    std::ostringstream out;
    std::vector<double> norm = normalize_components(table, out, nullptr, all_threads);
    EXPECT_EQ(out.str(), "\n\n Calculating normalization:\n  T=0 norm=0.079577\n");
    EXPECT_NEAR(norm[0], 1 / (4 * kPi), 1e-15);
}

// Two identical peaks: the second reuses the first's constant, and its line shows only "norm=",
// with no grid count or integral. The report carries the header and one norm line per component,
// with no newline after the last one. T=0's 0.015915 is 0.2 / (4 pi).
TEST(Normalization, RepeatedComponentReusesTheConstant) {
    TextureTable table = {component("", 0.2, 0), component("peak", 0.4, 0.2), component("peak", 0.4, 0.2)};
    std::ostringstream out, report;
    std::vector<double> norm = normalize_components(table, out, &report, all_threads);
    EXPECT_EQ(norm[2], norm[1]);
    const std::string text = out.str();
    EXPECT_EQ(text.substr(text.find("\n  T=2")), "\n  T=2 norm=" + std::to_string(norm[2]) + "\n");
    EXPECT_EQ(report.str(), "\n\n Calculating normalization:\n  T=0 norm=0.015915\n  T=1 norm=" +
                                std::to_string(norm[1]) + "\n  T=2 norm=" +
                                std::to_string(norm[2]));
}

// A FWHM of 0 stops with status -1, and the message names the component by its table index, here
// 1.
TEST(Normalization, NonPositiveFwhmStopsNamingTheComponent) {
    TextureTable table = {component("", 0.5, 0), component("peak", 0.5, 0)};
    std::ostringstream out;
    auto stop = expect_fatal([&] { normalize_components(table, out, nullptr, all_threads); });
    EXPECT_EQ(stop.status, -1);
    EXPECT_NE(std::string(stop.what()).find("component 1"), std::string::npos);
}

// ---- The builder's values, apart from its listing ------------------------------------

TEST(NormalizationBuilder, ConstantsAndTheLinesOfTheirListing) {
    // The table holds a uniform part, two identical peaks and a fiber about z_vec. Each component
    // gets one norm and one line, and each line's norm equals the matching entry of the norm
    // vector.
    TextureTable table = {component("", 0.2, 0), component("peak", 0.3, 0.2), component("peak", 0.3, 0.2),
                          component("fiber", 0.2, 0.2, "z_vec")};
    const Normalization value = component_normalization(table, all_threads);
    ASSERT_EQ(value.norm.size(), 4u);
    ASSERT_EQ(value.lines.size(), 4u);
    EXPECT_DOUBLE_EQ(value.norm[0], 0.2 / (4 * kPi));
    EXPECT_EQ(value.lines[0].norm, value.norm[0]);
    // The uniform component needs no integral, so its line has grid count 0.
    EXPECT_EQ(value.lines[0].grid_count, 0);
    // A computed constant: its grid, its integral and fraction / integral.
    EXPECT_FALSE(value.lines[1].repeated);
    EXPECT_EQ(value.lines[1].grid_count, 97);
    // The comparisons are exact: the builder's integral is bit-for-bit the value
    // component_integral returns.
    EXPECT_EQ(value.lines[1].integral, component_integral(0.2, "peak", all_threads));
    EXPECT_EQ(value.norm[1], 0.3 / value.lines[1].integral);
    // A repeated component takes the constant over without an integral.
    EXPECT_TRUE(value.lines[2].repeated);
    EXPECT_EQ(value.lines[2].grid_count, 0);
    EXPECT_EQ(value.lines[2].integral, 0.0f);
    EXPECT_EQ(value.norm[2], value.norm[1]);
    // A fiber constant is its fraction over the fiber integral, which is a different value from
    // the peak integral at the same FWHM.
    EXPECT_EQ(value.lines[3].integral, component_integral(0.2, "fiber", all_threads));
    EXPECT_EQ(value.norm[3], 0.2 / value.lines[3].integral);
    for (int T = 0; T <= 3; ++T) EXPECT_EQ(value.lines[T].norm, value.norm[T]) << T;
    // The same constants as the listing form returns.
    std::ostringstream out;
    // normalize_components returns exactly the constants the builder computes.
    EXPECT_EQ(normalize_components(table, out, nullptr, all_threads), value.norm);
}

// With only the uniform component, the norm vector and the line list each hold exactly one entry.
TEST(NormalizationBuilder, RandomOnlyHasTheRandomSlotAlone) {
    const Normalization value = component_normalization({component("", 1.0, 0)}, all_threads);
    ASSERT_EQ(value.norm.size(), 1u);
    ASSERT_EQ(value.lines.size(), 1u);
    EXPECT_NEAR(value.norm[0], 1 / (4 * kPi), 1e-15);
}

// The builder stops the same way the listing does. A FWHM of -1 on component 2 gives a message
// with the index and the value; the type "Peak" gives the same "Wrong Fiber Type" stop as
// component_norm.
TEST(NormalizationBuilder, StopsAsTheListingFormDoes) {
    auto stop = expect_fatal([] {
        component_normalization({component("", 0.5, 0), component("peak", 0.25, 0.2), component("fiber", 0.25, -1)}, all_threads);
    });
    EXPECT_EQ(stop.status, -1);
    EXPECT_EQ(std::string(stop.what()),
              "\n\nERROR. FWHM of texture component 2 is -1; it must be greater than 0.EXIT\n");
    stop = expect_fatal([] { component_normalization({component("", 0.5, 0), component("Peak", 0.5, 0.2)}, all_threads); });
    EXPECT_EQ(stop.status, -1);
    EXPECT_EQ(std::string(stop.what()), "\n\nERROR. Wrong Fiber Type.EXIT\n");
}

// write_normalization on the builder's value must reproduce normalize_components' text on both the
// out stream and the report stream.
TEST(NormalizationWriter, WritesWhatTheListingFormWritesAndLeavesFixedSixDecimals) {
    TextureTable table = {component("", 0.2, 0), component("peak", 0.4, 0.2), component("peak", 0.4, 0.2)};
    std::ostringstream out, report, written_out, written_report;
    normalize_components(table, out, &report, all_threads);
    write_normalization(written_out, &written_report, component_normalization(table, all_threads));
    EXPECT_EQ(written_out.str(), out.str());
    EXPECT_EQ(written_report.str(), report.str());
    // Only the out stream shows T=1's grid count and integral. The report shows just "norm=" for
    // each component.
    const std::string head = "\n\n Calculating normalization:\n  T=0 norm=0.015915\n  T=1 d=97  integral=0.0453";
    EXPECT_EQ(written_out.str().substr(0, head.size()), head);
    // The format stays on both streams for the text written after the listing.
    written_out << 2.5;
    written_report << 2.5;
    EXPECT_EQ(written_out.str().substr(written_out.str().size() - 8), "2.500000");
    EXPECT_EQ(written_report.str().substr(written_report.str().size() - 8), "2.500000");
    // A null report pointer writes the out stream alone, with the same text as before.
    std::ostringstream no_report;
    write_normalization(no_report, nullptr, component_normalization(table, all_threads));
    EXPECT_EQ(no_report.str(), out.str());
}

TEST(Normalization, AStopLeavesTheLinesBeforeTheFailingComponent) {
    // The wrong type is found once its integral is started: its line shows " d=".
    TextureTable table = {component("", 0.2, 0), component("peak", 0.4, 0.2), component("Peak", 0.4, 0.2)};
    std::ostringstream out, report;
    auto stop = expect_fatal([&] { normalize_components(table, out, &report, all_threads); });
    EXPECT_EQ(std::string(stop.what()), "\n\nERROR. Wrong Fiber Type.EXIT\n");
    // The expected text is built from a listing of only the first two components. Its last
    // character, the final newline, is cut, and the start of T=2's line is appended.
    const Normalization first = component_normalization({table[0], table[1]}, all_threads);
    std::ostringstream expected_out, expected_report;
    write_normalization(expected_out, &expected_report, first);
    EXPECT_EQ(out.str(), expected_out.str().substr(0, expected_out.str().size() - 1) + "\n  T=2 d=97 ");
    // The report gets no text from T=2 at all, because a component's report line is written only
    // after its constant is known.
    EXPECT_EQ(report.str(), expected_report.str());
    // A FWHM <= 0 is found before: the line holds its number alone.
    table[2] = component("fiber", 0.4, 0, "z_vec");
    std::ostringstream out2, report2;
    stop = expect_fatal([&] { normalize_components(table, out2, &report2, all_threads); });
    EXPECT_EQ(stop.status, -1);
    // Here the stop comes before any grid count, so the out stream ends right at "\n  T=2".
    EXPECT_EQ(out2.str(), expected_out.str().substr(0, expected_out.str().size() - 1) + "\n  T=2");
    EXPECT_EQ(report2.str(), expected_report.str());
}

// The peak weight is exp(-c / (2 sigma^2)), where c = 2 - 2 cos(angle) is the squared chord length
// between the unit vectors. At 0.1 rad, c is about 0.009996. A vector compared with itself gives
// exactly 1.
TEST(Weights, PeakIsGaussianInTheChordDistance) {
    const Vec3 e = {0, 0, 1};
    const Vec3 v = {std::sin(0.1), 0, std::cos(0.1)};
    const double sigma = 0.05;
    const double chord2 = 2 - 2 * std::cos(0.1);
    EXPECT_NEAR(peak_weight(v, e, sigma), std::exp(-chord2 / (2 * sigma * sigma)), 1e-14);
    EXPECT_DOUBLE_EQ(peak_weight(e, e, sigma), 1.0);
}

// e, v1 and v2 all lie 0.5 rad from z. Both test vectors are expected to get the same weight, 1 /
// (2 pi sin 0.5), about 0.332.
TEST(Weights, FiberIsARingAroundTheAxis) {
    const Vec3 e = {std::sin(0.5), 0, std::cos(0.5)};
    const double sigma = 0.1;
    // Every direction at the same angle to z weighs the same.
    const Vec3 v1 = {0, std::sin(0.5), std::cos(0.5)};
    const Vec3 v2 = {-std::sin(0.5), 0, std::cos(0.5)};
    const double w = fiber_weight(FiberAxis::Z, v1, e, sigma);
    EXPECT_NEAR(w, 1 / (2 * kPi * std::sin(0.5)), 1e-12);
    EXPECT_NEAR(fiber_weight(FiberAxis::Z, v2, e, sigma), w, 1e-12);
    // Close to the axis the circumference factor is 1.
    EXPECT_DOUBLE_EQ(fiber_circumference_factor(1.0), 1.0);
    EXPECT_DOUBLE_EQ(fiber_circumference_factor(0.0), 1 / (2 * kPi));
    // The axis that parse_fiber_axis makes from "z" is refused by fiber_weight, which stops with
    // status -1 and "Wrong Fiber axis". The accepted spelling used in this file is "z_vec".
    auto stop = expect_fatal([&] { fiber_weight(parse_fiber_axis("z"), v1, e, sigma); });
    EXPECT_EQ(stop.status, -1);
    EXPECT_EQ(std::string(stop.what()), "\n\nERROR. Wrong Fiber axis.EXIT\n");
}

// The Gaussian exponentials of the vector kernels against the C library's scalar exp:
// within the vector exp's few units of rounding in the normal range, the scalar exp itself
// in the far tail (where the vector exp hands over to it), and 0 where exp is 0. Several
// chunks, some holding no tail at all, and the result written over the exponents.
TEST(Weights, GaussianExponentialsDownToTheirUnderflow) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> x = {0.0,    -1e-300, -0.5,  -37.2,  -700.0, -708.0, -708.0001, -708.39, -708.4,
                             -720.0, -744.0,  -745.1, -745.2, -760.0, -1e4,  -inf};
    // Adds 300 values from 0 down to -2.99 and 300 from -730 down to -759.9. Together with the 16
    // values above, this gives chunks with and without tail values.
    for (int k = 0; k < 600; ++k) x.push_back(k < 300 ? -0.01 * k : -700.0 - 0.1 * k);
    std::vector<double> e = x;
    // The input and output are the same buffer, so the exponentials overwrite their exponents in
    // place.
    gauss_exps(e.data(), e.data(), static_cast<int>(e.size()));
    for (std::size_t k = 0; k < x.size(); ++k) {
        const double exact = std::exp(x[k]);
        // At or above kVectorExpFloor the result may differ from std::exp by 1e-15 relative. Below
        // the floor it must equal std::exp exactly.
        if (x[k] >= kVectorExpFloor)
            EXPECT_NEAR(e[k], exact, 1e-15 * exact) << x[k];
        else
            EXPECT_EQ(e[k], exact) << x[k];
    }
    EXPECT_GT(e[11], 0.0);  // exp(-745.1) rounds to the smallest subnormal, not to 0
    // Entry 12 is -745.2 and entry 15 is -infinity; both must give exactly 0.
    EXPECT_EQ(e[12], 0.0);
    EXPECT_EQ(e[15], 0.0);
    // A count of 0 with null pointers must return without touching memory.
    gauss_exps(nullptr, nullptr, 0);
}

// Exponents of squared distances up to 4 stay on the vector path only for wide Gaussians.
TEST(Weights, NarrowGaussiansAreTheOnesWithFarTails) {
    // 1 / (2 sigma^2) of a FWHM: 164 for 0.13 (4 x 164 = 656), 229 for 0.11 (916).
    auto inv_two_s2 = [](double FWHM) {
        // Returns 1 / (2 sigma^2), the factor a squared distance is multiplied by inside the
        // exponential.
        const double sigma = FWHM / kFwhmToSigma;
        return 1.0 / (2.0 * sigma * sigma);
    };
    EXPECT_FALSE(gauss_tails_below_floor(inv_two_s2(0.13)));
    EXPECT_TRUE(gauss_tails_below_floor(inv_two_s2(0.11)));
    // A NaN factor also counts as having tails below the floor.
    EXPECT_TRUE(gauss_tails_below_floor(std::nan("")));
}

}  // namespace
