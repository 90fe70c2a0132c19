// End-to-end runs of qorv_pole_figure in a temporary working directory.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "test_support.hpp"

using namespace qorv_test;

namespace {

// One line of the plot table: the x and y of a node and its density.
struct Node {
    double x, y, value;
};

// Blank lines, which separate the rows of the table, are skipped. Each other line is read as three
// numbers separated by whitespace, so tab separators work too.
std::vector<Node> read_grid(const std::string& text) {
    std::vector<Node> nodes;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream row(line);
        Node n;
        row >> n.x >> n.y >> n.value;
        nodes.push_back(n);
    }
    return nodes;
}

// The inequality is strict, so nodes on the circle, such as (1, 0), count as outside.
bool inside(const Node& n) { return n.x * n.x + n.y * n.y < 1.0; }

class PoleFigureRun : public ::testing::Test {
protected:
    void SetUp() override { copy_materials(work.path()); }

    // hkl is split into one character for h, one for k and the rest for l, so "1011" gives h = 1,
    // k = 0, l = 11. maximum is written with std::to_string, so 5 becomes "5.000000".
    void project(const std::string& material, const std::string& hkl, int resolution, double maximum,
                 const std::string& texture) {
        work.write("proj/qorv_pole_figure_data.dat", "h = " + hkl.substr(0, 1) + "\nk = " + hkl.substr(1, 1) +
                                                         "\nl = " + hkl.substr(2) + "\nresolution = " +
                                                         std::to_string(resolution) + "\nmaximum = " +
                                                         std::to_string(maximum) + "\n");
        work.write("proj/qorv_experimental_data.dat",
                   "material = " + material + "\nlambda = 0.154056\nLP = 0\ndistance = 300\n");
        work.write("proj/qorv_texture_data.dat", texture);
    }

    // Runs with the stand-in gnuplot; the files it saw are in capture().
    RunResult run(std::vector<std::string> args = {"proj", "--plot=png"}) {
        return run_program("qorv_pole_figure", args, work.path(), {fake_gnuplot_path(tools, tools.file("capture"))});
    }
    std::string captured(const std::string& name) const { return read_file(tools.file("capture/" + name)); }

    TempDir work, tools;
};

const char* kCubeComponent =
    "num_text = 1\ntype = peak\nfraction = 0.5\nalpha = 0\nbeta = 0\ngamma = 0\nFWHM = 0.2\nmeasured = y\n";

TEST_F(PoleFigureRun, Fcc111CubeComponentHasItsMaximaAtTheProjectedNormals) {
    project("Cu", "111", 100, 0, kCubeComponent);
    RunResult r = run();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\n\n hkl = 111\n multiplicity = 8"), std::string::npos);
    EXPECT_NE(r.out.find("\n\n Calculating Pole Figure. Please wait..."), std::string::npos);
    // Eight listing lines per component in each of the two listings.
    std::size_t lines = 0;
    // Starting each search at p + 1 finds every occurrence, including ones that follow each other
    // directly.
    for (std::size_t p = r.out.find("\t|1|\n"); p != std::string::npos; p = r.out.find("\t|1|\n", p + 1)) ++lines;
    EXPECT_EQ(lines, 16u);

    // The normals (+-1, +-1, 1)/sqrt3 project to x = y = 0.57735 / 1.57735 = 0.366.
    std::vector<Node> grid = read_grid(captured("pole_dat_111.dat"));
    // Resolution 100 gives 101 nodes per side.
    ASSERT_EQ(grid.size(), 101u * 101u);
    for (int sx : {-1, 1}) {
        for (int sy : {-1, 1}) {
            // Starting at value -1 means the first inside node of the quadrant always replaces it.
            Node best{0, 0, -1};
            for (const Node& n : grid)
                if (inside(n) && n.x * sx > 0 && n.y * sy > 0 && n.value > best.value) best = n;
            // The tolerance of 0.02 is one grid step, 2 / 100.
            EXPECT_NEAR(best.x, sx * 0.366, 0.02);
            EXPECT_NEAR(best.y, sy * 0.366, 0.02);
        }
    }
}

