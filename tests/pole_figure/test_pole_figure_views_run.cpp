// End-to-end runs of qorv_pole_figure with the options of the other views: the equal-area
// projection, contour lines and several reflections side by side.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "pole_test_models.hpp"
#include "test_support.hpp"

using namespace qorv_test;

namespace {

const char* kCubeComponent =
    "num_text = 1\ntype = peak\nfraction = 0.6\nalpha = 0\nbeta = 0\ngamma = 0\nFWHM = 0.2\nmeasured = y\n";

class PoleFigureViews : public ::testing::Test {
protected:
    void SetUp() override {
        copy_materials(work.path());
        project("200", 200, kCubeComponent);
    }

    void project(const std::string& hkl, int resolution, const std::string& texture) {
        work.write("proj/qorv_pole_figure_data.dat", "h = " + hkl.substr(0, 1) + "\nk = " + hkl.substr(1, 1) +
                                                         "\nl = " + hkl.substr(2) + "\nresolution = " +
                                                         std::to_string(resolution) + "\nmaximum = 0\n");
        work.write("proj/qorv_experimental_data.dat", "material = Cu\nlambda = 0.154056\nLP = 0\ndistance = 300\n");
        work.write("proj/qorv_texture_data.dat", texture);
    }

    // Runs with the stand-in gnuplot, which keeps what it saw in a capture folder of the run's
    // own; captured() reads that of the last run.
    RunResult run(std::vector<std::string> args) {
        capture = tools.file("capture" + std::to_string(++runs));
        return run_program("qorv_pole_figure", args, work.path(), {fake_gnuplot_path(tools, capture)});
    }
    std::string captured(const std::string& name) const { return read_file(capture + "/" + name); }

    // A cut table as (coordinate, value) pairs.
    std::vector<std::pair<double, double>> cut(const std::string& name) const {
        std::vector<std::pair<double, double>> points;
        for (const auto& row : pole_test::table_rows(work.read("proj/" + name)))
            if (row.size() == 2) points.push_back({row[0], row[1]});
        return points;
    }

