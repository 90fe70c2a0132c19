// The fast WSSR against its straightforward form: on random models and parameter
// sequences, on the copper example, across thread counts and through a whole fit.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "fit_inputs.hpp"
#include "fit_setup.hpp"
#include "frame.hpp"
#include "intensity.hpp"
#include "mc_fit_reference.hpp"
#include "monte_carlo.hpp"
#include "params.hpp"
#include "scattering.hpp"
#include "test_support.hpp"
#include "texture.hpp"
#include "wssr.hpp"

using namespace qorv;
using qorv_test::random_unit;

namespace {

// A model of n components and P reflections with random normals, |F|^2 and 2theta,
// m files with random orientations and limits (some of them codes or equal), and
// measured lines that match, repeat or miss the labels.
WssrModel random_model(std::mt19937& rng, int n, int P, int m) {
    std::uniform_real_distribution<double> u(0, 1);
    WssrModel model;
    model.n = n;
    // Slot 0 keeps "peak" and FiberAxis::Invalid, because the loop below fills only components 1
    // to n.
    model.type.assign(n + 1, "peak");
    model.axis.assign(n + 1, FiberAxis::Invalid);
    for (int i = 1; i <= n; ++i) {
        model.type[i] = u(rng) < 0.3 ? "fiber" : "peak";
        // u(rng) is below 1, so u * 3 truncates to 0, 1 or 2. The axis is the enumerator with that
        // underlying value and is never 3.
        if (model.type[i] == "fiber") model.axis[i] = static_cast<FiberAxis>(static_cast<int>(u(rng) * 3));
    }
    model.P = P;
    // first holds offsets into e and F2. Reflection p owns entries first[p] up to first[p+1]. For
    // example, 3 planes and then 5 planes give first = 0, 3, 8.
    model.first.push_back(0);
    for (int p = 0; p < P; ++p) {
        // Each reflection gets 1 to 24 planes.
        const int planes = 1 + static_cast<int>(u(rng) * 24);
        for (int j = 0; j < planes; ++j) {
            model.e.push_back(random_unit(rng));
            model.F2.push_back(0.1 + 500 * u(rng));
        }
        model.first.push_back(model.first.back() + planes);
        model.two_theta.push_back(20 + 140 * u(rng));
        // For P = 4 the labels are r0, r1, r2, r0. For P = 1 the modulus is 1, so the only label
        // is r0.
        model.label.push_back("r" + std::to_string(p % (P - 1 > 0 ? P - 1 : 1)));  // the last label repeats
    }
    model.L = 100;
    model.B = u(rng) < 0.5 ? 0 : 26.6;
    for (int f = 0; f < m; ++f) {
        MeasuredFile file;
        file.orientation = EulerTriple{360 * u(rng) - 180, 180 * u(rng), 360 * u(rng) - 180};
        // Between 0 and P + 2 measured lines, so a file may have no lines at all.
        const int lines = static_cast<int>(u(rng) * (P + 3));
        for (int l = 0; l < lines; ++l) {
            // which runs from 0 to P. P becomes "none", and "r" + (P-1) is never a label when P >
            // 1, so both kinds of line miss.
            const int which = static_cast<int>(u(rng) * (P + 1));
            // About one line in ten gets a measured value of exactly 0.
            file.lines.push_back({which == P ? "none" : "r" + std::to_string(which), u(rng) < 0.1 ? 0 : 100 * u(rng)});
        }
        file.line_count = lines;
        model.files.push_back(file);
        // The limits are appended per file and then per reflection, so the pair for file f and
        // reflection p sits at f * P + p.
        for (int p = 0; p < P; ++p) {
            const double pick = u(rng);
            double a = 90 * u(rng) - 45, b = 90 * u(rng) - 45;
            // About 5 % and 3 % of the pairs set both limits to the code value 1000 or 2000. About
            // 2 % more get equal limits.
            if (pick < 0.05) a = b = 1000;
            else if (pick < 0.08) a = b = 2000;
            else if (pick < 0.1) b = a;
            else if (pick < 0.15) b = a + 0.1 * u(rng);  // narrower than two steps
            model.phi_a.push_back(a);
            model.phi_b.push_back(b);
        }
    }
    return model;
}

FitParameters random_parameters(std::mt19937& rng, int n, const std::vector<double>& widths) {
    std::uniform_real_distribution<double> u(0, 1);
    FitParameters par;
    // Every per-component vector gets n + 1 entries, and slot 0 is used only by fraction.
    par.fraction.assign(n + 1, 0.0);
    par.alpha = par.beta = par.gamma = par.FWHM = par.fraction;
    par.fraction[0] = 0.5 * u(rng);
    for (int i = 1; i <= n; ++i) {
        par.fraction[i] = u(rng) / n;
        par.alpha[i] = 360 * u(rng) - 180;
        par.beta[i] = 360 * u(rng) - 180;
        par.gamma[i] = 360 * u(rng) - 180;
        // u * size truncates to an index from 0 to size - 1, so each width comes from the given
        // list.
        par.FWHM[i] = widths[static_cast<std::size_t>(u(rng) * widths.size())];
    }
    // Now and then a component repeats its predecessor, as tied flags make it.
    if (n >= 2 && u(rng) < 0.3) {
        par.fraction[2] = par.fraction[1];
        par.FWHM[2] = par.FWHM[1];
    }
    return par;
}

void expect_close(double fast, double reference, const std::string& what) {
    // The tolerance is relative, 1e-12 of the reference. The 1e-300 floor means a reference of 0
    // demands a value that is practically exact.
    EXPECT_NEAR(fast, reference, 1e-12 * std::fabs(reference) + 1e-300) << what;
}

void expect_same_evaluation(const WssrModel& model, const FitParameters& par, WssrPlan& plan,
                            const std::string& what) {
    std::vector<double> calc, meas, ref_calc, ref_meas;
    // The fast form reuses plan, including its integral cache, from earlier calls. The reference
    // form starts fresh each time, so a stale cache entry would show up as a mismatch.
    const double fast = compute_wssr(model, par, plan, calc, meas, all_threads);
    const double reference = qorv_reference::compute_wssr(model, par, ref_calc, ref_meas);
    // A file with one compared reflection has 100 % on both sides: its term is 0 up to the
    // rounding of two percentages near 100 (1e-13 each), squared.
    EXPECT_NEAR(fast, reference, 1e-12 * std::fabs(reference) + 1e-24) << what << " WSSR";
    ASSERT_EQ(calc.size(), ref_calc.size());
    for (std::size_t at = 0; at < calc.size(); ++at) {
        expect_close(calc[at], ref_calc[at], what + " calc " + std::to_string(at));
        // Measured percentages must match exactly, while calculated ones only need to agree within
        // expect_close's relative tolerance.
        EXPECT_EQ(meas[at], ref_meas[at]) << what << " meas " << at;
    }
}

TEST(WssrKernel, MatchesTheStraightforwardFormOnRandomModelsAndParameterSequences) {
    std::mt19937 rng(5120);
    // Few widths so that the integrals repeat (cache hits), and more distinct widths in
    // the long sequence than the cache holds.
    std::vector<double> widths = {0.05, 0.2, 0.35, 1.2};
    for (int trial = 0; trial < 12; ++trial) {
        // Twelve trials run n through 0 to 3 (including no components), P through 1 to 5 and m
        // through 1 to 3.
        const int n = trial % 4, P = 1 + trial % 5, m = 1 + trial % 3;
        const WssrModel model = random_model(rng, n, P, m);
        // One plan serves all six parameter sets of a trial, so later steps hit integrals cached
        // by earlier ones.
        WssrPlan plan = prepare_wssr(model);
        for (int step = 0; step < 6; ++step)
            expect_same_evaluation(model, random_parameters(rng, n, widths), plan,
                                   "trial " + std::to_string(trial) + " step " + std::to_string(step));
    }
    std::uniform_real_distribution<double> u(0.05, 3);
    std::vector<double> many;
    // There are 2 * capacity distinct widths, so across the 60 steps the cache must evict entries.
    for (std::size_t k = 0; k < 2 * IntegralCache::capacity; ++k) many.push_back(u(rng));
    const WssrModel model = random_model(rng, 3, 4, 2);
    WssrPlan plan = prepare_wssr(model);
    for (int step = 0; step < 60; ++step)
        expect_same_evaluation(model, random_parameters(rng, 3, many), plan, "step " + std::to_string(step));
    // After all the evictions the cache holds exactly capacity entries, no more.
    EXPECT_EQ(plan.integrals.FWHM.size(), IntegralCache::capacity);
}

TEST(WssrKernel, CacheReturnsTheComponentIntegralAndReplacesTheOldestEntry) {
    IntegralCache cache;
    // The loop runs capacity + 1 times, so the last insertion must replace the first one.
    for (std::size_t k = 0; k <= IntegralCache::capacity; ++k) {
        const double FWHM = 0.1 + 0.01 * static_cast<double>(k);
        EXPECT_EQ(cached_component_integral(cache, FWHM, "peak", all_threads), component_integral(FWHM, "peak", all_threads));
    }
    EXPECT_EQ(cache.FWHM.size(), IntegralCache::capacity);
    // The first entry (FWHM 0.1) gave way, so slot 0 now holds the newest width, 0.1 + 0.01 *
    // capacity.
    EXPECT_EQ(cache.FWHM[0], 0.1 + 0.01 * static_cast<double>(IntegralCache::capacity));  // the first gave way
    // A type is part of the key.
    EXPECT_EQ(cached_component_integral(cache, 0.3, "fiber", all_threads), component_integral(0.3, "fiber", all_threads));
    // The same FWHM with type "peak" must not return the "fiber" entry that was just stored.
    EXPECT_EQ(cached_component_integral(cache, 0.3, "peak", all_threads), component_integral(0.3, "peak", all_threads));
}

TEST(WssrKernel, UnknownComponentTypeStopsAsTheNormalisationDoes) {
    std::mt19937 rng(3);
    WssrModel model = random_model(rng, 1, 2, 1);
    // "ring" is neither "peak" nor "fiber".
    model.type[1] = "ring";
    std::vector<double> calc, meas;
    const FitParameters par = random_parameters(rng, 1, {0.3});
    // This overload takes no plan, and the failure must come out as a fatal stop with status -1.
    const auto stop = qorv_test::expect_fatal([&] { compute_wssr(model, par, calc, meas, all_threads); });
    EXPECT_EQ(stop.status, -1);
    EXPECT_EQ(std::string(stop.what()), "\n\nERROR. Wrong Fiber Type.EXIT\n");
}

// The copper example as the fit tool reads it: its files, reflections, structure
// factors and measurements.
struct Example {
    // The component table the model was built from; the tests turn it into starting parameters.
    TextureTable table;
    // The fit settings, holding the measured files and the flags that the fit tests pass on.
    FitSettings settings;
    WssrModel model;
};

Example copper_example() {
    Example ex;
    // All reader messages go into this stream, which nothing ever reads.
    std::ostringstream quiet;
    auto path = [](const std::string& name) { return qorv_test::source_path("examples/mc_fit_cu/" + name); };
    const std::string materials = qorv_test::source_path("examples/Materials_Data/");
    const ExperimentalData exp = read_experimental_data(path("qorv_experimental_data.dat"), quiet);
    const CrystalData crystal = read_crystal_data(materials + "qorv_crystal_data.dat", exp.material, quiet);
    const Scatterer scatterer =
        build_scattering_tables(materials + "qorv_atomic_sc_f_data.dat", exp.material, path("none.dat"), quiet);
    // P, the number of fit reflections in the hkl file, sizes the reflection list and the
    // measured-file reads.
    const int P = count_fit_lines(path("qorv_hkl_data.dat"));
    const std::vector<Reflection> reflections =
        reflection_geometry(read_reflection_list(path("qorv_hkl_data.dat"), P, quiet), crystal.crystal,
                            crystal.lat_a, crystal.lat_c, exp.lambda, ReflectionParser::Separator);
    std::vector<double> s, f;
    interpolate_scattering_factors(scatterer.table, reflections, exp.lambda, s, f);
    ex.table = read_texture_data(path("qorv_texture_data.dat"), count_components(path("qorv_texture_data.dat")), quiet);
    const int n = component_count(ex.table);
    ex.settings = read_fit_file(path("qorv_fit.dat"), n, quiet);
    // The measured files are named relative to the examples folder.
    for (MeasuredFile& file : ex.settings.files) file.name = qorv_test::source_path("examples/" + file.name);
    read_measured_files(ex.settings.files, P, quiet);
    const std::vector<double> two_theta = bragg_angles(reflections);
    std::vector<double> phi_a, phi_b;
    // phi_a and phi_b come from the files' data, the Bragg angles and the detector distance, in
    // the flat per-file, per-reflection layout that the model expects.
    measured_phi_limits(ex.settings.files, two_theta, exp.det_distance, phi_a, phi_b);
    const std::vector<PlaneList> planes = fit_permutations(crystal.crystal, reflections, quiet);
    const auto F2 = compute_structure_factors(crystal.crystal, scatterer, reflections, f, planes,
                                              StructureFactorForm::PerPermutation);
    const std::vector<Vec3> normals =
        crystal_frame_normals(crystal.crystal, reflections, planes, n, crystal.lat_a, crystal.lat_c, quiet);
    ex.model = make_wssr_model(ex.table, reflections, planes, normals, F2, ex.settings.files, phi_a, phi_b,
                               exp.det_distance, exp.LP_parameter);
    return ex;
}

TEST(WssrKernel, MatchesTheStraightforwardFormOnTheCopperExample) {
    const Example ex = copper_example();
    ASSERT_EQ(ex.model.files.size(), 2u);
    WssrPlan plan = prepare_wssr(ex.model);
    // Two files with five reflections each give ten rings.
    ASSERT_EQ(plan.rings.size(), 10u);  // five reflections in each of the two files
    // The first check uses the table's own parameters, and the ten random sets that follow use the
    // same plan.
    expect_same_evaluation(ex.model, parameters_from_table(ex.table), plan, "start");
    std::mt19937 rng(77);
    for (int step = 0; step < 10; ++step)
        expect_same_evaluation(ex.model, random_parameters(rng, 2, {0.3, 0.25}), plan, "step " + std::to_string(step));
}

TEST(WssrKernel, ResultsDoNotDependOnTheThreadCount) {
    // Wide strips and many planes: enough Gaussians per file that the blocks run on threads.
    std::mt19937 rng(11);
    WssrModel model = random_model(rng, 3, 5, 3);
    for (std::size_t at = 0; at < model.phi_a.size(); ++at) {
        // phi_a = 60 and phi_b = -60 on every pair make the wide strips the note above asks for.
        model.phi_a[at] = 60;
        model.phi_b[at] = -60;
    }
    for (MeasuredFile& file : model.files) {
        file.lines.clear();
        // Every reflection is measured once, with distinct values 10 + p, so every reflection
        // takes part in the comparison.
        for (int p = 0; p < model.P; ++p) file.lines.push_back({model.label[p], 10.0 + p});
    }
    const FitParameters par = random_parameters(rng, 3, {0.2, 0.4});
    std::vector<double> calc[2], meas[2];
    double wssr[2];
    for (int threads : {1, 2}) {
        // Each thread count gets a new plan, so the second run cannot reuse integrals cached by
        // the first.
        WssrPlan plan = prepare_wssr(model);
        // More than 60000 Gaussians are needed for the threaded blocks to run at all; otherwise
        // the test would compare two single-thread runs.
        ASSERT_GT(plan.gaussians, 3 * 20000.0);
        wssr[threads - 1] = compute_wssr(model, par, plan, calc[threads - 1], meas[threads - 1], threads);
    }
    // The comparison is exact, not within a tolerance: splitting the work over threads must not
    // change the rounding.
    EXPECT_EQ(wssr[0], wssr[1]);
    EXPECT_EQ(calc[0], calc[1]);
    EXPECT_EQ(meas[0], meas[1]);
}

TEST(WssrKernel, AFitTakesTheSameStepsAsWithTheStraightforwardForm) {
    const Example ex = copper_example();
    const FitParameters start = parameters_from_table(ex.table);
    FitParameters reference = start;
    const int steps = 150;
    std::vector<double> ref_calc, ref_meas;
    // Both engines start from the same seed, so identical accept and reject choices need identical
    // random draws.
    FitEngine engine(kFitSeed), ref_engine(kFitSeed);
    const FitResult fit = run_monte_carlo_fit(ex.model, ex.settings.flags, steps, start, all_threads, engine);
    const double W = fit.wssr;
    const FitParameters& fast = fit.parameters;
    const double W_ref =
        qorv_reference::monte_carlo_fit(ex.model, ex.settings.flags, steps, ref_engine, reference, ref_calc, ref_meas);
    expect_close(W, W_ref, "final WSSR");
    // The parameters must be exactly equal. Any one step decided differently by the two forms
    // would make them differ.
    EXPECT_EQ(fast.fraction, reference.fraction);
    EXPECT_EQ(fast.alpha, reference.alpha);
    EXPECT_EQ(fast.beta, reference.beta);
    EXPECT_EQ(fast.FWHM, reference.FWHM);
    // This guards against a fit that accepted no step, which would pass the checks above
    // trivially.
    EXPECT_NE(fast.fraction, start.fraction);  // the fit did move
    // The result holds the percentages of the final set.
    ASSERT_EQ(fit.calc.size(), ref_calc.size());
    for (std::size_t at = 0; at < fit.calc.size(); ++at) expect_close(fit.calc[at], ref_calc[at], "final calc");
    EXPECT_EQ(fit.meas, ref_meas);
    EXPECT_EQ(fit.steps_made, steps);
    // The history has one entry per step made.
    EXPECT_EQ(fit.history.size(), static_cast<std::size_t>(steps));
}

// Stops the fit once `after` steps are made and keeps what it was told.
struct StopAfter : FitObserver {
    // The number of completed steps at which stop_requested starts returning true.
    int after = 0;
    int seen = 0, ended_with = -1, stops = 0;
    std::vector<double> step_wssr;
    void step_begins(int s, double wssr) override {
        // Steps must begin in order 0, 1, 2, and so on, each numbered by how many have already
        // ended.
        EXPECT_EQ(s, seen);
        step_wssr.push_back(wssr);
    }
    void step_ends(const FitStepReport&, const FitParameters&) override { ++seen; }
    // seen rises only in step_ends, so the stop comes once `after` steps have fully ended.
    bool stop_requested() override { return seen == after; }
    void stopped() override { ++stops; }
    void end(int steps_made, double) override { ended_with = steps_made; }
};

TEST(WssrKernel, AStopRequestEndsTheFitWithTheStepsMadeSoFar) {
    const Example ex = copper_example();
    const FitParameters start = parameters_from_table(ex.table);
    std::vector<double> calc, meas;
    const double start_wssr = qorv_reference::compute_wssr(ex.model, start, calc, meas);
    // after = 1 stops right after the first step, and after = 7 lets history show how accepted and
    // rejected steps link up.
    for (const int after : {1, 7}) {
        FitEngine engine(kFitSeed);
        StopAfter watch;
        watch.after = after;
        const FitResult fit = run_monte_carlo_fit(ex.model, ex.settings.flags, 150, start, all_threads, engine, &watch);
        EXPECT_TRUE(fit.stopped);
        EXPECT_EQ(fit.steps_made, after);
        EXPECT_EQ(watch.stops, 1);
        EXPECT_EQ(watch.ended_with, after);
        ASSERT_EQ(fit.history.size(), static_cast<std::size_t>(after));
        // The WSSR of step 0 is that of the start parameters, computed here by the reference form.
        expect_close(fit.history[0].wssr, start_wssr, "WSSR at the start");
        // A step that is not accepted leaves the WSSR of the next one as it was; an accepted
        // one never raises it.
        for (int s = 0; s + 1 < after; ++s) {
            // The WSSR that step_begins reported for each step matches the value recorded in the
            // history.
            EXPECT_EQ(fit.history[s].wssr, watch.step_wssr[s]);
            if (fit.history[s].accepted)
                EXPECT_LE(fit.history[s + 1].wssr, fit.history[s].wssr);
            else
                EXPECT_EQ(fit.history[s + 1].wssr, fit.history[s].wssr);
        }
        // The final WSSR and percentages are those of the final parameters.
        expect_close(fit.wssr, qorv_reference::compute_wssr(ex.model, fit.parameters, calc, meas), "final WSSR");
        for (std::size_t at = 0; at < calc.size(); ++at) expect_close(fit.calc[at], calc[at], "final calc");
    }
}

}  // namespace
