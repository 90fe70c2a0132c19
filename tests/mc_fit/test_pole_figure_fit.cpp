// The fit to measured pole figures: the closed-form scale and background, the RP factor,
// the list file, the choice of a pole figure from a file, and whole runs that find a known
// texture again from exported pole figures.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "pole_figure_fit.hpp"
#include "test_support.hpp"
#include "texture.hpp"

using namespace qorv;
using qorv_test::RunResult;
using qorv_test::TempDir;

namespace {

// ---- Scale, background and RP, worked by hand ------------------------------------

TEST(PoleFigureScaleBackground, LeastSquaresLinesWorkedByHand) {
    struct Case {
        const char* what;
        std::vector<double> model, measured;
        double scale, background, rp;  // RP in percent
    };
    const Case cases[] = {
        // 10 m + 2 exactly.
        {"exact line", {1, 2, 3, 4}, {12, 22, 32, 42}, 10, 2, 0},
        // Means 2.5 and 27; sxx = 5, sxy = 51: slope 10.2, background 27 - 25.5 = 1.5;
        // calculated 11.7 21.9 32.1 42.3, deviations 0.3 + 0.9 + 0.9 + 0.3 = 2.4 of 108.
        {"noisy line", {1, 2, 3, 4}, {12, 21, 33, 42}, 10.2, 1.5, 100 * 2.4 / 108},
        // The free line 2 m - 1 has a negative background: through the origin instead,
        // scale = sum m y / sum m m = 22 / 14; calculated 11/7, 22/7, 33/7.
        {"background below 0", {1, 2, 3}, {1, 3, 5}, 22.0 / 14, 0,
         100 * (4.0 / 7 + 1.0 / 7 + 2.0 / 7) / 9},
        // A flat model (the random texture): the mean, 3, everywhere; deviations 2 + 1 + 3.
        {"flat model", {2, 2, 2}, {1, 2, 6}, 1.5, 0, 100 * 6.0 / 9},
        // Falling against a rising model: no positive slope, the mean as background.
        {"no positive slope", {1, 2, 3}, {3, 2, 1}, 0, 2, 100 * 2.0 / 6},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.model.size());
        const ScaleBackground line = fit_scale_background(c.model.data(), c.measured.data(), n);
        EXPECT_NEAR(line.scale, c.scale, 1e-12) << c.what;
        EXPECT_NEAR(line.background, c.background, 1e-12) << c.what;
        std::vector<double> calculated(n);
        for (int i = 0; i < n; ++i) calculated[i] = line.scale * c.model[i] + line.background;
        EXPECT_NEAR(rp_factor(c.measured.data(), calculated.data(), n), c.rp, 1e-10) << c.what;
    }
}

// ---- The model -------------------------------------------------------------------

// A pole figure of the given points with copper's {111} normals.
FittedPoleFigure copper_111(const std::vector<double>& alpha, const std::vector<double>& beta,
                            const std::vector<double>& measured) {
    FittedPoleFigure f;
    f.label = "1,1,1";
    f.h = f.k = f.l = 1;
    f.multiplicity = 8;
    for (const Miller& p : cubic_planes(1, 1, 1, 8)) f.normals.push_back(crystal_normal(CrystalSystem::Cubic, p, 0.36149, 0).e);
    f.alpha = alpha;
    f.beta = beta;
    f.measured = measured;
    for (std::size_t i = 0; i < alpha.size(); ++i) {
        const Vec3 v = sample_direction(alpha[i], beta[i]);
        f.vx.push_back(v.x);
        f.vy.push_back(v.y);
        f.vz.push_back(v.z);
    }
    return f;
}