    TempDir work, tools;
    int runs = 0;
    std::string capture;
};

// Where the cut, running out from the centre, first falls to `level` (linear between nodes).
double crossing(const std::vector<std::pair<double, double>>& cut, double level) {
    const std::size_t middle = cut.size() / 2;
    for (std::size_t i = middle; i + 1 < cut.size(); ++i)
        if (cut[i + 1].second < level) {
            const double t = (cut[i].second - level) / (cut[i].second - cut[i + 1].second);
            return cut[i].first + t * (cut[i + 1].first - cut[i].first);
        }
    return NAN;
}

// Every new option is checked before a file is read: nothing of the run is written.
TEST_F(PoleFigureViews, BadOptionValuesStopBeforeAnyFile) {
    struct Case {
        const char* option;
        const char* message;
    };
    const Case cases[] = {
        {"--projection=polar", "ERROR! --projection takes stereographic or equal-area, not: polar"},
        {"--contours=0,1", "ERROR! --contours takes auto or m.r.d. levels above 0"},
        {"--reflections=11", "ERROR! --reflections takes up to 8 different reflections of three digits"},
        {"--reflections=111,200,111", "not: 111,200,111"},
        {"--reflections=111,200,220,311,222,331,420,422,511", "not: 111,200,220,311,222,331,420,422,511"},
        {"--reflections=1-11", "not: 1-11"},
        {"--ipf=XD", "ERROR! --ipf takes ND, RD, TD or a sample direction x,y,z (not 0,0,0), not: XD"},
        {"--ipf=0,0,0", "not: 0,0,0"},
        {"--ipf=1,1", "not: 1,1"},
    };
    for (const Case& c : cases) {
        const RunResult r = run({"proj", "--plot=png", "--no-wait", c.option});
        EXPECT_EQ(r.status, 64) << c.option;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.option << "\n" << r.out;
        EXPECT_EQ(r.out.find("Input parameters"), std::string::npos) << c.option;
        EXPECT_EQ(list_dir(work.file("proj")).size(), 3u) << c.option;
    }
}

// The options of the other views leave what a run without them writes as it was: the same
// cuts, plot table, script and console, with their own lines after it.
TEST_F(PoleFigureViews, ExplicitDefaultsAndAddedOutputsLeaveTheClassicRunAlone) {
    const RunResult plain = run({"proj", "--plot=png"});
    ASSERT_EQ(plain.status, 0) << plain.out;
    // What the classic run writes and hands to gnuplot; its first plot is the pole figure.
    auto outputs = [&] {
        const std::string args = captured("args");
        return work.read("proj/PF_200_x0_intersection.dat") + work.read("proj/PF_200_y0_intersection.dat") +
               captured("pole_dat_200.dat") + captured("script-pole.txt") + captured("circle.dat") +
               args.substr(0, args.find('\n') + 1);
    };
    const std::string classic = outputs();
    for (const char* added : {"--projection=stereographic", "--ipf=ND"}) {
        const RunResult r = run({"proj", "--plot=png", added});
        ASSERT_EQ(r.status, 0) << added << r.out;
        EXPECT_TRUE(outputs() == classic) << added;  // (a difference would print megabytes)
        EXPECT_EQ(r.out.substr(0, plain.out.size()), plain.out) << added;
    }
}

// The equal-area grid puts a direction at sqrt2 sin(alpha / 2) instead of tan(alpha / 2):
// near the centre sqrt2 times as far out, so the cube component's central pole is sqrt2
// cos(alpha / 2) times as wide in the cut, with the same density at its middle.
TEST_F(PoleFigureViews, EqualAreaCutsWidenTheCentralPole) {
    ASSERT_EQ(run({"proj", "--plot=none"}).status, 0);
    const auto stereographic = cut("PF_200_y0_intersection.dat");
    const RunResult r = run({"proj", "--plot=png", "--projection=equal-area"});
    ASSERT_EQ(r.status, 0) << r.out;
    const auto equal_area = cut("PF_200_y0_intersection.dat");
    ASSERT_EQ(equal_area.size(), stereographic.size());
    const double centre = stereographic[100].second;
    EXPECT_EQ(equal_area[100].second, centre);
    const double half = 0.4 + (centre - 0.4) / 2;  // above the random 0.4 m.r.d.
    const double x_s = crossing(stereographic, half), x_e = crossing(equal_area, half);
    const double alpha = 2 * std::atan(x_s);  // the tilt where the density has fallen to half
    EXPECT_NEAR(x_e / x_s, std::sqrt(2.0) * std::cos(alpha / 2), 0.01);
    EXPECT_NEAR(x_e, std::sqrt(2.0) * std::sin(alpha / 2), 0.002);
    // The panel image: its tables and script in the working directory while gnuplot ran.
    EXPECT_NE(captured("args").find("set terminal pngcairo size 700,540; set output 'proj/PF_200.png'"),
              std::string::npos)
        << captured("args");
    EXPECT_NE(captured("script-pole.txt").find("'Pole figure, equal-area projection'"), std::string::npos);
    EXPECT_NE(captured("script-pole.txt").find("splot 'pole_dat_200.dat' using 1:2:3 with pm3d"), std::string::npos);
    EXPECT_EQ(list_dir(work.path()), (std::vector<std::string>{"Materials_Data", "proj"}));
}

// Contours: the lines around the cube component's central pole cross the axis where the cut
// crosses their level; the table lists the levels asked for, and the image draws each
// level's blocks.
TEST_F(PoleFigureViews, ContourLinesCrossTheCutAtTheirLevel) {
    for (const char* projection : {"stereographic", "equal-area"}) {
        const RunResult r =
            run({"proj", "--plot=png", "--contours=3,10,1000", std::string("--projection=") + projection});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("\n\n Contour lines: proj/PF_200_contours.dat"), std::string::npos);
        const std::string table = work.read("proj/PF_200_contours.dat");
        EXPECT_NE(table.find(std::string("pole figure, ") + projection + " projection"), std::string::npos);
        EXPECT_NE(table.find("\n# levels: 3 10 1000\n"), std::string::npos);
        EXPECT_EQ(table.find("# level 1000"), std::string::npos);  // above the maximum: no line
        const auto y0 = cut("PF_200_y0_intersection.dat");
        for (double level : {3.0, 10.0}) {
            const double expected = crossing(y0, level);
            // The closest point of a line of this level to (expected, 0) on the axis.
            double closest = 1e9;
            for (const auto& row : pole_test::table_rows(table))
                if (row.size() == 3 && row[2] == level)
                    closest = std::min(closest, std::hypot(row[0] - expected, row[1]));
            EXPECT_LT(closest, 0.003) << projection << " level " << level;
        }
        const std::string script = captured("script-pole.txt");
        EXPECT_NE(script.find("'proj/PF_200_contours.dat' index "), std::string::npos);
        EXPECT_NE(script.find("keyentry with lines lc rgb 'black' dt 1 lw 1.5 title '3 m.r.d.'"), std::string::npos);
        EXPECT_NE(script.find("keyentry with lines lc rgb 'black' dt 2 lw 1.5 title '10 m.r.d.'"), std::string::npos);
        EXPECT_EQ(script.find("1000 m.r.d."), std::string::npos);
    }
}

