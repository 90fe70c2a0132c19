// qorv_scan run as a program on small copper projects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "test_support.hpp"

using qorv_test::RunResult;
using qorv_test::TempDir;

namespace {

// Multiplying by this converts degrees to radians.
constexpr double kDeg = 3.141592653589793 / 180.0;
constexpr double kLambda = 0.154056, kLatA = 0.36149;  // CuKa1 and copper, nm

const char* kCopper = "material = Cu\nlambda = 0.154056\nLP_parameter = 0\ndet_distance = 300\n";

// One measured peak component in the cube orientation, optionally a second one.
std::string texture(const std::string& second = "") {
    // The second component's lines are appended after the first block, and num_text counts it.
    std::string t = "num_text = " + std::string(second.empty() ? "1" : "2") +
                    "\ntext_type = peak\nfraction = 0.4\nalpha = 0\nbeta = 0\ngamma = 0\nFWHM = 0.1\nmeasured = y\n";
    return t + second;
}

// The defaults scan {200} with cake mode on and phi from -2 to 2. They step rot_y from -10 to 10
// and rot_z from -90 to 90 by 1 degree, which gives 21 x 181 grid points. A tolerance of 0 is
// echoed by the program as 100.
struct Scan {
    std::string hkl = "h = 2\nk = 0\nl = 0\n";
    std::string cake = "y";
    double min_phi = -2, max_phi = 2, band = 20, tolerance = 0;
    double rot_y_min = -10, rot_y_max = 10, rot_z_min = -90, rot_z_max = 90, delta_rot = 1;
    // The entries are written in the order read_scan_data takes them by position: h, k, l, the
    // three sample angles, then the scan settings.
    std::string text() const {
        std::ostringstream s;
        s << hkl << "alpha_sample = 0\nbeta_sample = 0\ngamma_sample = 0\ncake_mode = " << cake
          << "\nmin_phi = " << min_phi << "\nmax_phi = " << max_phi << "\nband = " << band
          << "\ntolerance = " << tolerance << "\nrot_y_min = " << rot_y_min << "\nrot_y_max = " << rot_y_max
          << "\nrot_z_min = " << rot_z_min << "\nrot_z_max = " << rot_z_max << "\ndelta_rot = " << delta_rot << "\n";
        return s.str();
    }
};

// Materials_Data is copied into the working directory, and the three input files go into the
// project folder proj.
void write_project(const TempDir& work, const Scan& scan, const std::string& tex = texture(),
                   const std::string& experimental = kCopper) {
    qorv_test::copy_materials(work.path());
    work.write("proj/qorv_experimental_data.dat", experimental);
    work.write("proj/qorv_texture_data.dat", tex);
    work.write("proj/qorv_scan_data.dat", scan.text());
}

// The program runs in the working directory with project name proj. By default it makes no plot,
// and any env entries are added to its environment.
RunResult run_scan(const TempDir& work, const std::vector<std::string>& extra = {"--plot=none"},
                   const std::vector<std::string>& env = {}) {
    std::vector<std::string> args = {"proj"};
    args.insert(args.end(), extra.begin(), extra.end());
    return qorv_test::run_program("qorv_scan", args, work.path(), env);
}

struct Maximum {
    // A value of -1 in any field means the maximum line was not found or not fully parsed.
    double intensity = -1, rot_y = -1, rot_z = -1;
};
// sscanf starts at the match, so the two leading newlines of the pattern line up with it. Fields
// that sscanf cannot read stay at -1.
Maximum reported_maximum(const std::string& out) {
    Maximum m;
    const std::size_t p = out.find("\n\n Maximum Intensity: ");
    if (p != std::string::npos)
        std::sscanf(out.c_str() + p, "\n\n Maximum Intensity: %lf at rot_y = %lf , rot_z = %lf", &m.intensity,
                    &m.rot_y, &m.rot_z);
    return m;
}

struct Row {
    double rot_y, rot_z, tex, oth, alien;
};
// The first line is skipped as the header. Every further line becomes one row, and Row{} leaves
// any field that cannot be read at 0.
std::vector<Row> result_rows(const std::string& table) {
    std::vector<Row> rows;
    std::istringstream in(table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        Row r{};
        std::istringstream(line) >> r.rot_y >> r.rot_z >> r.tex >> r.oth >> r.alien;
        rows.push_back(r);
    }
    return rows;
}

// Distance of an angle from the nearest multiple of 90 degrees.
double off_quarter_turn(double angle) {
    // The inner fmod can be negative, and adding 90 before the outer fmod maps it into [0, 90).
    // For example, -25.2 gives -25.2 + 90 = 64.8, and the result is min(64.8, 25.2) = 25.2.
    const double r = std::fmod(std::fmod(angle, 90.0) + 90.0, 90.0);
    return std::fmin(r, 90.0 - r);
}

TEST(ScanProgram, MaximumWhereA200NormalMeetsTheMiddleOfTheArc) {
    // A {200} normal of the cube component lies on g = (sin theta, cos theta, 0) when the
    // sample is turned about z by -theta modulo 90 degrees.
    const double theta = std::asin(kLambda / kLatA) / kDeg;  // d(200) = a / 2
    Scan on;
    Scan off;
    off.cake = "n";  // band of 20 mm at 300 mm: an arc of about +-2.5 degrees
    // The same project is scanned once with cake mode on and once with the detector band instead.
    for (const Scan& scan : {on, off}) {
        TempDir work;
        write_project(work, scan);
        const RunResult r = run_scan(work);
        ASSERT_EQ(r.status, 0) << r.out;
        const Maximum m = reported_maximum(r.out);
        EXPECT_GT(m.intensity, 0.0);
        // With rot_z stepped by 1 degree, the maximum must lie within one step of -theta modulo
        // 90.
        EXPECT_LE(off_quarter_turn(m.rot_z + theta), 1.0) << "rot_z = " << m.rot_z;
        EXPECT_GE(m.rot_y, -10.0);
        EXPECT_LE(m.rot_y, 10.0);

        // Every grid point, in scan order, in the result table of the project folder.
        const std::string table = work.read("proj/result-scan-200.dat");
        EXPECT_EQ(table.rfind("rot_y\trot_z\tIntensity_texture\tIntensity_other\talien_texture(%)\n", 0), 0u);
        const auto rows = result_rows(table);
        // rot_y is the outer loop and rot_z the inner one. Rows 0 to 180 are rot_y = -10 from
        // rot_z -90 to 90, and row 181 starts rot_y = -9.
        ASSERT_EQ(rows.size(), 21u * 181u);
        EXPECT_EQ(rows.front().rot_y, -10);
        EXPECT_EQ(rows.front().rot_z, -90);
        EXPECT_EQ(rows[180].rot_z, 90);
        EXPECT_EQ(rows[181].rot_y, -9);
        EXPECT_EQ(rows.back().rot_y, 10);
        EXPECT_EQ(rows.back().rot_z, 90);

        // The report keeps the plane normals and the normalization; temporary files are gone.
        const std::string report = work.read("proj/report-scan.txt");
        EXPECT_NE(report.find("ROTATION e vectors in LABORATORY coordinate system"), std::string::npos);
        EXPECT_NE(report.find("\n  T=1 norm="), std::string::npos);
        // With --plot=none, no temporary map files remain in the working directory and no image is
        // written.
        EXPECT_FALSE(work.exists("scanning.dat"));
        EXPECT_FALSE(work.exists("plot_y_z_script.txt"));
        EXPECT_FALSE(work.exists("proj/rotation_map_200.png"));
        // With cake on, the phi limits are echoed in %f form. With cake off, q[0] and q[1] are 10
        // and -10, half of the 20 mm band either way.
        EXPECT_NE(r.out.find(scan.cake == "y" ? "\n Cake mode: ON\n\n min_phi = -2.000000\n max_phi = 2.000000"
                                              : "\n Cake mode: OFF\nq[0] = 10.000000\nq[1] = -10.000000\n"),
                  std::string::npos);
        // The tolerance of 0 from the scan file is echoed as its complement, 100.
        EXPECT_NE(r.out.find("\n tolerance = 100\n"), std::string::npos);
        // The last 23 characters of the console are the closing line.
        EXPECT_EQ(r.out.substr(r.out.size() - 23), "\n\n Ending the Program.\n");
    }
}

// With rot_y_min above rot_y_max, no rot_y value is scanned. The table keeps only its header, and
// the maximum stays at zero intensity at (0, 0).
TEST(ScanProgram, NoRotYValueGivesAHeaderOnlyTableAndAZeroMaximum) {
    TempDir work;
    Scan scan;
    scan.rot_y_min = 5;
    scan.rot_y_max = -5;
    write_project(work, scan);
    const RunResult r = run_scan(work);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(work.read("proj/result-scan-200.dat"),
              "rot_y\trot_z\tIntensity_texture\tIntensity_other\talien_texture(%)\n");
    EXPECT_NE(r.out.find("\n\n Maximum Intensity: 0.000000 at rot_y = 0.000000 , rot_z = 0.000000\n"),
              std::string::npos);
    EXPECT_FALSE(work.exists("scanning.dat"));
}

// A tolerance of 100 is stored as 0, so only points whose other intensity is exactly 0 are
// accepted on the map and for the maximum.
TEST(ScanProgram, FullToleranceAcceptsOnlyPointsWithoutOtherIntensity) {
    // A second, narrow, unmeasured cube component: near the peaks it adds intensity, far
    // from them its Gaussians vanish entirely.
    TempDir work, tools;
    Scan scan;
    scan.tolerance = 100;
    scan.rot_y_min = 0;
    scan.rot_y_max = 4;
    scan.delta_rot = 2;
    write_project(work, scan,
                  texture("text_type = peak\nfraction = 0.2\nalpha = 0\nbeta = 0\ngamma = 0\nFWHM = 0.02\n"
                          "measured = n\n"));
    const std::string capture = tools.file("capture");
    // The env entry makes the run reach a gnuplot that leaves its arguments, script and map table
    // in capture.
    const RunResult r = run_scan(work, {"--plot=png"}, {qorv_test::fake_gnuplot_path(tools, capture)});
    ASSERT_EQ(r.status, 0) << r.out;

    const auto rows = result_rows(work.read("proj/result-scan-200.dat"));
    // The map table as gnuplot received it: the accepted intensity or 0, rows separated.
    std::istringstream map(qorv_test::read_file(capture + "/scanning.dat"));
    std::string line;
    std::size_t i = 0;
    double best_tex_without_other = 0, best_tex = 0;
    int blank = 0;
    while (std::getline(map, line)) {
        if (line.empty()) {
            ++blank;
            continue;
        }
        ASSERT_LT(i, rows.size());
        double y, z, value;
        std::istringstream(line) >> y >> z >> value;
        EXPECT_EQ(y, rows[i].rot_y);
        EXPECT_EQ(z, rows[i].rot_z);
        // A rejected point is written to the map as 0, while the result table keeps its full
        // texture intensity.
        EXPECT_EQ(value, rows[i].oth == 0.0 ? rows[i].tex : 0.0) << line;
        if (rows[i].oth == 0.0) best_tex_without_other = std::fmax(best_tex_without_other, rows[i].tex);
        best_tex = std::fmax(best_tex, rows[i].tex);
        ++i;
    }
    EXPECT_EQ(i, rows.size());
    EXPECT_EQ(blank, 3);
    ASSERT_GT(best_tex_without_other, 0.0);
    EXPECT_LT(best_tex_without_other, best_tex);  // the strongest points were rejected
    const Maximum m = reported_maximum(r.out);
    // The console prints the maximum with six decimals, so the check allows a relative 1e-5 plus a
    // small absolute slack.
    EXPECT_NEAR(m.intensity, best_tex_without_other, 1e-5 * best_tex_without_other + 1e-6);

    // The script as gnuplot received it, and the image it was asked to render.
    EXPECT_EQ(qorv_test::read_file(capture + "/plot_y_z_script.txt"),
              "set title \"Rotation map for <200>\n"
              "set pm3d map\n"
              "set xlabel \"rot_y [deg]\"\n"
              "set ylabel \"rot_z [deg]\"\n"
              "set xrange [-1:5]\n"
              "set yrange [-95:95]\n"
              "set palette defined (0 1 1 1, 0.15 0.05 0.05 0.5, 0.3 0 0 1, 0.45 0 1 0, 0.6 1 1 0, "
              "0.8 1 0.6471 0, 1 1 0 0)\n"
              "splot  \"scanning.dat\" notitle\n"
              "pause -1\n");
    EXPECT_NE(qorv_test::read_file(capture + "/args").find("proj/rotation_map_200.png"), std::string::npos);
    // A png plot does not prompt for ENTER.
    EXPECT_EQ(r.out.find("Press ENTER"), std::string::npos);
    EXPECT_FALSE(work.exists("scanning.dat"));
    EXPECT_FALSE(work.exists("plot_y_z_script.txt"));
}

// The fcc sites at (0,0,0), (1/2,1/2,0), (1/2,0,1/2) and (0,1/2,1/2) all have phase 1 for (200),
// so their waves add to 4 f.
TEST(ScanProgram, AtomicPositionsOfAnFccCellGiveTheSameScanAsTheMaterial) {
    // Four copper atoms on the fcc sites: F(200) = 4 f, as the material path's (4 f)^2.
    Scan scan;
    scan.rot_y_min = 0;
    scan.rot_y_max = 0;
    scan.rot_z_min = -40;
    scan.rot_z_max = -10;
    TempDir material, atoms;
    write_project(material, scan);
    write_project(atoms, scan, texture(),
                  "material = CuCell\nlambda = 0.154056\nLP_parameter = 0\ndet_distance = 300\n");
    {
        // Append mode keeps the shipped crystal entries, and the block closes the file before the
        // program reads it.
        std::ofstream crystal(atoms.file("Materials_Data/qorv_crystal_data.dat"), std::ios::app);
        crystal << "\nCuCell\tfcc\t0.36149\t0\n";
    }
    atoms.write("proj/atomic_positions.dat", "Cu 0 0 0\nCu 0.5 0.5 0\nCu 0.5 0 0.5\nCu 0 0.5 0.5\n");
    const RunResult a = run_scan(material), b = run_scan(atoms);
    ASSERT_EQ(a.status, 0) << a.out;
    ASSERT_EQ(b.status, 0) << b.out;
    // The run reports CuCell as not a listed material, yet still finishes with status 0 and gives
    // the same intensities as copper from its atom positions.
    EXPECT_NE(b.out.find("\n\n materials CuCell does not exist."), std::string::npos);
    const auto ra = result_rows(material.read("proj/result-scan-200.dat"));
    const auto rb = result_rows(atoms.read("proj/result-scan-200.dat"));
    ASSERT_EQ(ra.size(), 31u);
    ASSERT_EQ(rb.size(), ra.size());
    for (std::size_t i = 0; i < ra.size(); ++i) {
        EXPECT_EQ(rb[i].rot_z, ra[i].rot_z);
        EXPECT_NEAR(rb[i].tex, ra[i].tex, 1e-5 * ra[i].tex);
    }
}

// Statuses are compared as the low 8 bits the shell receives, so 1000 becomes 1000 & 255 = 232.
TEST(ScanProgram, InputsThatStopTheRun) {
    struct Case {
        const char* name;
        Scan scan;
        int status;
        const char* says;
    };
    std::vector<Case> cases;
    Scan s;
    // The upper-case Y is rejected as a wrong cake mode.
    s.cake = "Y";
    cases.push_back({"wrong cake mode", s, 255, "\n\n\n Error!\n wrong cake mode\n Exit.\n"});
    s = Scan();
    s.delta_rot = 0;
    cases.push_back({"no rotation step", s, 255, "delta_rot = 0; the step of the rotations must be greater than 0."});
    s = Scan();
    s.cake = "n";
    s.band = 0;
    // Both a zero band with cake off and a phi range of 0.05 degrees are refused as narrower than
    // one integration step.
    cases.push_back({"zero band", s, 255, "narrower\n than one integration step"});
    s = Scan();
    s.min_phi = 1;
    s.max_phi = 1.05;
    cases.push_back({"narrow arc", s, 255, "narrower\n than one integration step"});
    s = Scan();
    s.hkl = "h = 0\nk = 0\nl = 0\n";  // no plane
    cases.push_back({"unlisted form", s, 1000 & 255, "has no multiplicity"});
    const std::string bogus_fiber =
        "text_type = fiber\nfraction = 0.2\nalpha = 0\nbeta = 0\ngamma = 0\nFWHM = 0.1\naxis = bogus\nmeasured = n\n";
    cases.push_back({"fiber axis not x_vec, y_vec or z_vec", Scan(), 255, "\n\nERROR. Wrong Fiber axis.EXIT\n"});
    for (const Case& c : cases) {
        TempDir work;
        // Only the fiber case gets the second component with the unknown axis; every other case
        // uses the one peak component.
        write_project(work, c.scan, c.name == std::string("fiber axis not x_vec, y_vec or z_vec") ? texture(bogus_fiber)
                                                                                                  : texture());
        const RunResult r = run_scan(work);
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.name << "\n" << r.out;
        // No case reaches the scan itself.
        EXPECT_EQ(r.out.find("scanning..."), std::string::npos) << c.name;
    }
}

// The cake mode is checked after the result table and the report are written, but before the map
// table would be opened. Both plot settings are run on the same folder.
TEST(ScanProgram, WrongCakeModeLeavesTheFilesWrittenSoFar) {
    TempDir work;
    Scan scan;
    scan.cake = "yes";
    write_project(work, scan);
    for (const char* plot : {"--plot=none", "--plot=png"}) {
        const RunResult r = run_scan(work, {plot});
        EXPECT_EQ(r.status, 255);
        // The map table is opened when the scan starts, and only for a plot.
        EXPECT_FALSE(work.exists("scanning.dat")) << plot;
        EXPECT_FALSE(work.exists("plot_y_z_script.txt")) << plot;
    }
    EXPECT_TRUE(work.exists("proj/result-scan-200.dat"));
    const std::string report = work.read("proj/report-scan.txt");
    EXPECT_NE(report.find("ROTATION e vectors in LABORATORY coordinate system"), std::string::npos);
    EXPECT_NE(report.find("\n  T=1 norm="), std::string::npos);
}

// Without the scan file, the run stops with status 1. The report has already been created and
// stays empty, and the result table is never created.
TEST(ScanProgram, MissingScanDataStopsAfterCreatingTheReport) {
    TempDir work;
    write_project(work, Scan());
    std::remove(work.file("proj/qorv_scan_data.dat").c_str());
    const RunResult r = run_scan(work);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\n ERROR!\n The 'proj/qorv_scan_data.dat' file does NOT exist.\n EXIT\n\n"),
              std::string::npos);
    EXPECT_FALSE(work.exists("scanning.dat"));
    EXPECT_EQ(work.read("proj/report-scan.txt"), "");
    EXPECT_FALSE(work.exists("proj/result-scan-200.dat"));
}