TEST(PoleFigureFitModel, RandomTextureGivesTheRpOfAConstant) {
    // Without components the density is 1 m.r.d. everywhere: the fit can only give the
    // mean, 50, at every point; RP = (40 + 20 + 10 + 50) / 200.
    PoleFigureFitModel model;
    model.n = 0;
    model.type = {""};
    model.axis = {FiberAxis::Invalid};
    model.figures.push_back(copper_111({0, 20, 40, 60}, {0, 90, 180, 270}, {10, 30, 60, 100}));
    const FitParameters random{{1.0}, {0}, {0}, {0}, {0}};
    const std::vector<PoleFigureMatch> matches = match_pole_figures(model, random, 1);
    ASSERT_EQ(matches.size(), 1u);
    for (double d : matches[0].density) EXPECT_NEAR(d, 1.0, 1e-12);
    EXPECT_NEAR(matches[0].line.scale, 50.0, 1e-9);
    EXPECT_EQ(matches[0].line.background, 0.0);
    EXPECT_NEAR(matches[0].rp, 100.0 * 120 / 200, 1e-9);
    // WSSR: mean squared deviation from the mean, over the mean squared:
    // (40^2 + 20^2 + 10^2 + 50^2) / 4 / 50^2.
    PoleFigureFitPlan plan = prepare_pole_figure_fit(model);
    std::vector<double> calc, meas;
    EXPECT_NEAR(pole_figure_wssr(model, random, plan, calc, meas, 1), (1600.0 + 400 + 100 + 2500) / 4 / 2500, 1e-12);
    EXPECT_EQ(meas, model.figures[0].measured);
}

TEST(PoleFigureFitModel, WssrOfTheTruthIsZeroAndTheSameOnAnyThreadCount) {
    // Counts made from the model itself: 300 per m.r.d. on a background of 40.
    PoleFigureFitModel model;
    model.n = 1;
    model.type = {"", "peak"};
    model.axis = {FiberAxis::Invalid, FiberAxis::Invalid};
    std::vector<double> alpha, beta;
    for (int a = 0; a <= 85; a += 5)
        for (int b = 0; b < 360; b += 5) {
            alpha.push_back(a);
            beta.push_back(b);
        }
    model.figures.push_back(copper_111(alpha, beta, std::vector<double>(alpha.size(), 1.0)));
    const FitParameters truth{{0.4, 0.6}, {0, 20}, {0, 30}, {0, 10}, {0, 0.25}};
    const std::vector<double> density = match_pole_figures(model, truth, 1)[0].density;
    for (std::size_t i = 0; i < density.size(); ++i) model.figures[0].measured[i] = 300 * density[i] + 40;

    PoleFigureFitPlan one = prepare_pole_figure_fit(model), two = prepare_pole_figure_fit(model);
    std::vector<double> calc1, meas1, calc2, meas2;
    const double w1 = pole_figure_wssr(model, truth, one, calc1, meas1, 1);
    const double w2 = pole_figure_wssr(model, truth, two, calc2, meas2, 2);
    EXPECT_EQ(w1, w2);
    EXPECT_EQ(calc1, calc2);
    // Only the preference for a small background remains: 1e-3 (40 / mean)^2.
    double mean = 0;
    for (double y : model.figures[0].measured) mean += y;
    mean /= static_cast<double>(density.size());
    EXPECT_NEAR(w1, kBackgroundPreference * (40 / mean) * (40 / mean), 1e-9);
    const PoleFigureMatch match = match_pole_figures(model, truth, 2)[0];
    EXPECT_NEAR(match.line.scale, 300, 1e-6);
    EXPECT_NEAR(match.line.background, 40, 1e-6);
    EXPECT_LT(match.rp, 1e-8);
}

// ---- The list file and the choice of a pole figure ---------------------------------