// --contours=auto: 1, 2, 4, ... up to the largest value of the grid.
TEST_F(PoleFigureViews, AutomaticLevelsDoubleUpToTheMaximum) {
    ASSERT_EQ(run({"proj", "--plot=none", "--contours=auto"}).status, 0);
    double maximum = 0.0;
    for (const auto& point : cut("PF_200_y0_intersection.dat")) maximum = std::max(maximum, point.second);
    std::string levels = "\n# levels:";
    for (double level = 1; level <= maximum; level *= 2) levels += " " + std::to_string(static_cast<int>(level));
    EXPECT_NE(work.read("proj/PF_200_contours.dat").find(levels + "\n"), std::string::npos) << maximum;
}

// --reflections replaces the project file's reflection: each listed one is read, listed,
// computed and written; one image holds them all.
TEST_F(PoleFigureViews, SeveralReflectionsShareOneImage) {
    project("311", 40, kCubeComponent);
    const RunResult r = run({"proj", "--plot=png", "--reflections=111,200,220", "--contours=auto"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::size_t first = r.out.find("\n\n hkl = 111\n multiplicity = 8");
    const std::size_t second = r.out.find("\n\n hkl = 200\n multiplicity = 6");
    const std::size_t third = r.out.find("\n\n hkl = 220\n multiplicity = 12");
    EXPECT_TRUE(first < second && second < third && third != std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("hkl = 311"), std::string::npos);
    for (const char* hkl : {"111", "200", "220"}) {
        for (const char* table : {"_x0_intersection.dat", "_y0_intersection.dat", "_contours.dat"})
            EXPECT_TRUE(work.exists(std::string("proj/PF_") + hkl + table)) << hkl << table;
        EXPECT_TRUE(file_exists(capture + "/pole_dat_" + hkl + ".dat")) << hkl;
    }
    EXPECT_FALSE(work.exists("proj/PF_311_x0_intersection.dat"));
    EXPECT_NE(captured("args").find("size 1700,540; set output 'proj/PF_111_200_220.png'"), std::string::npos);
    // One colour scale: from 0 to the largest maximum of the three.
    const std::string script = captured("script-pole.txt");
    double largest = 0.0;
    for (const char* hkl : {"111", "200", "220"})
        for (const auto& row : pole_test::table_rows(captured(std::string("pole_dat_") + hkl + ".dat")))
            if (row.size() == 3 && row[0] * row[0] + row[1] * row[1] < 1) largest = std::max(largest, row[2]);
    const std::size_t range = script.find("set cbrange [0:");
    ASSERT_NE(range, std::string::npos);
    EXPECT_NEAR(std::stod(script.substr(range + 15)), largest, 1e-5 * largest);
    EXPECT_NE(script.find("set title '{220}  min "), std::string::npos);
}

// The indices 000 pass the option and stop where the reflection is read, as in the file.
TEST_F(PoleFigureViews, ListedReflectionWithoutPlanesStops) {
    const RunResult r = run({"proj", "--plot=none", "--no-wait", "--reflections=111,000"});
    EXPECT_EQ(r.status, 232);
    EXPECT_NE(r.out.find("The reflection 000 has no multiplicity"), std::string::npos) << r.out;
    EXPECT_FALSE(work.exists("proj/PF_111_x0_intersection.dat"));
}

// A result table that cannot be written stops the run with status 1, naming it, before
// its plot.
TEST_F(PoleFigureViews, ResultTableThatCannotBeWrittenStops) {
    struct Case {
        const char* option;
        const char* table;
        bool pole_figure_plotted;
    };
    for (const Case& c : {Case{"--contours=auto", "PF_200_contours.dat", false}, Case{"--ipf=ND", "IPF_ND.dat", true}}) {
        TempDir fresh;
        copy_materials(fresh.path());
        for (const char* name : {"qorv_pole_figure_data.dat", "qorv_experimental_data.dat", "qorv_texture_data.dat"})
            fresh.write(std::string("proj/") + name, work.read(std::string("proj/") + name));
        replace_file(fresh, std::string("proj/") + c.table, "<directory>");
        capture = tools.file("capture" + std::to_string(++runs));
        const RunResult r = run_program("qorv_pole_figure", {"proj", "--plot=png", "--no-wait", c.option},
                                        fresh.path(), {fake_gnuplot_path(tools, capture)});
        EXPECT_EQ(r.status, 1) << c.option;
        EXPECT_NE(r.out.find(std::string("The 'proj/") + c.table + "' file cannot be"), std::string::npos) << r.out;
        const std::string args = file_exists(capture + "/args") ? captured("args") : "";
        EXPECT_EQ(args.find("set output 'proj/PF_200.png'") != std::string::npos, c.pole_figure_plotted) << args;
        EXPECT_EQ(args.find("IPF_ND"), std::string::npos) << args;
    }
}

// --ipf: the table and image of the inverse pole figure, after the pole figure's. The cube
// component's ND figure holds at its corner [001] the density of the {200} pole figure's
// centre, and averages 1 m.r.d. over the sphere.
TEST_F(PoleFigureViews, InversePoleFigureOfTheRun) {
    for (const char* projection : {"stereographic", "equal-area"}) {
        const RunResult r = run({"proj", "--plot=png", "--ipf=ND", std::string("--projection=") + projection});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("\n\n Calculating Inverse Pole Figure (ND). Please wait...\n\n Inverse pole figure: "
                             "proj/IPF_ND.dat"),
                  std::string::npos)
            << r.out;
        const std::string table = work.read("proj/IPF_ND.dat");
        EXPECT_NE(table.find(std::string("cubic standard triangle [001] [101] [111], ") + projection), std::string::npos);
        const auto rows = pole_test::table_rows(table);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front(), (std::vector<double>{0, 0, cut("PF_200_y0_intersection.dat")[100].second, 0, 0, 1}));
        EXPECT_NEAR(pole_test::triangle_mean(table, std::string(projection) == "equal-area", 48), 1.0, 0.01);
        const std::string args = captured("args");
        EXPECT_NE(args.find("set output 'proj/IPF_ND.png'"), std::string::npos) << args;
        EXPECT_LT(args.find("proj/PF_200."), args.find("proj/IPF_ND.png"));
        const std::string script = captured("script-ipf.txt");
        EXPECT_NE(script.find("splot 'proj/IPF_ND.dat' using 1:2:3 with pm3d"), std::string::npos);
        for (const char* corner : {"'[001]'", "'[101]'", "'[111]'"}) EXPECT_NE(script.find(corner), std::string::npos);
    }
    EXPECT_EQ(list_dir(work.path()), (std::vector<std::string>{"Materials_Data", "proj"}));
}

