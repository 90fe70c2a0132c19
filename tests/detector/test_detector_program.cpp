// End-to-end runs of qorv_detector in a temporary working directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

#include "frame.hpp"
#include "test_support.hpp"

using namespace qorv_test;

namespace {

struct Plot {
    // These defaults cover 30..70 degrees at 40 steps, so the p step is (70 - 30) / 40 = 1 degree.
    // The first test checks this in the console.
    double min_2theta = 30, max_2theta = 70, min_phi = -90, max_phi = 90, height = 40, resolution = 40;
    double contrast = 5, band = 5;
    std::string plot_1D = "n", show_text_frac = "y", plot_1D_y0 = "y", plot_band_area = "n";

    // The keys are always written in the same order, with "= " after each. sig_th, th_range and
    // the three sample angles are fixed at the values shown.
    std::string text() const {
        std::ostringstream s;
        // Doubles go through the stream's default formatting, so 30 is written as "30" and
        // 0.154056 as "0.154056".
        s << "alpha_sample = 0\nbeta_sample = 0\ngamma_sample = 0\nmin_2theta = " << min_2theta
          << "\nmax_2theta = " << max_2theta << "\nmin_phi = " << min_phi << "\nmax_phi = " << max_phi
          << "\ndetector height = " << height << "\ndet_resolution = " << resolution << "\ncontrast = " << contrast
          << "\nsig_th = 0.3\nth_range = 2\nplot_1D = " << plot_1D << "\nband = " << band
          << "\nshow_text_frac = " << show_text_frac << "\nplot_1D_y0 = " << plot_1D_y0
          << "\nplot_band_area = " << plot_band_area << "\n";
        return s.str();
    }
};

// This is one peak component with fraction 0.5, marked as measured. Most fixture projects use it
// as their texture.
const char* kMeasuredCube =
    "num_text = 1\ntype = peak\nfraction = 0.5\nalpha = 0\nbeta = 0\ngamma = 0\nFWHM = 0.3\nmeasured = y\n";

struct Row {
    // The fields are in file column order. For pattern.dat only p and value are filled.
    double p, q, value;
};

// The pixel lines of DS_rings.dat and the number of empty lines after the columns.
std::vector<Row> read_rows(const std::string& text, int& blank_lines) {
    std::vector<Row> rows;
    blank_lines = 0;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Empty lines are counted but not stored, so rows holds only pixel lines.
        if (line.empty()) {
            ++blank_lines;
            continue;
        }
        std::istringstream fields(line);
        // Value-initialisation leaves at 0 any field that the stream fails to read.
        Row r{};
        fields >> r.p >> r.q >> r.value;
        rows.push_back(r);
    }
    return rows;
}

class DetectorRun : public ::testing::Test {
protected:
    // Each test starts with the material files in its own fresh working directory.
    void SetUp() override { copy_materials(work.path()); }

    void project(const std::string& dir, const Plot& plot, const std::string& hkl = "1,1,1\n2,0,0\n",
                 const std::string& texture = kMeasuredCube) {
        // An empty dir writes the four input files straight into the working directory. This is
        // how ProjectFolderIsTheWorkingDirectory makes the project folder and the working
        // directory the same.
        const std::string prefix = dir.empty() ? "" : dir + "/";
        // The experimental data is the same copper setup in every fixture project. Only the plot,
        // reflection and texture data vary.
        work.write(prefix + "qorv_experimental_data.dat", "material = Cu\nlambda = 0.154056\nLP = 0\nD = 100\n");
        work.write(prefix + "qorv_hkl_data.dat", hkl);
        work.write(prefix + "qorv_plot_data.dat", plot.text());
        work.write(prefix + "qorv_texture_data.dat", texture);
    }

    // Runs with the stand-in gnuplot; the files it saw are in capture().
    RunResult run_captured(const std::vector<std::string>& args) {
        return run_program("qorv_detector", args, work.path(), {fake_gnuplot_path(tools, tools.file("capture"))});
    }
    // captured reads a file under tools/capture, and was_captured only tests that it exists, for
    // checks that a table was never handed over.
    std::string captured(const std::string& name) const { return read_file(tools.file("capture/" + name)); }
    bool was_captured(const std::string& name) const { return file_exists(tools.file("capture/" + name)); }