// Both runs share the same capture folder, so an args file there can only come from the png run.
TEST(ScanProgram, WithoutAPlotTheMapTableAndScriptAreNotWritten) {
    // Files of the map's names in the working directory are neither replaced nor removed;
    // the result table and the console are those of a run with a plot.
    TempDir work, tools;
    Scan scan;
    scan.rot_y_min = -4;
    scan.rot_y_max = 4;
    scan.delta_rot = 2;
    write_project(work, scan);
    work.write("scanning.dat", "kept\n");
    work.write("plot_y_z_script.txt", "kept\n");
    const std::string capture = tools.file("capture");
    const RunResult none = run_scan(work, {"--plot=none"}, {qorv_test::fake_gnuplot_path(tools, capture)});
    ASSERT_EQ(none.status, 0) << none.out;
    EXPECT_EQ(work.read("scanning.dat"), "kept\n");
    EXPECT_EQ(work.read("plot_y_z_script.txt"), "kept\n");
    EXPECT_FALSE(qorv_test::file_exists(capture + "/args"));  // gnuplot was not started
    const std::string table = work.read("proj/result-scan-200.dat");

    std::remove(work.file("scanning.dat").c_str());
    std::remove(work.file("plot_y_z_script.txt").c_str());
    const RunResult png = run_scan(work, {"--plot=png"}, {qorv_test::fake_gnuplot_path(tools, capture)});
    ASSERT_EQ(png.status, 0) << png.out;
    // A run with a png plot writes the same console text and result table as one without a plot.
    EXPECT_EQ(png.out, none.out);
    EXPECT_EQ(work.read("proj/result-scan-200.dat"), table);
    // rot_y takes the values -4, -2, 0, 2 and 4, and rot_z runs from -90 to 90 in steps of 2,
    // which gives 5 x 91 points.
    EXPECT_EQ(result_rows(table).size(), 5u * 91u);
    // The map as gnuplot read it: five rows of 91 points, each row ended by an empty line.
    const std::string map = qorv_test::read_file(capture + "/scanning.dat");
    std::size_t lines = 0, empty = 0;
    std::istringstream in(map);
    for (std::string line; std::getline(in, line); ++lines) empty += line.empty();
    // Each of the five rows is 91 point lines plus its empty line, 92 lines in all.
    EXPECT_EQ(lines, 5u * 92u);
    EXPECT_EQ(empty, 5u);
    EXPECT_FALSE(work.exists("scanning.dat"));
    EXPECT_FALSE(work.exists("plot_y_z_script.txt"));
}

TEST(ScanProgram, RendersTheRotationMapWithGnuplot) {
    // This test needs a real gnuplot to check that the image is an actual PNG.
    if (!qorv_test::have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
    TempDir work;
    Scan scan;
    scan.rot_y_min = -4;
    scan.rot_y_max = 4;
    scan.delta_rot = 2;
    write_project(work, scan);
    const RunResult r = run_scan(work, {"--plot=png"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(qorv_test::is_png(work.file("proj/rotation_map_200.png")));
    EXPECT_FALSE(work.exists("scanning.dat"));
    EXPECT_FALSE(work.exists("plot_y_z_script.txt"));
}

}  // namespace
