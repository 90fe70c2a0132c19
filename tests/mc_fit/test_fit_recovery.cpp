// The fit finds a known texture again: measured intensities generated with the tool's own
// intensity model from known parameters, a start away from them, a few hundred steps.
// Fractions and one Euler angle of each component are free.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "fit_setup.hpp"
#include "frame.hpp"
#include "monte_carlo.hpp"
#include "params.hpp"
#include "scattering.hpp"
#include "test_support.hpp"
#include "copper_fit_fixture.hpp"

using namespace qorv;
using qorv_test::copper_fit;
using qorv_test::CopperFit;
using qorv_test::measure;

namespace {

TEST(FitRecovery, FindsTheFractionsAndAnglesOfAKnownTexture) {
    const FitParameters truth{{0.25, 0.45, 0.30}, {0, 15, 0}, {0, 0, 45}, {0, 0, 0}, {0, 0.3, 0.3}};
    FitParameters current{{0.6, 0.2, 0.2}, {0, 5, 0}, {0, 0, 30}, {0, 0, 0}, {0, 0.3, 0.3}};
    CopperFit fit = copper_fit(current);
    measure(fit.model, truth);

    FitFlags flags = fixed_flags(2);
    flags.fraction = {0, 1, 2};
    flags.alpha = {0, 1, 0};
    flags.beta = {0, 0, 2};

    std::vector<double> calc, meas;
    const double start_wssr = compute_wssr(fit.model, current, calc, meas, all_threads);
    EXPECT_LT(compute_wssr(fit.model, truth, calc, meas, all_threads), 1e-20);

    qorv_test::TempDir dir;
    FitEngine engine(kFitSeed);
    std::ostringstream out;
    const int steps = 1600;
    // The result does not depend on the thread count; one thread keeps the many short
    // component integrals quick on a busy machine.
    FitConsole console(out, flags, 2, FitFiles{dir.file("WSSR-time.dat"), dir.file("stop-fit.dat")});
    const FitResult result = run_monte_carlo_fit(fit.model, flags, steps, current, 1, engine, &console);
    const double wssr = result.wssr;
    current = result.parameters;
    EXPECT_EQ(result.steps_made, steps);
    EXPECT_FALSE(result.stopped);
    ASSERT_EQ(result.history.size(), static_cast<std::size_t>(steps));
    EXPECT_LE(wssr * 100, start_wssr) << "from " << start_wssr << " to " << wssr;
    EXPECT_NEAR(current.fraction[1], 0.45, 0.05);
    EXPECT_NEAR(current.fraction[2], 0.30, 0.05);
    EXPECT_NEAR(current.fraction[0], 0.25, 0.05);
    EXPECT_NEAR(current.alpha[1], 15, 3);
    EXPECT_NEAR(current.beta[2], 45, 3);

    // The trace holds one line per step with the WSSR at its start (that of the history),
    // never rising, and a last line with the WSSR after the last step: the final WSSR (in
    // six digits).
    std::istringstream trace(dir.read("WSSR-time.dat"));
    int s = 0, line = 0;
    double w = 0, previous = start_wssr;
    while (trace >> s >> w) {
        EXPECT_EQ(s, line);
        EXPECT_LE(w, previous * (1 + 1e-5));
        if (line < steps) {
            EXPECT_NEAR(w, result.history[line].wssr, 1e-5 * w);
        }
        previous = w;
        ++line;
    }
    EXPECT_EQ(line, steps + 1);
    EXPECT_NEAR(previous, wssr, 1e-5 * wssr);
}

}  // namespace