    void expect_working_directory_clean() const {
        // These six names are the tables and scripts the program writes only for gnuplot. After a
        // run, none of them may remain in the working directory.
        for (const char* name : {"DS_rings.dat", "pattern.dat", "plot_debye_script.txt", "plot_pattern_script.txt",
                                 "pattern_components.dat", "plot_pattern_2_script.txt"})
            EXPECT_FALSE(work.exists(name)) << name;
    }

    // tools lives next to work, so capture files never appear in the working directory's listing.
    TempDir work, tools;
};

}  // namespace

TEST_F(DetectorRun, RingImageTablesScriptsAndConsole) {
    project("proj", Plot{});
    const RunResult r = run_captured({"proj", "--plot=png"});
    ASSERT_EQ(r.status, 0) << r.out;

    // 41 columns of 51 pixels, one degree and one mm apart, each column closed by an empty line.
    int blank = 0;
    // The table is read from the capture, because the run's own copy is removed from the working
    // directory afterwards.
    const std::vector<Row> rows = read_rows(captured("DS_rings.dat"), blank);
    // The p axis runs from 30 to 70 in steps of 1, which gives 41 columns. The q axis runs from
    // -25 to 25 in steps of 1, which gives 51 pixels per column.
    ASSERT_EQ(rows.size(), 41u * 51u);
    // One empty line after each column gives 41 in all, the separator that pm3d needs between scan
    // lines.
    EXPECT_EQ(blank, 41);
    EXPECT_EQ(rows.front().p, 30);
    EXPECT_EQ(rows.front().q, -25);
    EXPECT_EQ(rows.back().p, 70);
    EXPECT_EQ(rows.back().q, 25);
    std::vector<Row> middle_of_image;
    for (const Row& row : rows) {
        // Pixels within one degree of either p end, or within five mm of either q end, must all
        // hold 5.
        if (row.p <= 31 || row.p >= 69 || row.q <= -20 || row.q >= 20) {
            EXPECT_EQ(row.value, 5) << row.p << " " << row.q;
        }
        // With q = 0 and 31 < p < 69, p runs from 32 to 68, which gives the 37 points checked
        // below.
        if (row.q == 0 && row.p > 31 && row.p < 69) middle_of_image.push_back(row);
    }
    // pattern.dat is the middle row (q = 0) inside the frame, and the 111 ring lies on it.
    std::vector<Row> middle;
    double strongest = 0, at = 0;
    std::istringstream in(captured("pattern.dat"));
    Row m{};
    // pattern.dat has only two columns, p and value, so q stays at 0.
    while (in >> m.p >> m.value) {
        middle.push_back(m);
        if (m.value > strongest) {
            strongest = m.value;
            at = m.p;
        }
    }
    ASSERT_EQ(middle.size(), middle_of_image.size());
    ASSERT_EQ(middle.size(), 37u);
    for (std::size_t i = 0; i < middle.size(); ++i) {
        EXPECT_EQ(middle[i].p, middle_of_image[i].p);
        EXPECT_EQ(middle[i].value, middle_of_image[i].value);
    }
    EXPECT_GT(strongest, 0);
    // The strongest point is allowed at 43 or 44, the pixels beside 1,1,1 at 43.32, or at 50, next
    // to 2,0,0 at 50.45.
    EXPECT_TRUE(at == 43 || at == 44 || at == 50) << at;

    // The x range reaches one degree beyond 30..70 on each side, and the y range reaches past the
    // ±25 of half_q. The whole script is compared, including its quoting.
    EXPECT_EQ(captured("plot_debye_script.txt"),
              "set title \"Debye-Scherrer Rings\n"
              "set pm3d map\n"
              "set xlabel \"2 theta [deg]\"\n"
              "set ylabel \"H [mm]\"\n"
              "set xrange [29:71]\n"
              "set yrange [-30:30]\n"
              "set palette defined (0 1 1 1, 0.16 0.05 0.05 0.5, 0.32 0 0 1, 0.48 0 1 0, 0.64 1 1 0, "
              "0.80 1 0.6471 0, 1 1 0 0)\n"
              "splot  \"DS_rings.dat\" notitle\n"
              "pause -1\n");
    EXPECT_NE(captured("plot_pattern_script.txt").find("plot 'pattern.dat' w l \n"), std::string::npos);
    // Two plots: the middle row (in the background) and the image.
    const std::string args = captured("args");
    // join_path is used so that the expected output names match the platform's separator.
    EXPECT_NE(args.find(qorv::join_path("proj", "Pattern.png")), std::string::npos) << args;
    EXPECT_NE(args.find(qorv::join_path("proj", "DS_rings.png")), std::string::npos) << args;

    // From the defaults: p resolution 40 over 40 degrees gives dp = 1, and q resolution 50 over
    // -25..25 gives dq = 1. The progress line is redrawn with "\r", so its first values are
    // checked in order.
    EXPECT_NE(r.out.find("\n resolution: 40.00000\n p resolution: 40.00000\n q resolution: 50.00000"
                         "\ndp dq = 1.00000\t1.00000\n\n half_q = 25\n"
                         "\n\nCalculating the D.S. rings:\nPlease wait... 0 %\rPlease wait... 0 %\rPlease wait... 2 %"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\rPlease wait... 100 %\n\n Ending the Program.\n"), std::string::npos);
    EXPECT_EQ(r.out.find("Press ENTER"), std::string::npos);  // images: nothing waits

    const std::string report = work.read("proj/report.txt");
    EXPECT_NE(report.find("ROTATION e vectors in LABORATORY coordinate system"), std::string::npos);
    // The report uses six decimals where the console uses five, and its normalization lines are
    // indented by two spaces.
    EXPECT_NE(report.find("\n\n Calculating normalization:\n  T=0 norm=0.039789\n  T=1 norm="), std::string::npos);
    EXPECT_NE(report.find("\ndone\n\n"
                          "\npmin = 30.000000 pmax = 70.000000\nqmin = -25.000000 qmax = 25.000000\n"
                          "\n resolution: 40.000000\n p resolution: 40.000000\n q resolution: 50.000000"
                          "\ndp dq = 1.000000\t1.000000\n"
                          "\n\nCalculating the D.S. rings...\ndone\n\n"),
              std::string::npos)
        << report;

    expect_working_directory_clean();
    for (const char* name : {"report.txt", "F2_hkl.dat", "Cu_fcc_diffraction_card.dat", "pattern_components.dat"})
        EXPECT_TRUE(work.exists(std::string("proj/") + name)) << name;
}

TEST_F(DetectorRun, RealGnuplotDrawsTheImagesAndTheWorkingDirectoryIsLeftClean) {
    // The test is skipped, not failed, on a machine without gnuplot.
    if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
    project("proj", Plot{});
    const RunResult r = run_program("qorv_detector", {"proj", "--plot=png"}, work.path());
    ASSERT_EQ(r.status, 0) << r.out;
    // is_png checks that the real gnuplot produced actual image files, not just that files were
    // written.
    EXPECT_TRUE(is_png(work.file("proj/DS_rings.png")));
    EXPECT_TRUE(is_png(work.file("proj/Pattern.png")));
    EXPECT_EQ(list_dir(work.path()), (std::vector<std::string>{"Materials_Data", "proj"}));
    for (const char* name : {"report.txt", "F2_hkl.dat", "Cu_fcc_diffraction_card.dat", "pattern_components.dat"})
        EXPECT_TRUE(work.exists(std::string("proj/") + name)) << name;
}

TEST_F(DetectorRun, RealGnuplotOneDPatternWithQuotesInFolderAndLabel) {
    if (!have_gnuplot()) GTEST_SKIP() << "gnuplot is not installed";
    Plot plot;
    plot.plot_1D = "y";
    // Both the folder and a reflection label contain a single quote, which must survive being
    // placed inside the quoted strings of the gnuplot script.
    project("it's", plot, "1,1,1'\n2,0,0\n");
    const RunResult r = run_program("qorv_detector", {"it's", "--plot=png"}, work.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(is_png(work.file("it's/Pattern-1D.png")));
    // gnuplot sampled the pattern into the project folder: 10000 points over the range.
    const std::string table = work.read("it's/Pattern-1D.dat");
    // This is gnuplot's own table header, so the check shows that the real program wrote the
    // table, into the project folder.
    EXPECT_NE(table.find("10000 points"), std::string::npos);
    EXPECT_FALSE(work.exists("it's/DS_rings.png"));
    // Apart from the folder with the quote, the working directory keeps only the material data.
    EXPECT_EQ(list_dir(work.path()), (std::vector<std::string>{"Materials_Data", "it's"}));
}

TEST_F(DetectorRun, OneDPatternComputesNoImage) {
    Plot plot;
    plot.plot_1D = "y";
    // With max_2theta at 45, only the 1,1,1 peak at 43.32 is inside the range, hence "last peak:
    // 1" below.
    plot.max_2theta = 45;  // 2,0,0 at 50.4 degrees is listed but not plotted
    project("proj", plot);
    const RunResult r = run_captured({"proj", "--plot=png"});
    ASSERT_EQ(r.status, 0) << r.out;
    // A 1-D run hands gnuplot neither the image table nor its middle row.
    EXPECT_FALSE(was_captured("DS_rings.dat"));
    EXPECT_FALSE(was_captured("pattern.dat"));
    EXPECT_EQ(r.out.find("Calculating the D.S. rings"), std::string::npos);
    EXPECT_NE(r.out.find("\n\n last peak: 1\n\n"), std::string::npos);
    const std::string script = captured("plot_pattern_2_script.txt");
    EXPECT_NE(script.find("set label '1,1,1' at 43.317,101\n"), std::string::npos) << script;
    // No "a_1=" definition is written for 2,0,0, because its peak is outside the plotted range.
    EXPECT_EQ(script.find("a_1="), std::string::npos);
    EXPECT_NE(script.find("set table '" + qorv::join_path("proj", "Pattern-1D.dat") + "'\n"), std::string::npos);
    EXPECT_NE(captured("args").find(qorv::join_path("proj", "Pattern-1D.png")), std::string::npos);
    // Both reflections are in the table, the one beyond the plotted range too.
    const std::string components = work.read("proj/pattern_components.dat");
    // The table must start with its header followed by the 1,1,1 row.
    EXPECT_EQ(components.rfind(" hkl\t2theta\tmajor %\tother %\trand %\tnorm. intensity\n 1,1,1\t43.32\t", 0), 0u);
    EXPECT_NE(components.find("\n 2,0,0\t50.45\t"), std::string::npos);
    expect_working_directory_clean();
}

TEST_F(DetectorRun, WarningsOfAnUnsortedListWithAnUnreachableReflection) {
    // Copper at 0.154056 nm: 4,0,0 at 116.92 degrees lies beyond the plotted 30 .. 70, so the
    // pattern stops there and 2,0,0 (50.45) and 0,0,2 listed after it are left out; 5,3,3
    // (lambda / 2d = 0.154056 sqrt(43) / (2 0.36149) = 1.40) cannot be reached and becomes
    // a copy of 2,2,0 (74.13, beyond the range); 0,0,2 repeats the family of 2,0,0.
    Plot plot;
    plot.plot_1D = "y";
    // The list is deliberately unsorted: 4,0,0 sits between 1,1,1 and 2,0,0, and 0,0,2 follows the
    // unreachable 5,3,3.
    project("proj", plot, "1,1,1\n4,0,0\n2,0,0\n2,2,0\n5,3,3\n0,0,2\n");
    const RunResult r = run_captured({"proj", "--plot=png"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string lines[] = {
        "\n Warning: the reflection 5,3,3 cannot be reached with this wavelength (lambda / 2d > 1); the run takes "
        "2,2,0 in its place.",
        "\n Warning: the reflection 0,0,2 belongs to the family of 2,0,0, listed before; its planes are counted "
        "again.",
        "\n\n last peak: 1\n\n",
        "\n Warning: the peak of 2,0,0 (2theta = 50.45) is left out of the 1-D pattern: it is listed after 4,0,0, "
        "which lies beyond max_2theta.",
        "\n Warning: the peak of 0,0,2 (2theta = 50.45) is left out of the 1-D pattern: it is listed after 4,0,0, "
        "which lies beyond max_2theta.",
    };
    // Each search starts after the end of the previous match, so the five texts must appear in
    // this order.
    std::size_t at = 0;
    for (const std::string& line : lines) {
        const std::size_t found = r.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << r.out;
        at = found + line.size();
    }
    // Each warning once; the peak of 2,2,0 beyond the range is not named.
    EXPECT_EQ(r.out.find(lines[0], r.out.find(lines[0]) + 1), std::string::npos);
    EXPECT_EQ(r.out.find("the peak of 2,2,0"), std::string::npos);
    // The list itself is kept as it is read: the reflection table of the card has 6 rows.
    EXPECT_NE(r.out.find("\n\n num_peaks = 6"), std::string::npos);
}

TEST_F(DetectorRun, PlotNoneWritesNoGnuplotTablesAndPrintsTheSame) {
    // The tables and scripts of the working directory exist only for gnuplot. With
    // --plot=none they are not written: links in their place to files elsewhere keep
    // those files as they are. The console and the results are those of a run with plots.
    const char* names[] = {"DS_rings.dat", "pattern.dat", "plot_debye_script.txt", "plot_pattern_script.txt",
                           "plot_pattern_2_script.txt"};
    // The comparison is repeated for the image run and for the 1-D run.
    for (const char* plot_1D : {"n", "y"}) {
        Plot plot;
        plot.plot_1D = plot_1D;
        // The same project is rewritten on each pass, so the second pass starts from unchanged
        // input files.
        project("proj", plot);
        const RunResult shown = run_captured({"proj", "--plot=png"});
        ASSERT_EQ(shown.status, 0) << shown.out;
        std::map<std::string, std::string> results;
        // The project folder after a plotted run becomes the reference: every file name with its
        // content.
        for (const std::string& name : list_dir(work.file("proj"))) results[name] = work.read("proj/" + name);

        // elsewhere is created fresh on each pass, as are the link targets it holds.
        TempDir elsewhere;
        for (const char* name : names) {
            elsewhere.write(name, "untouched\n");
            // The links take the gnuplot file names in the working directory. A run that wrote
            // through them would change the files in elsewhere.
            std::filesystem::create_symlink(elsewhere.file(name), work.file(name));
        }
        const RunResult none = run_program("qorv_detector", {"proj", "--plot=none"}, work.path(),
                                           {fake_gnuplot_path(elsewhere, elsewhere.file("capture"))});
        ASSERT_EQ(none.status, 0) << none.out;
        // The whole console of the run without plots must equal that of the plotted run, character
        // for character.
        EXPECT_EQ(none.out, shown.out) << plot_1D;
        // The project folder must hold the same number of files as before, so no new file appears
        // there.
        EXPECT_EQ(list_dir(work.file("proj")).size(), results.size()) << plot_1D;
        for (const auto& [name, content] : results) EXPECT_EQ(work.read("proj/" + name), content) << name;
        for (const char* name : names) EXPECT_EQ(elsewhere.read(name), "untouched\n") << plot_1D << " " << name;
        EXPECT_FALSE(elsewhere.exists("capture/args")) << "gnuplot was started";
        expect_working_directory_clean();
    }
}

TEST_F(DetectorRun, RandomPartOnlyWithConstantAzimuthWindow) {
    Plot plot;
    plot.plot_1D = "y";
    // With band 0 and num_text 0, every reflection uses the constant azimuth window and a purely
    // random texture.
    plot.band = 0;
    project("proj", plot, "1,1,1\n2,0,0\n", "num_text = 0\n");
    const RunResult r = run_program("qorv_detector", {"proj", "--plot=none"}, work.path());
    ASSERT_EQ(r.status, 0) << r.out;
    // The line "-90.00 - 90.00" appears twice, once for each of the two reflections.
    EXPECT_NE(r.out.find("\n\n Integrated band = 0, constant min-max phi values are used:\n"
                         "-90.00 - 90.00\n-90.00 - 90.00\n"),
              std::string::npos);
    const std::string components = work.read("proj/pattern_components.dat");
    // A missing texture puts 0.00 in the major and other columns and 100.00 in the random column.
    EXPECT_NE(components.find(" 1,1,1\t43.32\t0.00\t0.00\t100.00\t"), std::string::npos) << components;
    EXPECT_NE(components.find(" 2,0,0\t50.45\t0.00\t0.00\t100.00\t"), std::string::npos) << components;
}

TEST_F(DetectorRun, ProjectFolderIsTheWorkingDirectory) {
    // However the folder is named, the clean-up of the working directory keeps the
    // project's own table and removes only the tables and scripts of the plot.
    for (const std::string& folder : {std::string("."), std::string("./"), work.path()}) {
        project("", Plot{});
        const RunResult r = run_program("qorv_detector", {folder, "--plot=png"}, work.path(),
                                        {fake_gnuplot_path(tools, tools.file("capture"))});
        ASSERT_EQ(r.status, 0) << folder << "\n" << r.out;
        // Here the project's own table is in the working directory itself. It must survive the
        // clean-up that removes gnuplot's files of the same directory.
        const std::string components = work.read("pattern_components.dat");
        EXPECT_EQ(components.rfind(" hkl\t2theta\tmajor %\tother %\trand %\tnorm. intensity\n 1,1,1\t43.32\t", 0), 0u)
            << folder;
        EXPECT_NE(components.find("\n 2,0,0\t50.45\t"), std::string::npos) << folder;
        for (const char* name : {"report.txt", "F2_hkl.dat", "Cu_fcc_diffraction_card.dat"})
            EXPECT_TRUE(work.exists(name)) << folder << ": " << name;
        for (const char* name : {"DS_rings.dat", "pattern.dat", "plot_debye_script.txt", "plot_pattern_script.txt"})
            EXPECT_FALSE(work.exists(name)) << folder << ": " << name;
        // The table is removed after each pass, so that the next pass cannot succeed on a file
        // left by the previous one.
        std::remove(work.file("pattern_components.dat").c_str());
    }
}

TEST_F(DetectorRun, LeftoverTableInTheWorkingDirectoryIsRemoved) {
    // A pattern_components.dat of the working directory that is not the run's result goes.
    project("proj", Plot{});
    // This stale table is not the run's result and must be gone after the run, which writes its
    // own table under proj.
    work.write("pattern_components.dat", "left over\n");
    const RunResult r = run_program("qorv_detector", {"proj", "--plot=none"}, work.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(work.exists("proj/pattern_components.dat"));
    expect_working_directory_clean();
}

TEST_F(DetectorRun, UnknownCrystalWithEmptyReflectionListEndsSilentlyWithStatusTwo) {
    // The crystal file is replaced with a single copper line, and together with the empty
    // reflection list this is the setup the test name describes.
    work.write("Materials_Data/qorv_crystal_data.dat", "Cu cubic 0.36149 0\n");
    project("proj", Plot{}, "");
    const RunResult r = run_program("qorv_detector", {"proj", "--plot=none"}, work.path());
    EXPECT_EQ(r.status, 2);
    const std::string tail = "\n\n\ncalculating hkl permutations...\n";
    ASSERT_GE(r.out.size(), tail.size());
    // The console must end exactly with this tail, with nothing printed after the permutation
    // line.
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_TRUE(work.exists("proj/report.txt"));
    // The report is created but stays empty: the run stops before writing anything to it.
    EXPECT_EQ(work.read("proj/report.txt"), "");
}

TEST_F(DetectorRun, StopsWithTheirStatuses) {
    struct Case {
        const char* what;
        std::string hkl, texture;
        double band;
        bool drop_plot_data;
        int status;
        const char* message;
    };
    // Each case changes one thing: a missing plot file, a negative band, a fraction of 1.5, or an
    // hkl line ending in a separator.
    const Case cases[] = {
        {"missing plot data", "1,1,1\n", kMeasuredCube, 5, true, 1,
         "file does NOT exist"},
        {"negative band", "1,1,1\n", kMeasuredCube, -5, false, 1, "band = -5 in 'proj/qorv_plot_data.dat'"},
        {"fractions above 1", "1,1,1\n",
         "num_text = 1\ntype = peak\nfraction = 1.5\nalpha = 0\nbeta = 0\ngamma = 0\nFWHM = 0.3\nmeasured = y\n", 5,
         false, 255, "fraction random cannot be < 0"},
        {"separator at the end", "1,1,\n", kMeasuredCube, 5, false, 1000 & 0xff, "Separator at the end of hkl"},
    };
    for (const Case& c : cases) {
        // Each case uses its own directory instead of the fixture's, so every case starts from an
        // empty folder.
        TempDir dir;
        copy_materials(dir.path());
        Plot plot;
        plot.band = c.band;
        dir.write("proj/qorv_experimental_data.dat", "material = Cu\nlambda = 0.154056\nLP = 0\nD = 100\n");
        dir.write("proj/qorv_hkl_data.dat", c.hkl);
        // drop_plot_data leaves out only the plot file. The other three input files are still
        // written.
        if (!c.drop_plot_data) dir.write("proj/qorv_plot_data.dat", plot.text());
        dir.write("proj/qorv_texture_data.dat", c.texture);
        const RunResult r = run_program("qorv_detector", {"proj", "--plot=none"}, dir.path());
        // 255 and 1000 & 0xff are statuses as they survive the low-byte truncation of the exit
        // code.
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.what << "\n" << r.out;
        EXPECT_TRUE(dir.exists("proj/report.txt")) << c.what;  // created before the checks
    }
}

namespace {

// The files of a run of a shipped example: those left in the project folder and the
// tables and scripts that gnuplot was given, keyed by name.
std::map<std::string, std::string> example_run_files(const std::string& example, const std::string& threads,
                                                     std::string& console) {
    // These are local directories, so each call starts clean and its files are gone when the
    // function returns.
    TempDir work, tools;
    copy_materials(work.path());
    copy_example(example, work.path(), "proj");
    // The thread option is passed straight through, so the two calls differ only in that argument.
    const RunResult r = run_program("qorv_detector", {"proj", "--plot=png", threads}, work.path(),
                                    {fake_gnuplot_path(tools, tools.file("capture"))});
    EXPECT_EQ(r.status, 0) << r.out;
    // The console is returned through the reference parameter, because the return value holds the
    // files.
    console = r.out;
    std::map<std::string, std::string> files;
    // Names are prefixed "proj/" or "gnuplot/" so that the project's files and the captured ones
    // cannot collide in the map.
    for (const std::string& name : list_dir(work.file("proj"))) files["proj/" + name] = work.read("proj/" + name);
    for (const std::string& name : list_dir(tools.file("capture")))
        if (name != "args") files["gnuplot/" + name] = read_file(tools.file("capture/" + name));
    return files;
}

}  // namespace

TEST(DetectorThreads, OneAndTwoThreadsWriteTheSameFiles) {
    for (const char* example : {"detector_cu", "detector_cu_1d"}) {
        std::string console_1, console_2;
        const auto one = example_run_files(example, "--threads=1", console_1);
        const auto two = example_run_files(example, "--threads=2", console_2);
        EXPECT_EQ(console_1, console_2) << example;
        ASSERT_EQ(one.size(), two.size()) << example;
        // Every file of the one-thread run must exist in the two-thread run with the same content.
        // Together with the size check, the two sets of names match exactly.
        for (const auto& [name, content] : one) {
            ASSERT_EQ(two.count(name), 1u) << example << " " << name;
            EXPECT_TRUE(content == two.at(name)) << example << " " << name << " differs";
        }
        // This shows the comparison covered gnuplot's input: the image table for the ring example,
        // or the 1-D script for the 1-D example.
        EXPECT_EQ(one.count(std::string("gnuplot/") + (example == std::string("detector_cu") ? "DS_rings.dat"
                                                                                            : "plot_pattern_2_script.txt")),
                  1u)
            << example;
    }
}

TEST(DetectorConcurrentRuns, TwoRunsStartedTogetherInOneWorkingDirectory) {
    // A run alone gives the expected files.
    std::string console;
    // The reference is a lone run with two threads, matching the default threading of the
    // concurrent runs below.
    const auto alone = example_run_files("detector_cu", "--threads=2", console);

    TempDir work, tools_one, tools_two;
    copy_materials(work.path());
    copy_example("detector_cu", work.path(), "one");
    // The two runs use separate project folders but share one working directory and the same
    // material data.
    copy_example("detector_cu", work.path(), "two");
    // Both stand-in gnuplots are written before either run starts: a script still open for
    // writing while the other thread starts its run would be inherited by that run, and
    // executing it would then fail ("text file busy").
    const std::string path_one = fake_gnuplot_path(tools_one, tools_one.file("capture"));
    const std::string path_two = fake_gnuplot_path(tools_two, tools_two.file("capture"));
    RunResult first, second;
    std::thread a([&] { first = run_program("qorv_detector", {"one", "--plot=png"}, work.path(), {path_one}); });
    std::thread b([&] { second = run_program("qorv_detector", {"two", "--plot=png"}, work.path(), {path_two}); });
    // Both threads are joined before any check, so first and second are complete when they are
    // read.
    a.join();
    b.join();
    ASSERT_EQ(first.status, 0) << first.out;
    ASSERT_EQ(second.status, 0) << second.out;

    // Each run saw its own complete image table and left its own results.
    for (const auto& [folder, tools] : {std::pair<const char*, const TempDir*>{"one", &tools_one}, {"two", &tools_two}}) {
        // Both runs write tables of the same name in the shared working directory, yet each
        // gnuplot must have received the lone run's tables unchanged.
        EXPECT_TRUE(read_file(tools->file("capture/DS_rings.dat")) == alone.at("gnuplot/DS_rings.dat")) << folder;
        EXPECT_TRUE(read_file(tools->file("capture/pattern.dat")) == alone.at("gnuplot/pattern.dat")) << folder;
        for (const char* name : {"report.txt", "F2_hkl.dat", "Cu_fcc_diffraction_card.dat", "pattern_components.dat"})
            EXPECT_EQ(work.read(std::string(folder) + "/" + name), alone.at(std::string("proj/") + name))
                << folder << " " << name;
    }
    // After both runs, the shared directory holds only the material data and the two project
    // folders.
    EXPECT_EQ(list_dir(work.path()), (std::vector<std::string>{"Materials_Data", "one", "two"}));
}

namespace {

// A stop at the normalization leaves report.txt with everything written before it: the
// three e-vector blocks and the normalization lines up to the failing component.
TEST(DetectorStops, ReportKeepsWhatWasWrittenBeforeTheStop) {
    TempDir work;
    copy_materials(work.path());
    copy_example("detector_cu", work.path(), "proj");
    std::string texture = read_file(work.file("proj/qorv_texture_data.dat"));
    // The search for the second "peak" starts one character after the first, and it finds the
    // second component's type.
    const std::size_t peak = texture.find("peak", texture.find("peak") + 1);  // the second component
    ASSERT_NE(peak, std::string::npos);
    // "Peak" with a capital letter is not recognised as a type, so the run stops at that
    // component's normalization with status 255.
    texture.replace(peak, 4, "Peak");
    write_file(work.file("proj/qorv_texture_data.dat"), texture);
    const RunResult r = run_program("qorv_detector", {"proj", "--plot=none"}, work.path());
    EXPECT_EQ(r.status, 255);
    const std::string report = read_file(work.file("proj/report.txt"));
    EXPECT_NE(report.find("ROTATION e vectors in LABORATORY coordinate system"), std::string::npos);
    // The search goes back from the end of the report to the last normalization line written.
    const std::size_t last = report.rfind("\n  T=");
    ASSERT_NE(last, std::string::npos);
    // T=1 must be the last component listed, so the report stops at the failing component, with
    // T=0's line before it.
    EXPECT_EQ(report.substr(last, 12), "\n  T=1 norm=");
    // F2_hkl.dat must already exist with its header, which shows that the structure factors were
    // written before the stop.
    EXPECT_EQ(read_file(work.file("proj/F2_hkl.dat")).rfind("H K L\t\tF2\t\tF\n", 0), 0u);
}

}  // namespace