TEST(PoleFigureList, EntriesCommentsAndAlphaMax) {
    TempDir dir;
    dir.write("list.dat", "# file reflection alpha_max\r\n\nPF_111.epf 1,1,1\r\n  data/pf 200.txt 2,0,0 75\n");
    // A file name with a blank is not a single field: the second line has four fields.
    const auto stop = qorv_test::expect_fatal([&] { read_pole_figure_list(dir.file("list.dat")); });
    EXPECT_EQ(stop.status, status::bad_measurement);
    EXPECT_NE(std::string(stop.what()).find(dir.file("list.dat") + ", line 4"), std::string::npos) << stop.what();

    dir.write("list.dat", "# file reflection alpha_max\r\n\nPF_111.epf 1,1,1\r\n  data/pf_200.txt 2,0,0 75\n");
    const std::vector<PoleFigureListEntry> entries = read_pole_figure_list(dir.file("list.dat"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].file, "PF_111.epf");
    EXPECT_EQ(entries[0].hkl, "1,1,1");
    EXPECT_EQ(entries[0].alpha_max, 90.0);
    EXPECT_EQ(entries[0].line, 3);
    EXPECT_EQ(entries[1].file, "data/pf_200.txt");
    EXPECT_EQ(entries[1].alpha_max, 75.0);
    EXPECT_EQ(listed_file_path("proj", "data/pf_200.txt"), join_path("proj", "data/pf_200.txt"));
    EXPECT_EQ(listed_file_path("proj", "/abs/pf.txt"), "/abs/pf.txt");
}

TEST(PoleFigureList, DamagedListsStopNamingFileAndLine) {
    struct Case {
        const char* text;
        const char* expected;  // part of the message
    };
    const Case cases[] = {
        {"PF_111.epf\n", ", line 1"},
        {"# only a comment\n\nPF_111.epf 1,1,1 80 extra\n", ", line 3"},
        {"PF_111.epf 1,1,1 0\n", "alpha_max"},
        {"PF_111.epf 1,1,1 90.5\n", "alpha_max"},
        {"PF_111.epf 1,1,1 eighty\n", "eighty"},
        {"# nothing listed\n\n", "No pole figure is listed"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        dir.write("list.dat", c.text);
        const auto stop = qorv_test::expect_fatal([&] { read_pole_figure_list(dir.file("list.dat")); });
        EXPECT_EQ(stop.status, status::bad_measurement) << c.text;
        EXPECT_NE(std::string(stop.what()).find(c.expected), std::string::npos) << stop.what();
        EXPECT_NE(std::string(stop.what()).find(dir.file("list.dat")), std::string::npos) << stop.what();
    }
    const auto missing = qorv_test::expect_fatal([&] { read_pole_figure_list(dir.file("none.dat")); });
    EXPECT_EQ(missing.status, status::bad_measurement);
}

TEST(PoleFigureChoice, SameIndicesThenSameFamilyElseAStop) {
    auto figure = [](int h, int k, int l) {
        formats::PoleFigureData f;
        f.has_reflection = true;
        f.h = h;
        f.k = k;
        f.l = l;
        f.title = std::to_string(h) + std::to_string(k) + std::to_string(l);
        return f;
    };
    const std::vector<formats::PoleFigureData> file = {figure(1, 1, 1), figure(0, 0, 2), figure(2, 0, 0)};
    EXPECT_EQ(select_pole_figure(file, CrystalSystem::Cubic, 2, 0, 0, "f").title, "200");  // same indices first
    EXPECT_EQ(select_pole_figure(file, CrystalSystem::Cubic, 0, 2, 0, "f").title, "002");  // else the family
    EXPECT_EQ(select_pole_figure(file, CrystalSystem::Cubic, -1, 1, 1, "f").title, "111");
    const auto stop =
        qorv_test::expect_fatal([&] { select_pole_figure(file, CrystalSystem::Cubic, 2, 2, 0, "pf.xrdml"); });
    EXPECT_EQ(stop.status, status::bad_measurement);
    EXPECT_NE(std::string(stop.what()).find("2,2,0 in file: pf.xrdml (it holds: 1,1,1 0,0,2 2,0,0)"),
              std::string::npos)
        << stop.what();
    formats::PoleFigureData text;  // a three-column file names no reflection: it is the one
    text.title = "text";
    EXPECT_EQ(select_pole_figure({text}, CrystalSystem::Cubic, 2, 2, 0, "t.txt").title, "text");
}

// ---- Whole runs: a known texture found again ---------------------------------------

// The fit's result as the fitted texture file holds it.
struct Fitted {
    double f0, f1, f2, alpha1, beta2;
};

Fitted read_fitted(const std::string& path) {
    std::ostringstream quiet;
    const TextureTable t = read_texture_data(path, count_components(path), quiet);
    return {t[0].fraction, t[1].fraction, t[2].fraction, t[1].alpha_texture, t[2].beta_texture};
}

// The RP column of pole-figure-fit.dat.
std::vector<double> rp_column(const std::string& table) {
    std::istringstream in(table);
    std::string line;
    std::vector<double> rp;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string label;
        double points, scale, background, value;
        fields >> label >> points >> scale >> background >> value;
        rp.push_back(value);
    }
    return rp;
}