// With no components only the random part is left, so every node strictly inside the circle must
// hold exactly 1.
TEST_F(PoleFigureRun, RandomPartOnlyIsOneEverywhereInside) {
    project("Cu", "200", 40, 0, "num_text = 0\n");
    RunResult r = run();
    ASSERT_EQ(r.status, 0) << r.out;
    for (const Node& n : read_grid(captured("pole_dat_200.dat"))) {
        if (inside(n)) EXPECT_NEAR(n.value, 1.0, 1e-12) << n.x << " " << n.y;
        else EXPECT_EQ(n.value, 0.0);  // on and outside the circle; the corner is not pinned (maximum 0)
    }
    // rfind with position 0 checks that the script starts with this title line.
    EXPECT_EQ(captured("script-pole.txt").rfind("set title \"{200} Pole Figure.  Min: 1 Max: 1\"\n", 0), 0u);
}

// --export writes the density on the 5-degree grid for other texture programs: the cube
// component's {200} poles lie at the centre and on the rim at beta = 0, 90, 180, 270 with
// the same density; 45 degrees from every pole only the random half is left (0.5 m.r.d.).
TEST_F(PoleFigureRun, ExportsHoldTheDensityOnTheFiveDegreeGrid) {
    project("Cu", "200", 20, 0, kCubeComponent);
    // No plot is drawn; both export formats are asked for.
    const RunResult r = run({"proj", "--plot=none", "--export=txt,epf"});
    ASSERT_EQ(r.status, 0) << r.out;
    // The epf file is reported before the txt file.
    EXPECT_NE(r.out.find("\n\n Exported: proj/PF_200.epf\n\n Exported: proj/PF_200.txt"), std::string::npos);
    std::map<std::pair<int, int>, double> mrd;
    std::istringstream text(work.read("proj/PF_200.txt"));
    std::string line;
    std::getline(text, line);
    EXPECT_EQ(line, "# alpha beta mrd");
    while (std::getline(text, line)) {
        std::istringstream fields(line);
        int alpha, beta;
        double value;
        fields >> alpha >> beta >> value;
        mrd[{alpha, beta}] = value;
    }
    // The 5-degree grid has 19 alpha values (0 to 90) times 72 beta values (0 to 355).
    ASSERT_EQ(mrd.size(), 19u * 72u);
    const double centre = mrd[{0, 0}];
    // A centre above 10 shows that the sharp cube peak is there, so the rim comparisons test
    // something real.
    EXPECT_GT(centre, 10.0);
    for (int beta : {0, 90, 180, 270}) EXPECT_NEAR((mrd[{90, beta}]), centre, 1e-4 * centre) << beta;
    EXPECT_NEAR((mrd[{45, 45}]), 0.5, 1e-6);
    // popLA: m.r.d. x 100 as integers in 4-character fields; the centre ring holds 73 values,
    // each the centre's density.
    const std::string epf = work.read("proj/PF_200.epf");
    // Skips the first two lines and reads the start of the third. stoi skips leading blanks and
    // stops at the first character that is not a digit.
    const std::string first_ring = epf.substr(epf.find('\n', epf.find('\n') + 1) + 1, 5);
    EXPECT_EQ(std::stoi(first_ring), static_cast<int>(std::lround(100 * centre)));
}

TEST_F(PoleFigureRun, ExportOnlyWhatIsAskedAndRefuseOtherFormats) {
    project("Cu", "200", 20, 0, kCubeComponent);
    ASSERT_EQ(run({"proj", "--plot=none", "--export=txt"}).status, 0);
    EXPECT_TRUE(work.exists("proj/PF_200.txt"));
    EXPECT_FALSE(work.exists("proj/PF_200.epf"));
    // Each of these values must end the run with status 64 and the same usage message. That
    // includes an unknown format, an empty list, a trailing comma and a third entry.
    for (const char* value : {"--export=pdf", "--export=", "--export=txt,", "--export=epf,txt,xml"}) {
        const RunResult bad = run({"proj", "--plot=none", "--no-wait", value});
        EXPECT_EQ(bad.status, 64) << value;
        EXPECT_NE(bad.out.find("ERROR! --export takes epf, txt or epf,txt, not: "), std::string::npos) << bad.out;
    }
}