// A sample direction of three numbers names the files after them; a hexagonal crystal takes
// its own triangle.
TEST_F(PoleFigureViews, InversePoleFigureOfAnyDirectionAndOfAHexagonalCrystal) {
    project("002", 40, "num_text = 1\ntype = peak\nfraction = 0.7\na = 0\nb = 20\ng = 0\nFWHM = 0.3\nm = y\n");
    work.write("proj/qorv_experimental_data.dat", "material = Mg\nlambda = 0.154056\nLP = 0\ndistance = 300\n");
    const RunResult r = run({"proj", "--plot=none", "--ipf=1,0,-1"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string table = work.read("proj/IPF_1_0_-1.dat");
    EXPECT_NE(table.find("sample direction 1_0_-1 (0.707107, 0, -0.707107)"), std::string::npos) << table;
    EXPECT_NE(table.find("hexagonal standard triangle [0001] [2-1-10] [10-10], stereographic"), std::string::npos);
    EXPECT_NEAR(pole_test::triangle_mean(table, false, 24), 1.0, 0.01);
    EXPECT_FALSE(work.exists("proj/IPF_1_0_-1.png"));
}

// A window shows each plot in turn (the prompt before each); with empty input gnuplot's
// "pause -1" returns, and the scripts and tables are gone afterwards.
TEST_F(PoleFigureViews, WindowModeWithEmptyInputReturnsAfterEachPlot) {
    if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
    const RunResult r = run_program("qorv_pole_figure", {"proj", "--plot=window", "--reflections=111,200", "--ipf=ND"},
                                    work.path(), {"DISPLAY=", "WAYLAND_DISPLAY=", "GNUTERM=dumb"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::size_t prompts = 0;
    for (std::size_t p = r.out.find("\n Press ENTER to continue.\n"); p != std::string::npos;
         p = r.out.find("\n Press ENTER to continue.\n", p + 1))
        ++prompts;
    EXPECT_EQ(prompts, 2u);
    EXPECT_EQ(list_dir(work.path()), (std::vector<std::string>{"Materials_Data", "proj"}));
}

}  // namespace