// The example's copper texture (true_texture.dat): 0.25 random, 0.45 of a cube turned by
// 15 degrees (alpha), 0.30 of an orientation at beta = 45 degrees. Its pole figures 111, 200
// and 220 are exported by qorv_pole_figure (popLA and three-column), then fitted from the
// example's start (fractions 0.6 / 0.2 / 0.2, alpha 5, beta 30).
class PoleFigureRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        qorv_test::copy_materials(work.path());
        qorv_test::copy_example("mc_fit_pole_figures", work.path(), "fit");
        work.make_dir("truth");
        for (const char* name : {"qorv_experimental_data.dat"})
            work.write(std::string("truth/") + name, work.read(std::string("fit/") + name));
        work.write("truth/qorv_texture_data.dat", work.read("fit/true_texture.dat"));
        for (const char* hkl : {"111", "200", "220"}) {
            work.write("truth/qorv_pole_figure_data.dat", std::string("h = ") + hkl[0] + "\nk = " + hkl[1] +
                                                              "\nl = " + hkl[2] +
                                                              "\nresolution = 20\nmaximum = 0\ngrid_step = 5\n");
            const RunResult r = qorv_test::run_program(
                "qorv_pole_figure", {"truth", "--export=epf,txt", "--plot=none", "--no-wait"}, work.path());
            ASSERT_EQ(r.status, 0) << r.out;
        }
    }
    RunResult fit(const std::string& threads = "--threads=2") {
        return qorv_test::run_program("qorv_mc_fit", {"fit", "--plot=none", "--no-wait", threads}, work.path());
    }
    TempDir work;
};

TEST_F(PoleFigureRoundTrip, ExportedPoleFiguresGiveTheTextureBack) {
    work.write("fit/qorv_pole_figures.dat",
               "../truth/PF_111.epf 1,1,1\n../truth/PF_200.txt 2,0,0\n../truth/PF_220.epf 2,2,0 85\n");
    const RunResult r = fit();
    ASSERT_EQ(r.status, 0) << r.out;
    const Fitted f = read_fitted(work.file("fit/qorv_texture_data_fitted.dat"));
    EXPECT_NEAR(f.f0, 0.25, 0.05);
    EXPECT_NEAR(f.f1, 0.45, 0.05);
    EXPECT_NEAR(f.f2, 0.30, 0.05);
    EXPECT_NEAR(f.alpha1, 15, 3);
    EXPECT_NEAR(f.beta2, 45, 3);
    const std::string table = work.read("fit/pole-figure-fit.dat");
    const std::vector<double> rp = rp_column(table);
    ASSERT_EQ(rp.size(), 3u) << table;
    for (double value : rp) EXPECT_LT(value, 2.0) << table;
    // popLA holds m.r.d. x 100, the text m.r.d.: the scales say so. 220 keeps alpha <= 85:
    // 18 rings of 72.
    EXPECT_NE(table.find("1,1,1\t1368\t"), std::string::npos) << table;
    EXPECT_NE(table.find("2,2,0\t1296\t"), std::string::npos) << table;
    EXPECT_EQ(work.read("fit/fit-report.txt"), table);
    EXPECT_NE(r.out.find("Pole figures: scale, background and RP of the fit:\n" + table), std::string::npos);
}

