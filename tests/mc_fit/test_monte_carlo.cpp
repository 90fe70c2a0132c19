// The random source, the step-size schedule and the proposal rules of the Monte-Carlo fit.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "monte_carlo.hpp"
#include "test_support.hpp"

using namespace qorv;
using qorv_test::expect_fatal;

namespace {

// This is the one message every out-of-range parameter stops with, as the checks below compare.
const char* const kParameterError =
    "\n\n ERROR with the Monte-Carlo parameters. Check them and start again. Exit...\n\n";

TEST(StepSize, FollowsTheScheduleForThreeAndNineSteps) {
    // With 3 steps, the first two use 20 and the last uses 0.5.
    const double three[] = {20, 20, 0.5};
    for (int s = 0; s < 3; ++s) EXPECT_DOUBLE_EQ(step_size(s, 3), three[s]) << "s = " << s;
    // With 9 steps, 20 holds for four steps, then falls by 6.5 per step (13.5, 7.0) to 0.5 for the
    // last three.
    const double nine[] = {20, 20, 20, 20, 13.5, 7.0, 0.5, 0.5, 0.5};
    for (int s = 0; s < 9; ++s) EXPECT_DOUBLE_EQ(step_size(s, 9), nine[s]) << "s = " << s;
}

TEST(FitRandom, SeedIsTheFirstOutputOfTheDefaultEngine) {
    std::mt19937 standard;  // default seed 5489
    // kFitSeed is the first word that a default-seeded std::mt19937 gives.
    EXPECT_EQ(standard(), kFitSeed);
}

TEST(FitRandom, CombinesTwoOutputsOfTheSeededEngine) {
    FitEngine engine(kFitSeed);
    // Two standard engines with the same literal seed give the raw words and the reference
    // generate_canonical value side by side.
    std::mt19937 words(3499211612u), canonical(3499211612u);
    for (int k = 0; k < 1000; ++k) {
        const std::uint64_t x1 = words(), x2 = words();
        // The first word is the low half and the second word the high half of a 64-bit fraction of
        // 2^64. This is computed in long double, so the reference keeps more precision than the
        // double draw.
        const long double exact = (static_cast<long double>(x1) + std::ldexp(static_cast<long double>(x2), 32)) /
                                  std::ldexp(1.0L, 64);
        const double u = fit_random(engine);
        ASSERT_NEAR(u, static_cast<double>(exact), 1e-16) << "draw " << k;
        // The draw must also match std::generate_canonical<double, 64> bit for bit, so the fit's
        // stream can be rebuilt with the standard library alone.
        ASSERT_EQ(u, (std::generate_canonical<double, 64>(canonical))) << "draw " << k;
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
}

TEST(ProposeAngle, StepsByCubeOfTheDrawAndStaysInRange) {
    struct Case {
        double v, par_delta, u, lower, upper, expected;
    };
    const Case cases[] = {
        {10, 20, 0.5, -180, 180, 10},       // t = 0
        {10, 20, 1.0, -180, 180, 46},       // + 1.8 * par_delta degrees
        {10, 20, 0.0, -180, 180, -26},      // - 1.8 * par_delta
        {10, 20, 0.75, -180, 180, 14.5},    // t^3 = 1/8 of 36 degrees
        {170, 20, 1.0, -180, 180, 180},     // clamped at the upper limit
        {-170, 20, 0.0, -180, 180, -180},   // and at the lower one
        {50, 20, 1.0, 0, 90, 60},           // a range not around 0 steps relative to the value
        {30, 20, 0.9, 30, 30, 30},          // an empty range keeps its one value
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(propose_angle(c.v, c.par_delta, c.u, c.lower, c.upper), c.expected)
            << c.v << " " << c.u << " [" << c.lower << ", " << c.upper << "]";
}

TEST(ProposeAngle, ValueOutsideTheLimitsIsTheParameterError) {
    for (double v : {180.5, -200.0}) {
        // Called without limits, the default range is used; both values lie outside it. Even u =
        // 0.5, a zero step, still stops.
        const auto stop = expect_fatal([&] { propose_angle(v, 20, 0.5); });
        EXPECT_EQ(stop.status, 1);
        EXPECT_EQ(std::string(stop.what()), kParameterError);
    }
}

FitParameters parameter_set(std::vector<double> fraction, std::vector<double> alpha, std::vector<double> beta,
                            std::vector<double> gamma, std::vector<double> FWHM) {
    // Index 0 of each vector belongs to the random component. Real components start at 1.
    return FitParameters{fraction, alpha, beta, gamma, FWHM};
}

TEST(ProposeParameters, AllFixedCopiesTheSetAndDrawsNothing) {
    const FitParameters current =
        parameter_set({0.2, 0.5, 0.3}, {0, 10, 20}, {0, 30, 40}, {0, 50, 60}, {0, 0.2, 0.3});
    FitEngine engine(kFitSeed);
    // A copy of the engine state is kept, so the test can show that no draws were taken.
    const FitEngine untouched = engine;
    FitParameters trial;
    // fixed_flags gives a set in which every parameter is fixed.
    propose_parameters(2, fixed_flags(2), current, 20, engine, trial);
    EXPECT_EQ(trial.fraction, current.fraction);
    EXPECT_EQ(trial.alpha, current.alpha);
    EXPECT_EQ(trial.beta, current.beta);
    EXPECT_EQ(trial.gamma, current.gamma);
    EXPECT_EQ(trial.FWHM, current.FWHM);
    // Equal engine states mean no numbers were drawn for fixed parameters. This keeps the random
    // sequence of later steps unchanged.
    EXPECT_TRUE(engine == untouched);
}

TEST(ProposeParameters, DrawsFreeParametersRowByRowInComponentOrder) {
    // One component, everything free: fraction, alpha, beta, gamma, FWHM take the draws in
    // this order.
    FitFlags flags = fixed_flags(1);
    flags.fraction[1] = flags.alpha[1] = flags.beta[1] = flags.gamma[1] = flags.delta[1] = 1;
    const FitParameters current = parameter_set({0.5, 0.5}, {0, 10}, {0, -20}, {0, 30}, {0, 0.4});
    FitEngine engine(kFitSeed), copy(kFitSeed);
    FitParameters trial;
    propose_parameters(1, flags, current, 20, engine, trial);
    double t[5];
    // The copy replays the same five draws, each turned into t = 2u - 1 in [-1, 1).
    for (double& x : t) x = 2 * fit_random(copy) - 1;
    // Fractions and FWHM step relatively by a factor of 1 + 0.2 · t³. Angles step absolutely by 36
    // · t³, which is 1.8 · 20.
    EXPECT_DOUBLE_EQ(trial.fraction[1], 0.5 * (1 + 0.2 * t[0] * t[0] * t[0]));
    // The random fraction takes whatever the components leave.
    EXPECT_DOUBLE_EQ(trial.fraction[0], 1 - trial.fraction[1]);
    EXPECT_DOUBLE_EQ(trial.alpha[1], 10 + 36 * t[1] * t[1] * t[1]);
    EXPECT_DOUBLE_EQ(trial.beta[1], -20 + 36 * t[2] * t[2] * t[2]);
    EXPECT_DOUBLE_EQ(trial.gamma[1], 30 + 36 * t[3] * t[3] * t[3]);
    EXPECT_DOUBLE_EQ(trial.FWHM[1], 0.4 * (1 + 0.2 * t[4] * t[4] * t[4]));
}

TEST(ProposeParameters, TiedMirroredAndFixedHoldInEveryTrial) {
    FitFlags flags = fixed_flags(3);
    flags.fraction = {0, 1, 1, 0};  // 2 tied to 1, 3 fixed
    flags.alpha = {0, 1, 1, 3};     // 2 tied to 1, 3 free
    flags.beta = {0, 1, -1, 0};     // 2 mirrors 1
    flags.gamma = {0, 0, 0, 0};
    flags.delta = {0, 1, 0, 1};     // 2 fixed, 3 tied to 1
    FitParameters current =
        parameter_set({0.3, 0.3, 0.3, 0.1}, {0, 10, 10, -50}, {0, 20, -20, 7}, {0, 1, 2, 3}, {0, 0.2, 0.3, 0.2});
    FitEngine engine(kFitSeed);
    FitParameters trial;
    // The trial becomes the next current set, so the rules must hold along a chain of 200
    // proposals, not only from the start.
    for (int step = 0; step < 200; ++step) {
        propose_parameters(3, flags, current, 20, engine, trial);
        EXPECT_EQ(trial.fraction[2], trial.fraction[1]);
        EXPECT_EQ(trial.fraction[3], 0.1);
        EXPECT_EQ(trial.fraction[0], 1 - trial.fraction[1] - trial.fraction[2] - trial.fraction[3]);
        EXPECT_GE(trial.fraction[0], 0);
        // The 1e-15 allows for rounding in the relative step.
        EXPECT_LE(std::fabs(trial.fraction[1] - current.fraction[1]), 0.2 * current.fraction[1] + 1e-15);
        EXPECT_EQ(trial.alpha[2], trial.alpha[1]);
        // Alpha may move at most 36 degrees, 1.8 · par_delta, per proposal.
        EXPECT_LE(std::fabs(trial.alpha[1] - current.alpha[1]), 36 + 1e-12);
        EXPECT_EQ(trial.beta[2], -trial.beta[1]);
        EXPECT_EQ(trial.beta[3], 7);
        EXPECT_EQ(trial.gamma, current.gamma);
        EXPECT_EQ(trial.FWHM[2], 0.3);
        EXPECT_EQ(trial.FWHM[3], trial.FWHM[1]);
        // Free widths are kept within [kFwhmMin, kFwhmMax].
        EXPECT_GE(trial.FWHM[1], kFwhmMin);
        EXPECT_LE(trial.FWHM[1], kFwhmMax);
        for (int i = 1; i <= 3; ++i) {
            EXPECT_GE(trial.alpha[i], -180);
            EXPECT_LE(trial.alpha[i], 180);
        }
        current = trial;
    }
}

TEST(ProposeParameters, AnyFlagMakesTheFirstComponentFree) {
    FitFlags flags = fixed_flags(1);
    // Component 1 has no lower component to follow. Both 7 and -1 still make its fraction and beta
    // free.
    flags.fraction[1] = 7;
    flags.beta[1] = -1;
    const FitParameters current = parameter_set({0.5, 0.5}, {0, 0}, {0, 0}, {0, 0}, {0, 0.2});
    FitEngine engine(kFitSeed);
    FitParameters trial;
    propose_parameters(1, flags, current, 20, engine, trial);
    EXPECT_NE(trial.fraction[1], 0.5);
    EXPECT_NE(trial.beta[1], 0.0);
}

TEST(ProposeParameters, SumRuleKeepsTheRandomFractionNonNegative) {
    FitFlags flags = fixed_flags(2);
    // Both fractions are free and start at 0.5 each, so most draws would push their sum over 1.
    flags.fraction = {0, 1, 2};
    FitParameters current = parameter_set({0, 0.5, 0.5}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0.2, 0.2});
    FitEngine engine(kFitSeed);
    FitParameters trial;
    for (int step = 0; step < 200; ++step) {
        // current is never updated, so all 200 proposals start from the same 0.5 / 0.5 set.
        propose_parameters(2, flags, current, 20, engine, trial);
        EXPECT_GE(trial.fraction[0], 0);
        EXPECT_LE(trial.fraction[1] + trial.fraction[2], 1);
    }
}

struct FlagErrorCase {
    const char* name;
    // This is the index into the rows array built in the test.
    int row;  // 0 fraction, 1 alpha, 2 beta, 3 gamma, 4 delta
    int flag;  // flag of component 2
    const char* message;
};

class FlagError : public ::testing::TestWithParam<FlagErrorCase> {};

TEST_P(FlagError, StopsWithStatus1) {
    FitFlags flags = fixed_flags(2);
    std::vector<int>* rows[] = {&flags.fraction, &flags.alpha, &flags.beta, &flags.gamma, &flags.delta};
    (*rows[GetParam().row])[2] = GetParam().flag;
    const FitParameters current = parameter_set({0.4, 0.3, 0.3}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0.2, 0.2});
    FitEngine engine(kFitSeed);
    FitParameters trial;
    // Each message names the row and component 2, whichever flag value is wrong.
    const auto stop = expect_fatal([&] { propose_parameters(2, flags, current, 20, engine, trial); });
    EXPECT_EQ(stop.status, 1);
    EXPECT_EQ(std::string(stop.what()), GetParam().message);
}

// The cases cover flags above the component's own number in every row, negative flags outside the
// beta row, and a beta flag of -2 that would mirror component 2 onto itself.
INSTANTIATE_TEST_SUITE_P(
    Rows, FlagError,
    ::testing::Values(
        FlagErrorCase{"fraction_above", 0, 3, "\n\n Error. Wrong value: fit_fraction: 2. \n Exit.\n\n"},
        FlagErrorCase{"alpha_above", 1, 3, "\n\n Error. Wrong value: fit_alpha: 2. \n Exit.\n\n"},
        FlagErrorCase{"beta_above", 2, 5, "\n\n Error. Wrong value: fit_beta: 2. \n Exit.\n\n"},
        FlagErrorCase{"gamma_above", 3, 3, "\n\n Error. Wrong value: fit_gamma: 2. \n Exit.\n\n"},
        FlagErrorCase{"delta_above", 4, 4, "\n\n Error. Wrong value: fit_delta: 2. \n Exit.\n\n"},
        // Negative flags mirror only in the beta row and only a lower component.
        FlagErrorCase{"negative_alpha", 1, -1, "\n\n Error. Wrong value: fit_alpha: 2. \n Exit.\n\n"},
        FlagErrorCase{"negative_fraction", 0, -1, "\n\n Error. Wrong value: fit_fraction: 2. \n Exit.\n\n"},
        FlagErrorCase{"mirror_of_itself", 2, -2, "\n\n Error. Wrong value: fit_beta: 2. \n Exit.\n\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProposeParameters, FreeValueOutOfRangeIsTheParameterError) {
    struct Case {
        const char* name;
        FitParameters current;
    };
    // Each set has one free value outside the range a proposal can start from: a fraction of 0, a
    // width of 20, and an alpha of 200.
    const Case cases[] = {
        {"fraction_0", parameter_set({1.0, 0.0}, {0, 0}, {0, 0}, {0, 0}, {0, 0.2})},
        {"FWHM_20", parameter_set({0.5, 0.5}, {0, 0}, {0, 0}, {0, 0}, {0, 20})},
        {"alpha_200", parameter_set({0.5, 0.5}, {0, 200}, {0, 0}, {0, 0}, {0, 0.2})},
    };
    FitFlags flags = fixed_flags(1);
    flags.fraction[1] = flags.alpha[1] = flags.delta[1] = 1;
    for (const Case& c : cases) {
        // A fresh engine per case makes each case independent of the draws of the others.
        FitEngine engine(kFitSeed);
        FitParameters trial;
        const auto stop = expect_fatal([&] { propose_parameters(1, flags, c.current, 20, engine, trial); });
        EXPECT_EQ(stop.status, 1) << c.name;
        EXPECT_EQ(std::string(stop.what()), kParameterError) << c.name;
    }
}

TEST(ProposeParameters, ATieThatAlwaysBreaksTheSumRuleEndsInsteadOfDrawingForEver) {
    // Component 2 follows component 1 (0.3), which with the fixed 0.6 of component 3 can
    // never sum to 1 or less.
    FitFlags flags = fixed_flags(3);
    flags.fraction = {0, 1, 1, 0};
    const FitParameters current =
        parameter_set({0.0, 0.3, 0.1, 0.6}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0.2, 0.2, 0.2});
    FitEngine engine(kFitSeed);
    FitParameters trial;
    // expect_fatal has to return here, so the proposal must give up rather than keep drawing.
    const auto stop = expect_fatal([&] { propose_parameters(3, flags, current, 20, engine, trial); });
    EXPECT_EQ(stop.status, 1);
    EXPECT_EQ(std::string(stop.what()), kParameterError);
}

TEST(CheckFixedWidths, RefusesAWidthThatTheFitCannotMakePositive) {
    struct Case {
        int flag;  // fit_delta of component 2
        double FWHM;
        bool stops;
    };
    const Case cases[] = {{0, -0.1, true}, {0, 0.0, true}, {1, 0.0, true},  // fixed, fixed, tied
                          {2, -0.1, false},                                   // free: checked by the proposal
                          {0, 0.2, false}};
    for (const Case& c : cases) {
        FitFlags flags = fixed_flags(2);
        // Flag 0 fixes the width of component 2, flag 1 ties it to component 1, and flag 2 makes
        // it free.
        flags.delta[2] = c.flag;
        const FitParameters par = parameter_set({0.4, 0.3, 0.3}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0.2, c.FWHM});
        if (!c.stops) {
            // A free width is not checked here, even when negative; the proposal refuses it later.
            EXPECT_NO_THROW(check_fixed_widths(2, flags, par)) << c.flag << " " << c.FWHM;
            continue;
        }
        const auto stop = expect_fatal([&] { check_fixed_widths(2, flags, par); });
        EXPECT_EQ(stop.status, 1);
        EXPECT_NE(std::string(stop.what()).find("FWHM of texture component 2"), std::string::npos) << stop.what();
    }
}

TEST(PrintFitValues, ListsFlaggedValuesThatDifferFromTheirPredecessor) {
    FitFlags flags = fixed_flags(3);
    flags.fraction = {0, 1, 1, 0};
    flags.delta = {0, 1, 2, 0};
    flags.alpha = {0, 0, 2, 3};
    flags.beta = {0, 1, -1, 0};
    flags.gamma = {0, 1, 1, 1};
    const FitParameters par = parameter_set({0.25, 0.3, 0.3, 0.15}, {0, 10, 20.04, 30}, {0, 5, -5, 0},
                                            {0, 1, 1, 1}, {0, 0.2, 0.25, 0.2});
    std::ostringstream out;
    print_fit_values(out, 3, flags, par);
    // The stream is left fixed at the precision of the last printed value, one decimal after
    // gamma, so 0.123 prints as "0.1".
    out << 0.123;  // the decimals of the last value stay set
    // f_2 is tied to f_1 with the same 0.3 and is left out, and the fixed f_3 is not listed. sum_f
    // adds all four fractions. alpha_2 prints 20.04 as 20.0. beta_2 mirrors beta_1 with the
    // opposite sign, so it differs and is listed. gamma_2 and gamma_3 equal gamma_1 and are left
    // out.
    EXPECT_EQ(out.str(),
              "\n f_0 = 0.2500\n f_1 = 0.3000\n sum_f = 1.0000\n delta_1 = 0.200\n delta_2 = 0.250\n"
              " alpha_2 = 20.0\n alpha_3 = 30.0\n beta_1 = 5.0\n beta_2 = -5.0\n gamma_1 = 1.0\n\n0.1");

    std::ostringstream fixed_only;
    // With everything fixed, only the random fraction and the sum are listed, and the precision
    // stays at four decimals.
    print_fit_values(fixed_only, 3, fixed_flags(3), par);
    fixed_only << 2.0;
    EXPECT_EQ(fixed_only.str(), "\n f_0 = 0.2500\n sum_f = 1.0000\n\n2.0000");
}

}  // namespace
