// The pole-figure fit's WSSR against its straightforward form (every density from
// pole_density at the stereographic point), and across thread counts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fit_types.hpp"
#include "frame.hpp"
#include "intensity.hpp"
#include "orientation.hpp"
#include "pole_figure.hpp"
#include "pole_figure_fit.hpp"
#include "pole_figure_fit_reference.hpp"
#include "reflections.hpp"

using namespace qorv;

namespace {

// The random fraction and the rest shared by two peaks and a fiber, with their widths and
// some of their angles.
FitParameters parameters(double random, double FWHM1, double FWHM2, double FWHM3, double a1, double b2, double g3) {
    const double f = (1.0 - random) / 3.0;
    return {{random, f, f, f}, {0, a1, 10, 0}, {0, 20, b2, 35}, {0, 5, 0, g3}, {0, FWHM1, FWHM2, FWHM3}};
}

// Copper's 111, 200 and 220 pole figures on the goniometer grid alpha = 0..85, beta =
// 0..355 in steps of 5 degrees, with two peak components and a fiber about `axis`. The
// measured values follow the densities of `truth` (so that every pole figure's line has a
// positive scale and a background) with a ripple.
PoleFigureFitModel copper_pole_figures(FiberAxis axis, const FitParameters& truth) {
    PoleFigureFitModel model;
    model.n = 3;
    model.type = {"", "peak", "peak", "fiber"};
    model.axis = {FiberAxis::Invalid, FiberAxis::Invalid, FiberAxis::Invalid, axis};
    const int families[3][4] = {{1, 1, 1, 8}, {2, 0, 0, 6}, {2, 2, 0, 12}};
    for (const auto& r : families) {
        FittedPoleFigure figure;
        figure.label = std::to_string(r[0]) + "," + std::to_string(r[1]) + "," + std::to_string(r[2]);
        figure.h = r[0];
        figure.k = r[1];
        figure.l = r[2];
        figure.multiplicity = r[3];
        for (const Miller& plane : cubic_planes(r[0], r[1], r[2], r[3]))
            figure.normals.push_back(crystal_normal(CrystalSystem::Cubic, plane, 0.36149, 0).e);
        for (int a = 0; a <= 85; a += 5)
            for (int b = 0; b < 360; b += 5) {
                const Vec3 v = sample_direction(a, b);
                figure.alpha.push_back(a);
                figure.beta.push_back(b);
                figure.measured.push_back(1.0);
                figure.vx.push_back(v.x);
                figure.vy.push_back(v.y);
                figure.vz.push_back(v.z);
            }
        model.figures.push_back(figure);
    }
    const std::vector<std::vector<double>> d = qorv_reference::pole_figure_densities(model, truth);
    for (std::size_t f = 0; f < model.figures.size(); ++f)
        for (std::size_t i = 0; i < d[f].size(); ++i)
            model.figures[f].measured[i] = 400.0 * d[f][i] + 30.0 + static_cast<double>(i % 7);
    return model;
}

TEST(PoleFigureWssrKernel, MatchesTheStraightforwardFormOnAnyThreadCount) {
    // In turn on one plan: the fit's usual widths, a narrow peak (FWHM 0.05: the far tails
    // of its Gaussians lie below the vector exp's floor), the random part alone (a flat
    // model) and the first set again (widths taken from the cache).
    const std::vector<FitParameters> sets = {
        parameters(0.4, 0.3, 0.3, 0.4, 0, 30, 0),     parameters(0.1, 0.05, 0.25, 0.2, 45, 60, 20),
        parameters(0.3, 0.6, 0.12, 0.08, -30, 0, 90), parameters(1.0, 0.3, 0.3, 0.4, 0, 30, 0),
        parameters(0.4, 0.3, 0.3, 0.4, 0, 30, 0),
    };
    for (const FiberAxis axis : {FiberAxis::X, FiberAxis::Y, FiberAxis::Z}) {
        const PoleFigureFitModel model = copper_pole_figures(axis, parameters(0.2, 0.25, 0.35, 0.3, 10, 40, 0));
        PoleFigureFitPlan plan[2] = {prepare_pole_figure_fit(model), prepare_pole_figure_fit(model)};
        // 1296 points x (8 + 6 + 12) normals x 3 components: enough for the blocks to run on
        // threads.
        ASSERT_EQ(plan[0].gaussians, 1296.0 * (8 + 6 + 12) * 3);
        for (std::size_t s = 0; s < sets.size(); ++s) {
            const std::string what = "axis " + std::to_string(static_cast<int>(axis)) + ", set " + std::to_string(s);
            std::vector<double> calc[2], meas[2], ref_calc, ref_meas;
            double wssr[2];
            for (int t = 0; t < 2; ++t) wssr[t] = pole_figure_wssr(model, sets[s], plan[t], calc[t], meas[t], t + 1);
            EXPECT_EQ(wssr[0], wssr[1]) << what;
            EXPECT_EQ(calc[0], calc[1]) << what;
            EXPECT_EQ(meas[0], meas[1]) << what;
            EXPECT_EQ(plan[0].density, plan[1].density) << what;

            const std::vector<std::vector<double>> density = qorv_reference::pole_figure_densities(model, sets[s]);
            const double reference = qorv_reference::pole_figure_wssr(model, sets[s], ref_calc, ref_meas);
            ASSERT_EQ(plan[0].density.size(), density.size());
            for (std::size_t f = 0; f < density.size(); ++f) {
                ASSERT_EQ(plan[0].density[f].size(), density[f].size());
                for (std::size_t i = 0; i < density[f].size(); ++i)
                    ASSERT_NEAR(plan[0].density[f][i], density[f][i], 1e-9 * density[f][i])
                        << what << ", pole figure " << f << ", point " << i;
            }
            EXPECT_NEAR(wssr[0], reference, 1e-9 * reference) << what;
            ASSERT_EQ(calc[0].size(), ref_calc.size());
            for (std::size_t i = 0; i < ref_calc.size(); ++i)
                ASSERT_NEAR(calc[0][i], ref_calc[i], 1e-9 * ref_calc[i]) << what << ", point " << i;
            EXPECT_EQ(meas[0], ref_meas) << what;
        }
    }
}

TEST(PoleFigureWssrKernel, AScratchGivenOtherDirectionsGivesTheirOwnFiberFactors) {
    // The fit hands each block's scratch the same directions at every evaluation; a scratch
    // given other directions, as many or fewer, gives what a fresh one gives.
    PoleFigureModel m;
    m.multiplicity = 2;
    m.normals = {{}, {{0, 0, 1}, {0, 0, -1}}};
    m.sigma = {0.0, 0.5 / kFwhmToSigma};
    m.norm = {0.1, 2.0};
    m.fiber = {false, true};
    m.axis = {FiberAxis::Invalid, FiberAxis::Z};
    std::vector<double> vx[2], vy[2], vz[2];
    for (int set = 0; set < 2; ++set)
        for (int a = set; a < 90; a += 9) {
            const Vec3 v = sample_direction(a, 30);
            vx[set].push_back(v.x);
            vy[set].push_back(v.y);
            vz[set].push_back(v.z);
        }
    PoleDensityScratch reused;
    for (int set : {0, 1, 0}) {
        for (int count : {10, 6}) {
            std::vector<double> again(count), fresh(count);
            pole_densities(m, vx[set].data(), vy[set].data(), vz[set].data(), count, again.data(), reused);
            PoleDensityScratch scratch;
            pole_densities(m, vx[set].data(), vy[set].data(), vz[set].data(), count, fresh.data(), scratch);
            EXPECT_EQ(again, fresh) << "set " << set << ", " << count << " directions";
        }
    }
}

}  // namespace