// Resolution 2 has nodes at -1, 0 and 1 along each axis. Of the 9 nodes, only (0, 0) lies strictly
// inside the circle.
TEST_F(PoleFigureRun, SmallestGridOfTwoIntervalsHasItsCentreInside) {
    project("Cu", "200", 2, 0, "num_text = 0\n");
    RunResult r = run();
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<Node> grid = read_grid(captured("pole_dat_200.dat"));
    ASSERT_EQ(grid.size(), 9u);
    int inner = 0;
    for (const Node& n : grid) {
        if (!inside(n)) continue;
        ++inner;
        EXPECT_NEAR(n.value, 1.0, 1e-12);
    }
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(captured("script-pole.txt").rfind("set title \"{200} Pole Figure.  Min: 1 Max: 1\"\n", 0), 0u);
}

TEST_F(PoleFigureRun, ScriptCircleAndImageName) {
    project("Cu", "200", 10, 0, "num_text = 0\n");
    RunResult r = run();
    ASSERT_EQ(r.status, 0) << r.out;
    // The whole script is compared. It draws the table as a pm3d map, keeps the aspect ratio,
    // draws the X and Y axis arrows and the circle in line type 7, and ends with a pause.
    EXPECT_EQ(captured("script-pole.txt"),
              "set title \"{200} Pole Figure.  Min: 1 Max: 1\"\n"
              "set pm3d map\n"
              "set size ratio -1\n"
              "set arrow front from -1,0 to 1,0 lt 7 lw 1 nohead\n"
              "set arrow front from 0,-1 to 0,1 lt 7 lw 1 nohead\n"
              "set label \"X \" at 1.2,0.0\n"
              "set label \"Y \" at -0.05,1.2\n"
              "set palette defined (0 1 1 1, 0.17 0 0 1, 0.45 0 0.6 0.6, 0.55 0 1 0.5, 0.8 1 1 0, 0.95 1 0 0, "
              "1 0.4 0 0) \n"
              "splot [-2.9:2.9][-1.5:1.5][:] \"pole_dat_200.dat\" title 'Scale: m.u.d.', 'circle.dat' w l lt 7 lw 1 "
              "notitle \n"
              "pause -1\n");
    std::istringstream circle(captured("circle.dat"));
    std::string line;
    int count = 0;
    double x = 0, y = 0, z = 0;
    // Every line of circle.dat must lie on the unit circle.
    while (std::getline(circle, line)) {
        std::istringstream row(line);
        row >> x >> y >> z;
        EXPECT_NEAR(x * x + y * y, 1.0, 1e-5);
        ++count;
    }
    // 201 points, with the last one back at (1, 0).
    EXPECT_EQ(count, 201);
    EXPECT_NEAR(x, 1.0, 1e-5);  // the last point closes the circle
    EXPECT_NE(captured("args").find("PF_200.png"), std::string::npos);
    // The temporary files are gone; the cuts stay in the project folder.
    EXPECT_FALSE(work.exists("pole_dat_200.dat"));
    EXPECT_FALSE(work.exists("circle.dat"));
    EXPECT_FALSE(work.exists("script-pole.txt"));
    EXPECT_TRUE(work.exists("proj/PF_200_x0_intersection.dat"));
    EXPECT_TRUE(work.exists("proj/PF_200_y0_intersection.dat"));
}

TEST_F(PoleFigureRun, MaximumClipsThePeakAndPinsTheCorner) {
    // A sharp cube component: the 200 pole at the centre reaches far more than 5 m.u.d.
    project("Cu", "200", 40, 5,
            "num_text = 1\ntype = peak\nfraction = 0.9\nalpha = 0\nbeta = 0\ngamma = 0\nFWHM = 0.1\nmeasured = y\n");
    RunResult r = run();
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<Node> grid = read_grid(captured("pole_dat_200.dat"));
    // The table runs x-major from (-1, -1), so the first node is the corner, pinned here to the
    // maximum of 5.
    EXPECT_DOUBLE_EQ(grid[0].value, 5.0);  // corner (-1, -1)
    double top = 0;
    for (const Node& n : grid) top = std::max(top, n.value);
    EXPECT_DOUBLE_EQ(top, 5.0);
    // With 41 nodes per row, index 20 * 41 + 20 is j = k = 20, at x = 2 * 20 / 40 - 1 = 0.
    const Node& centre = grid[20 * 41 + 20];
    EXPECT_DOUBLE_EQ(centre.x, 0.0);
    EXPECT_DOUBLE_EQ(centre.value, 5.0);
    EXPECT_NE(captured("script-pole.txt").find(" Max: 5\"\n"), std::string::npos);
}