TEST_F(PoleFigureRoundTrip, NoisyCountsOnABackgroundStillGiveTheTexture) {
    // Counts: 800 per m.r.d., 5 % Gaussian noise, a background of 100.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::string list;
    for (const char* hkl : {"111", "200", "220"}) {
        std::istringstream in(work.read(std::string("truth/PF_") + hkl + ".txt"));
        std::ostringstream out;
        std::string line;
        while (std::getline(in, line)) {
            if (line[0] == '#') continue;
            std::istringstream fields(line);
            double alpha, beta, mrd;
            fields >> alpha >> beta >> mrd;
            out << alpha << " " << beta << " " << 800 * mrd * (1 + noise(rng)) + 100 << "\n";
        }
        work.write(std::string("fit/noisy_") + hkl + ".dat", out.str());
        list += std::string("noisy_") + hkl + ".dat " + hkl[0] + "," + hkl[1] + "," + hkl[2] + " 80\n";
    }
    work.write("fit/qorv_pole_figures.dat", list);
    const RunResult r = fit();
    ASSERT_EQ(r.status, 0) << r.out;
    const Fitted f = read_fitted(work.file("fit/qorv_texture_data_fitted.dat"));
    EXPECT_NEAR(f.f0, 0.25, 0.1);
    EXPECT_NEAR(f.f1, 0.45, 0.1);
    EXPECT_NEAR(f.f2, 0.30, 0.1);
    EXPECT_NEAR(f.alpha1, 15, 5);
    EXPECT_NEAR(f.beta2, 45, 5);
}

TEST_F(PoleFigureRoundTrip, OneAndTwoThreadsWriteTheSameFiles) {
    work.write("fit/qorv_pole_figures.dat", "../truth/PF_111.txt 1,1,1\n../truth/PF_200.epf 2,0,0 70\n");
    work.write("fit/qorv_fit.dat", qorv_test::read_file(work.file("fit/qorv_fit.dat"))
                                       .replace(qorv_test::read_file(work.file("fit/qorv_fit.dat")).find("= 1000"), 6,
                                                "= 200"));
    const char* outputs[] = {"pole-figure-fit.dat", "fitted-intensities.dat", "qorv_texture_data_fitted.dat",
                             "qorv_temp_fitted.dat", "WSSR-time.dat"};
    ASSERT_EQ(fit("--threads=1").status, 0);
    std::vector<std::string> one;
    for (const char* name : outputs) one.push_back(work.read(std::string("fit/") + name));
    ASSERT_EQ(fit("--threads=2").status, 0);
    for (std::size_t i = 0; i < one.size(); ++i)
        EXPECT_EQ(work.read(std::string("fit/") + outputs[i]), one[i]) << outputs[i];
}

}  // namespace

namespace {

TEST_F(PoleFigureRoundTrip, DamagedOrMissingPoleFiguresStopWithStatus80) {
    struct Case {
        const char* list;
        const char* file;     // written as fit/bad.txt when not empty
        const char* message;  // part of the console text
    };
    const Case cases[] = {
        {"missing.txt 1,1,1\n", "", "Could not open file: fit/missing.txt"},
        {"bad.txt 1,1,1\n", "0 0 10\n5 0 -3\n", "fit/bad.txt"},
        {"bad.txt 1,1,1\n", "0 0 10\n95 0 3\n", "fit/bad.txt"},
        {"bad.txt 1,1,1 0.5\n", "0 0 10\n5 0 3\n", "keeps fewer than 2 points"},
        {"../truth/PF_111.epf 2,0,0\n", "", "No pole figure of reflection 2,0,0 in file: fit/../truth/PF_111.epf"},
        {"bad.txt 1,1\n", "0 0 10\n5 0 3\n", ""},
    };
    for (const Case& c : cases) {
        work.write("fit/qorv_pole_figures.dat", c.list);
        if (*c.file) work.write("fit/bad.txt", c.file);
        const RunResult r = fit();
        EXPECT_NE(r.status, 0) << c.list;
        if (*c.message) {
            EXPECT_EQ(r.status, 80) << c.list;
            EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out.substr(r.out.size() > 600 ? r.out.size() - 600 : 0);
        }
        EXPECT_FALSE(work.exists("fit/pole-figure-fit.dat")) << c.list;
    }
}

}  // namespace
