// The fit's WSSR: one evaluation, and a whole Monte-Carlo fit of 2000 steps, on copper
// with eight reflections, three components and four measurements through strips of
// +-40 mm at 100 mm. The pole-figure fit's WSSR: one evaluation on copper's 111, 200 and
// 220 pole figures measured on the 5-degree goniometer grid.
#ifdef QORV_HAVE_mc_fit
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "mc_fit_reference.hpp"
#include "monte_carlo.hpp"
#include "pole_figure.hpp"
#include "pole_figure_fit.hpp"
#include "pole_figure_fit_reference.hpp"
#include "reflections.hpp"
#include "wssr.hpp"

namespace {

qorv::WssrModel make_model(bool smoke) {
    using namespace qorv;
    const std::vector<std::string> all = {"1,1,1", "2,0,0", "2,2,0", "3,1,1", "2,2,2", "4,0,0", "3,3,1", "4,2,0"};
    const std::vector<std::string> texts(all.begin(), all.begin() + (smoke ? 2 : 8));
    const std::vector<Reflection> reflections =
        reflection_geometry(texts, "fcc", 0.36149, 0, 0.154056, ReflectionParser::Separator);
    WssrModel model;
    model.n = 3;
    model.type = {"", "peak", "peak", "fiber"};
    model.P = static_cast<int>(reflections.size());
    model.first.push_back(0);
    for (const Reflection& r : reflections) {
        for (const Miller& plane : cubic_planes(r.h, r.k, r.l, r.multiplicity)) {
            model.e.push_back(crystal_normal(CrystalSystem::Cubic, plane, 0.36149, 0).e);
            model.F2.push_back(1000.0 / r.N);
        }
        model.first.push_back(static_cast<int>(model.e.size()));
        model.two_theta.push_back(r.two_theta);
        model.label.push_back(r.text);
    }
    const int m = smoke ? 1 : 4;
    const double y = smoke ? 5 : 40;
    for (int f = 0; f < m; ++f) {
        MeasuredFile file;
        file.ymin = -y;
        file.ymax = y;
        file.orientation = EulerTriple{30.0 * f, 20.0 * f, 0};
        for (int p = 0; p < model.P; ++p) file.lines.push_back({model.label[p], 10.0 + p + f});
        file.line_count = model.P;
        model.files.push_back(file);
    }
    model.L = 100;
    model.B = 26.6;
    measured_phi_limits(model.files, model.two_theta, model.L, model.phi_a, model.phi_b);
    return model;
}

// Start of the fit: three components away from anything the measurements favour.
const qorv::FitParameters kStart{{0.4, 0.2, 0.2, 0.2}, {0, 10, 0, 5}, {0, 0, 30, 40}, {0, 0, 0, 0}, {0, 0.3, 0.3, 0.4}};

// Fractions and angles free, the FWHM of the third component free.
qorv::FitFlags fit_flags() {
    qorv::FitFlags flags = qorv::fixed_flags(3);
    flags.fraction = {0, 1, 2, 3};
    flags.alpha = {0, 1, 0, 3};
    flags.beta = {0, 1, 2, 0};
    flags.delta = {0, 0, 0, 3};
    return flags;
}

// Copper's 111, 200 and 220 pole figures at alpha = 0..85 and beta = 0..355 in steps of 5
// degrees (smoke: 20 degrees, 111 only), fitted by the three components of kStart with
// the fiber about z. The measured values only need to be positive.
qorv::PoleFigureFitModel make_pole_figure_model(bool smoke) {
    using namespace qorv;
    PoleFigureFitModel model;
    model.n = 3;
    model.type = {"", "peak", "peak", "fiber"};
    model.axis = {FiberAxis::Invalid, FiberAxis::Invalid, FiberAxis::Invalid, FiberAxis::Z};
    struct Family {
        int h, k, l, multiplicity;
    };
    const std::vector<Family> all = {{1, 1, 1, 8}, {2, 0, 0, 6}, {2, 2, 0, 12}};
    const double step = smoke ? 20 : 5;
    for (std::size_t f = 0; f < (smoke ? 1 : all.size()); ++f) {
        const Family& r = all[f];
        FittedPoleFigure figure;
        figure.label = std::to_string(r.h) + "," + std::to_string(r.k) + "," + std::to_string(r.l);
        figure.h = r.h;
        figure.k = r.k;
        figure.l = r.l;
        figure.multiplicity = r.multiplicity;
        for (const Miller& plane : cubic_planes(r.h, r.k, r.l, r.multiplicity))
            figure.normals.push_back(crystal_normal(CrystalSystem::Cubic, plane, 0.36149, 0).e);
        for (double alpha = 0; alpha < 90; alpha += step)
            for (double beta = 0; beta < 360; beta += step) {
                const Vec3 v = sample_direction(alpha, beta);
                figure.alpha.push_back(alpha);
                figure.beta.push_back(beta);
                figure.measured.push_back(100.0 + static_cast<double>(figure.measured.size() % 37));
                figure.vx.push_back(v.x);
                figure.vy.push_back(v.y);
                figure.vz.push_back(v.z);
            }
        model.figures.push_back(std::move(figure));
    }
    return model;
}

double g_sink = 0;

const bool registered = [] {
    static const qorv::WssrModel model = make_model(qorv_bench::smoke());
    static qorv::WssrPlan plan = qorv::prepare_wssr(model);
    static std::vector<double> calc, meas;
    static const int steps = qorv_bench::smoke() ? 3 : 2000;
    qorv_bench::register_kernel(
        "mc_fit_wssr", [] { g_sink += qorv_reference::compute_wssr(model, kStart, calc, meas); },
        [](int threads) { g_sink += qorv::compute_wssr(model, kStart, plan, calc, meas, threads); }, plan.gaussians);

    // The whole fit as the program runs it (console to a discarded stream, the trace
    // and the stop file in a folder of its own) against the same steps evaluated by the
    // straightforward WSSR.
    static const std::string dir = (std::filesystem::temp_directory_path() /
                                    ("qorv_bench_mc_fit_" + std::to_string(getpid())))
                                       .string();
    qorv_bench::register_kernel(
        "mc_fit_run",
        [] {
            qorv::FitEngine engine(qorv::kFitSeed);
            qorv::FitParameters current = kStart;
            g_sink += qorv_reference::monte_carlo_fit(model, fit_flags(), steps, engine, current, calc, meas);
        },
        [](int threads) {
            std::filesystem::create_directories(dir);
            qorv::FitEngine engine(qorv::kFitSeed);
            std::ostringstream out;
            qorv::FitConsole console(out, fit_flags(), model.n,
                                     qorv::FitFiles{dir + "/WSSR-time.dat", dir + "/stop-fit.dat"});
            g_sink += qorv::run_monte_carlo_fit(model, fit_flags(), steps, kStart, threads, engine, &console).wssr;
            std::filesystem::remove_all(dir);
        },
        (steps + 2) * plan.gaussians);

    // One WSSR of the pole-figure fit: the densities of every measured point.
    static const qorv::PoleFigureFitModel pf_model = make_pole_figure_model(qorv_bench::smoke());
    static qorv::PoleFigureFitPlan pf_plan = qorv::prepare_pole_figure_fit(pf_model);
    qorv_bench::register_kernel(
        "mc_fit_pole_figure_wssr", [] { g_sink += qorv_reference::pole_figure_wssr(pf_model, kStart, calc, meas); },
        [](int threads) { g_sink += qorv::pole_figure_wssr(pf_model, kStart, pf_plan, calc, meas, threads); },
        pf_plan.gaussians);
    return true;
}();

}  // namespace
#endif