TEST_F(PoleFigureRun, OddResolutionCutsMissTheCentre) {
    project("Cu", "111", 5, 0, "num_text = 0\n");
    RunResult r = run();
    ASSERT_EQ(r.status, 0) << r.out;
    // c = 5: the cuts use index 2, x = 2 * 0.4 - 1 = -0.2.
    std::istringstream cut(work.read("proj/PF_111_x0_intersection.dat"));
    std::string line;
    std::vector<double> ys;
    while (std::getline(cut, line)) {
        std::istringstream row(line);
        double y, v;
        row >> y >> v;
        ys.push_back(y);
        // Only the random part is present, so a node holds 1 strictly inside the circle and 0
        // elsewhere. Along x = -0.2 that means 0.04 + y * y < 1.
        EXPECT_EQ(v, (0.04 + y * y < 1.0) ? 1.0 : 0.0) << line;
    }
    // c = 5 gives 6 nodes, from -1 to 1 in steps of 0.4.
    ASSERT_EQ(ys.size(), 6u);
    EXPECT_NEAR(ys[0], -1, 1e-12);
    EXPECT_NEAR(ys[5], 1, 1e-12);
    // The y0 cut starts -1 then -0.6, and holds 0 on the rim and 1 inside.
    EXPECT_EQ(work.read("proj/PF_111_y0_intersection.dat").rfind("-1\t0\n-0.6\t1\n", 0), 0u);
}

TEST_F(PoleFigureRun, HexagonalBasalReflectionPeaksAtTheCentre) {
    project("Mg", "002", 40, 0, kCubeComponent);
    RunResult r = run();
    ASSERT_EQ(r.status, 0) << r.out;
    // For Mg, the 002 reflection is listed with multiplicity 2.
    EXPECT_NE(r.out.find("\n\n hkl = 002\n multiplicity = 2"), std::string::npos);
    Node best{0, 0, -1};
    for (const Node& n : read_grid(captured("pole_dat_002.dat")))
        if (n.value > best.value) best = n;
    // The node with the highest density must be exactly the centre.
    EXPECT_DOUBLE_EQ(best.x, 0.0);
    EXPECT_DOUBLE_EQ(best.y, 0.0);
}

TEST_F(PoleFigureRun, MeanOverTheHemisphereIsOneRandomDensity) {
    // Every component is normalized to its fraction, so the area-weighted mean of the
    // density over the upper hemisphere is 1 m.u.d. (both +e and -e are in the plane list).
    project("Cu", "111", 300, 0,
            "num_text = 2\ntype = peak\nfraction = 0.4\nalpha = 10\nbeta = 5\ngamma = 0\nFWHM = 0.3\nmeasured = y\n"
            "type = peak\nfraction = 0.3\nalpha = 45\nbeta = 30\ngamma = 20\nFWHM = 0.5\nmeasured = n\n");
    // The fine grid of 300 intervals keeps the summed mean within the 1 % tolerance.
    RunResult r = run();
    ASSERT_EQ(r.status, 0) << r.out;
    double weighted = 0, area = 0;
    for (const Node& n : read_grid(captured("pole_dat_111.dat"))) {
        if (!inside(n)) continue;
        const double r2 = n.x * n.x + n.y * n.y;
        const double w = 4 / ((1 + r2) * (1 + r2));  // stereographic area element
        weighted += n.value * w;
        area += w;
    }
    EXPECT_NEAR(weighted / area, 1.0, 0.01);
}

// name labels the test instance, status is the expected exit code and message is a substring the
// console output must contain.
struct StopCase {
    const char* name;
    const char* material;
    const char* hkl;
    int resolution;
    const char* texture;
    int status;
    const char* message;
};

class PoleFigureStops : public PoleFigureRun, public ::testing::WithParamInterface<StopCase> {};

TEST_P(PoleFigureStops, MessageAndStatus) {
    const StopCase& c = GetParam();
    project(c.material, c.hkl, c.resolution, 0, c.texture);
    RunResult r = run({"proj", "--plot=none"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
}

// Each case names its test through the lambda below. Resolutions 0 and 1 both end with status 1,
// while the failures in hkl and the texture give their own codes.
INSTANTIATE_TEST_SUITE_P(
    Failures, PoleFigureStops,
    ::testing::Values(
        StopCase{"too_long", "Cu", "1011", 100, "num_text = 0\n", 231, "\nERROR! too long value:\n\nhkl = 1011\nExit..."},
        StopCase{"unknown_material", "Xx", "111", 100, "num_text = 0\n", 255,
                 "\n material: Xx does not exist in the\n Materials_Data/qorv_crystal_data.dat\n Exit.\n"},
        StopCase{"fractions_above_one", "Cu", "111", 100,
                 "num_text = 2\nt = peak\nf = 0.7\na = 0\nb = 0\ng = 0\nW = 0.2\nm = y\n"
                 "t = peak\nf = 0.4\na = 0\nb = 0\ng = 0\nW = 0.2\nm = y\n",
                 255, "\n\n ERROR! fraction random cannot be < 0 \n EXIT...\n\n"},
        StopCase{"wrong_type", "Cu", "111", 100,
                 "num_text = 1\nt = Peak\nf = 0.5\na = 0\nb = 0\ng = 0\nW = 0.2\nm = y\n", 255,
                 "\n\nERROR. Wrong Fiber Type.EXIT\n"},
        StopCase{"wrong_axis", "Cu", "111", 4,
                 "num_text = 1\nt = fiber\nf = 0.5\na = 0\nb = 0\ng = 0\nW = 0.2\naxis = z\nm = y\n", 255,
                 "\n\nERROR. Wrong Fiber axis.EXIT\n"},
        StopCase{"no_multiplicity", "Cu", "000", 100, "num_text = 0\n", 232, "ERROR! The reflection 000 has no multiplicity in the fcc"},
        StopCase{"zero_resolution", "Cu", "111", 0, "num_text = 0\n", 1, "ERROR! resolution = 0"},
        StopCase{"one_interval", "Cu", "111", 1, "num_text = 0\n", 1,
                 "ERROR! resolution = 1 in 'proj/qorv_pole_figure_data.dat' is outside what this program accepts"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PoleFigureRun, WithoutAPlotNoPlotFileIsWritten) {
    // Files of the plot's names in the working directory are neither replaced nor removed.
    project("Cu", "200", 10, 0, "num_text = 0\n");
    // Files with the plot's names are placed in advance, and each must still read "kept" after the
    // run.
    for (const char* name : {"pole_dat_200.dat", "circle.dat", "script-pole.txt"}) work.write(name, "kept\n");
    RunResult r = run({"proj", "--plot=none"});
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* name : {"pole_dat_200.dat", "circle.dat", "script-pole.txt"}) EXPECT_EQ(work.read(name), "kept\n");
    EXPECT_FALSE(tools.exists("capture/args"));  // gnuplot was not started
    // Resolution 10 has a step of 0.2, so the second node of the cut is at -0.8, where the density
    // is 1.
    EXPECT_EQ(work.read("proj/PF_200_y0_intersection.dat").rfind("-1\t0\n-0.8\t1\n", 0), 0u);
    // With only the random part the density is symmetric, so both cuts come out the same.
    EXPECT_EQ(work.read("proj/PF_200_x0_intersection.dat"), work.read("proj/PF_200_y0_intersection.dat"));
    EXPECT_EQ(r.out.find("Press ENTER"), std::string::npos);
}

TEST_F(PoleFigureRun, CutsAreTheSameWithAndWithoutAPlot) {
    // Resolution 61 makes c / 2 = 30 an off-centre index, and a maximum of 4 adds clipping to the
    // cuts.
    project("Cu", "111", 61, 4, kCubeComponent);
    RunResult none = run({"proj", "--plot=none"});
    ASSERT_EQ(none.status, 0) << none.out;
    const std::string x0 = work.read("proj/PF_111_x0_intersection.dat"),
                      y0 = work.read("proj/PF_111_y0_intersection.dat");
    RunResult png = run();
    ASSERT_EQ(png.status, 0) << png.out;
    EXPECT_EQ(work.read("proj/PF_111_x0_intersection.dat"), x0);
    EXPECT_EQ(work.read("proj/PF_111_y0_intersection.dat"), y0);
    // Drawing the plot must not change what is printed.
    EXPECT_EQ(png.out, none.out);
    // The cut x0 is row 30 of the plot table (x = -0.0163934), its values column 3.
    std::string row;
    std::istringstream table(captured("pole_dat_111.dat"));
    for (std::string line; std::getline(table, line);)
        if (line.rfind("-0.0163934\t", 0) == 0) row += line.substr(line.find('\t') + 1) + "\n";
    EXPECT_EQ(row, x0);
}

TEST_F(PoleFigureRun, WrongFiberAxisStopsBeforeAnyFileIsWritten) {
    // axis = z is not an accepted fiber axis, so the run must stop before writing cuts or plot
    // files and before starting gnuplot.
    project("Cu", "111", 4, 0, "num_text = 1\nt = fiber\nf = 0.5\na = 0\nb = 0\ng = 0\nW = 0.2\naxis = z\nm = y\n");
    RunResult r = run();
    EXPECT_EQ(r.status, 255);
    EXPECT_FALSE(work.exists("proj/PF_111_x0_intersection.dat"));
    EXPECT_FALSE(work.exists("proj/PF_111_y0_intersection.dat"));
    EXPECT_EQ(list_dir(work.path()), (std::vector<std::string>{"Materials_Data", "proj"}));
    EXPECT_FALSE(tools.exists("capture/args"));
}

TEST_F(PoleFigureRun, HIndexOfTenStopsAfterTheEcho) {
    project("Cu", "111", 100, 0, "num_text = 0\n");
    // Overwrites the reflection file with h = 10, so h, k and l run together as "1011" in the
    // message.
    work.write("proj/qorv_pole_figure_data.dat", "h = 10\nk = 1\nl = 1\nresolution = 100\nmaximum = 0\n");
    RunResult r = run({"proj", "--plot=none"});
    EXPECT_EQ(r.status, 231);  // 999
    // The texture echo must appear before the error, which shows the stop comes after the input
    // has been read.
    const std::size_t echo = r.out.find(" random fraction = 1");
    const std::size_t stop = r.out.find("\nERROR! too long value:\n\nhkl = 1011\nExit...");
    ASSERT_NE(echo, std::string::npos);
    ASSERT_NE(stop, std::string::npos);
    EXPECT_LT(echo, stop);
}

TEST_F(PoleFigureRun, MissingFileIsReportedWithItsComposedPath) {
    project("Cu", "111", 10, 0, "num_text = 0\n");
    // With the texture file removed, the earlier files must be reported as present in order,
    // followed by the error for the missing file.
    std::remove(work.file("proj/qorv_texture_data.dat").c_str());
    RunResult r = run({"proj", "--plot=none"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(" 'proj/qorv_pole_figure_data.dat' exist.\n 'proj/qorv_experimental_data.dat' exist.\n"
                         " 'Materials_Data/qorv_crystal_data.dat' exist.\n"
                         "\n ERROR!\n The 'proj/qorv_texture_data.dat' file does NOT exist.\n EXIT\n\n"),
              std::string::npos)
        << r.out;
}

struct ArgumentCase {
    const char* name;
    std::vector<std::string> args;
    int status;
};

class CommandLine : public PoleFigureRun, public ::testing::WithParamInterface<ArgumentCase> {};

// Every run starts with the banner. The wrong-arguments line must appear exactly when the expected
// status is 64.
TEST_P(CommandLine, ArgumentCheck) {
    project("Cu", "200", 4, 0, "num_text = 0\n");
    RunResult r = run(GetParam().args);
    EXPECT_EQ(r.status, GetParam().status) << r.out;
    EXPECT_EQ(r.out.rfind("\n\t#############################################\n\t##", 0), 0u);
    const bool wrong = r.out.find("\nERROR! (Wrong 'main function' arguments)\n") != std::string::npos;
    EXPECT_EQ(wrong, GetParam().status == 64);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    ::testing::Values(ArgumentCase{"none", {}, 64}, ArgumentCase{"two_folders", {"proj", "proj"}, 64},
                      ArgumentCase{"options_only", {"--no-wait", "--plot=none"}, 64},
                      ArgumentCase{"option_after_folder", {"proj", "--plot=none"}, 0},
                      ArgumentCase{"options_before_folder", {"--no-wait", "--plot=none", "proj"}, 0},
                      ArgumentCase{"unknown_option", {"proj", "--colour"}, 64},
                      ArgumentCase{"bad_plot_mode", {"proj", "--plot=paper"}, 64}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PoleFigureRun, HelpAndVersion) {
    // --help must list the plot modes and the input file's name, and --version must print the
    // version line even when a folder is also given.
    RunResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--plot=auto|window|png|svg|none"), std::string::npos);
    EXPECT_NE(help.out.find("qorv_pole_figure_data.dat"), std::string::npos);
    RunResult version = run({"--version", "proj"});
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find("\nqorv_pole_figure Version 1.0.\n"), std::string::npos);
}

// With the real gnuplot.
TEST_F(PoleFigureRun, RealGnuplotRendersThePng) {
    // Skipped when gnuplot is missing. It then renders for real and checks that a PNG exists, no
    // prompt was printed and no temporary files were left behind.
    if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
    project("Cu", "111", 60, 0, kCubeComponent);
    RunResult r = run_program("qorv_pole_figure", {"proj", "--plot=png"}, work.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(is_png(work.file("proj/PF_111.png")));
    EXPECT_EQ(r.out.find("Press ENTER"), std::string::npos);
    EXPECT_EQ(list_dir(work.path()), (std::vector<std::string>{"Materials_Data", "proj"}));
}

TEST_F(PoleFigureRun, WindowModeWithEmptyInputReturns) {
    if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
    project("Cu", "111", 20, 0, kCubeComponent);
    // With empty display variables and GNUTERM=dumb, window mode still prompts for ENTER. The test
    // expects the run to return and remove its temporary files.
    RunResult r = run_program("qorv_pole_figure", {"proj", "--plot=window"}, work.path(),
                              {"DISPLAY=", "WAYLAND_DISPLAY=", "GNUTERM=dumb"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\n Press ENTER to continue.\n"), std::string::npos);
    EXPECT_EQ(list_dir(work.path()), (std::vector<std::string>{"Materials_Data", "proj"}));
}

}  // namespace

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

TEST(WorkingDirectoryLock, SecondRunWaitsForTheFirst) {
    TempDir work;
    copy_materials(work.path());
    work.write("proj/qorv_pole_figure_data.dat", "h=2 k=0 l=0 resolution=4 maximum=0\n");
    work.write("proj/qorv_experimental_data.dat", "m=Cu l=0.154056 L=0 d=300\n");
    work.write("proj/qorv_texture_data.dat", "n=0\n");
    // This test holds the lock as another run would.
    int fd = open(work.path().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    RunResult result;
    // The program is started on a separate thread, because it is expected to block until the lock
    // is released.
    std::thread runner([&] { result = run_program("qorv_pole_figure", {"proj", "--plot=none"}, work.path()); });
    // After 400 ms the run must still be waiting, so no cut file can exist yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_FALSE(work.exists("proj/PF_200_x0_intersection.dat"));  // still waiting
    // Releasing and closing the descriptor lets the waiting run continue, and join waits for it to
    // finish.
    flock(fd, LOCK_UN);
    close(fd);
    runner.join();
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("\n waiting for another run in this working directory...\n"), std::string::npos);
    EXPECT_TRUE(work.exists("proj/PF_200_x0_intersection.dat"));
}

TEST(WorkingDirectoryLock, RunsInDifferentDirectoriesDoNotWait) {
    TempDir work, other;
    copy_materials(work.path());
    work.write("proj/qorv_pole_figure_data.dat", "h=2 k=0 l=0 resolution=4 maximum=0\n");
    work.write("proj/qorv_experimental_data.dat", "m=Cu l=0.154056 L=0 d=300\n");
    work.write("proj/qorv_texture_data.dat", "n=0\n");
    // The lock is taken on a different directory, so the run must go ahead without printing the
    // waiting message.
    int fd = open(other.path().c_str(), O_RDONLY);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    RunResult r = run_program("qorv_pole_figure", {"proj", "--plot=none"}, work.path());
    close(fd);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("waiting for another run"), std::string::npos);
}

}  // namespace
